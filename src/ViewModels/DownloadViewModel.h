#pragma once

#include "Models/DownloadFormat.h"
#include "Models/DownloadJob.h"
#include "Models/PlaylistJobGroup.h"
#include "Models/VideoQuality.h"
#include "ViewModels/DownloadJobListModel.h"
#include "ViewModels/DownloadJobViewModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

class DownloadManager;
class JobUpdateStream;

// State behind the downloads screen: turns the link field into submissions to the download
// manager, keeps the running, waiting and finished job lists current from the manager's
// job-update stream, remembers the submitted playlist groups and carries the screen's error text.
//
// Filing one published job costs O(1) amortised (lookup by id, replace in place, append, insert
// at the front of the finished list, removal from the front of the waiting list); only removing
// an entry from the middle of a list costs O(entries behind it). The getters hand out references,
// so reading a list after a change signal copies nothing; a reader that keeps a copy of a list
// makes the next change to it copy the list once. Each list is also a list model that announces
// the same changes row by row, before the whole-list change signal.
class DownloadViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString urlInput READ urlInput WRITE setUrlInput NOTIFY urlInputChanged)
    Q_PROPERTY(VideoQuality selectedQuality READ selectedQuality WRITE setSelectedQuality NOTIFY
            selectedQualityChanged)
    Q_PROPERTY(DownloadFormat selectedFormat READ selectedFormat WRITE setSelectedFormat NOTIFY
            selectedFormatChanged)
    Q_PROPERTY(QList<DownloadJobViewModel> activeDownloads READ activeDownloads NOTIFY
            activeDownloadsChanged)
    Q_PROPERTY(QList<DownloadJobViewModel> queuedDownloads READ queuedDownloads NOTIFY
            queuedDownloadsChanged)
    Q_PROPERTY(QList<DownloadJobViewModel> completedDownloads READ completedDownloads NOTIFY
            completedDownloadsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QHash<QUuid, PlaylistJobGroup> playlistGroups READ playlistGroups NOTIFY
            playlistGroupsChanged)

public:
    // Becomes the consumer of the manager's job-update stream at once and files every job that
    // the stream delivers from then on.
    explicit DownloadViewModel(DownloadManager &downloadManager, QObject *parent = nullptr);
    ~DownloadViewModel() override;

    const QString &urlInput() const { return m_urlInput; }
    void setUrlInput(const QString &text);
    VideoQuality selectedQuality() const { return m_selectedQuality; }
    void setSelectedQuality(VideoQuality quality);
    DownloadFormat selectedFormat() const { return m_selectedFormat; }
    void setSelectedFormat(DownloadFormat format);

    // Jobs last published running, in order of first arrival.
    const QList<DownloadJobViewModel> &activeDownloads() const { return m_active.list().items(); }
    // Jobs last published waiting, in order of first arrival.
    const QList<DownloadJobViewModel> &queuedDownloads() const { return m_queued.list().items(); }
    // Jobs last published completed, failed or cancelled, newest first.
    const QList<DownloadJobViewModel> &completedDownloads() const
    {
        return m_completed.list().items();
    }

    // The same three lists as row-level models, for the screens. Only the view model changes
    // them; the non-const forms exist because item views take a non-const model.
    DownloadJobListModel &activeModel() { return m_active; }
    const DownloadJobListModel &activeModel() const { return m_active; }
    DownloadJobListModel &queuedModel() { return m_queued; }
    const DownloadJobListModel &queuedModel() const { return m_queued; }
    DownloadJobListModel &completedModel() { return m_completed; }
    const DownloadJobListModel &completedModel() const { return m_completed; }

    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    // The screen clears the banner through this when it is dismissed or times out.
    void setErrorMessage(std::optional<QString> message);

    // One entry per playlist submitted since start; its counts follow the entries that finish.
    const QHash<QUuid, PlaylistJobGroup> &playlistGroups() const { return m_playlistGroups; }

    // Submits the links of urlInput: one playlist link as a playlist, one other link as a single
    // download, several links as a batch. Never throws; a failure ends in errorMessage and keeps
    // the field's text.
    QCoro::Task<void> submit();
    // Asks the manager to cancel the job; a refusal ends in errorMessage and the log.
    QCoro::Task<void> cancelDownload(QUuid id);
    // Removes the job from the finished list only; nothing else is told.
    void dismissDownload(const QUuid &id);

    // True for a link with a query item named "list", or whose path names a set, playlist or
    // album; false for text that does not parse as a link.
    static bool isPlaylistURL(const QString &link);

signals:
    void urlInputChanged();
    void selectedQualityChanged();
    void selectedFormatChanged();
    void activeDownloadsChanged();
    void queuedDownloadsChanged();
    void completedDownloadsChanged();
    void errorMessageChanged();
    void playlistGroupsChanged();
    // The group's counts (or the group itself) changed.
    void playlistGroupChanged(const QUuid &groupID);

private:
    struct EntryTally
    {
        int completed = 0;
        int failed = 0;
    };

    void fileJobUpdate(const DownloadJob &job);
    void moveToActive(const DownloadJobViewModel &job);
    void moveToFinished(const DownloadJobViewModel &job);
    void countFinishedEntry(const DownloadJobViewModel &job);
    void storePlaylistGroup(PlaylistJobGroup group);

    DownloadManager &m_downloadManager;
    QPointer<JobUpdateStream> m_updateStream;

    QString m_urlInput;
    VideoQuality m_selectedQuality = VideoQuality::standard720p;
    DownloadFormat m_selectedFormat = DownloadFormat::mp4;
    DownloadJobListModel m_active;
    DownloadJobListModel m_queued;
    DownloadJobListModel m_completed;
    std::optional<QString> m_errorMessage;
    QHash<QUuid, PlaylistJobGroup> m_playlistGroups;

    // Finished playlist entries already counted, and the counts per group id. Entries can finish
    // before submit() has stored their group; the group takes its counts from here.
    QSet<QUuid> m_countedEntries;
    QHash<QUuid, EntryTally> m_entryTallies;
};
