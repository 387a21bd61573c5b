#pragma once

#include "BusinessLogic/JobUpdateStream.h"
#include "BusinessLogic/LookupPlaces.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessResult.h"
#include "Models/DownloadFormat.h"
#include "Models/DownloadJob.h"
#include "Models/DownloadProgress.h"
#include "Models/PlaylistJobGroup.h"
#include "Models/VideoQuality.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

class ConfigurationService;
class DownloadHistoryStore;
class NotificationCenter;
class ProcessExecutor;

// The one owner of all download jobs: admits at most three at a time, queues the rest in order of
// submission, expands playlists, runs, cancels and finishes jobs, and publishes every change of a
// job on its job-update stream. Lives on the main thread's event loop.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxConcurrentDownloads = 3;
    static constexpr int defaultMaxConcurrentLookups = 4;

    // playlistEnumerator and notificationCenter may be null (no playlists; no notifications).
    // thumbnailHost: the video site's image host (Endpoints::thumbnailHost).
    // maxConcurrentLookups: how many metadata lookups (each a yt-dlp process) may run at once;
    // the others wait their turn.
    DownloadManager(ProcessExecutor &processExecutor, DownloadHistoryStore &historyStore,
        ConfigurationService &configService, PlaylistEnumerator *playlistEnumerator,
        NotificationCenter *notificationCenter, const QUrl &thumbnailHost,
        int maxConcurrentLookups = defaultMaxConcurrentLookups, QObject *parent = nullptr);
    ~DownloadManager() override;

    // Returns the new job's id; the job is published before this returns.
    QCoro::Task<QUuid> submitDownload(QString url, VideoQuality quality, DownloadFormat format);
    // Throws PlaylistError; nothing is stored or published then.
    QCoro::Task<PlaylistJobGroup> submitPlaylist(
        QString url, VideoQuality quality, DownloadFormat format);
    // Never throws; the ids of the jobs made, in link order.
    QCoro::Task<QList<QUuid>> submitBatch(
        QStringList urls, VideoQuality quality, DownloadFormat format);
    // Throws DownloadError::ytdlpError("Download job not found: <ID>") for an id neither running
    // nor queued. A running job's yt-dlp child is stopped with its process group; the next queued
    // job takes its place once that child has ended (at most three children ever run). A metadata
    // lookup of the job (running or queued) is ended too, its yt-dlp child killed.
    QCoro::Task<void> cancelDownload(QUuid id);

    // For the application's quit: from now on no job starts, so that once the running ones are
    // cancelled nothing runs. Waiting jobs stay where they are.
    void stopStartingJobs();
    // Whether a cancelled job's child has yet to end: its run clears up its unfinished files
    // only then. stoppedRunsEnded() is emitted when the last one has.
    bool hasStoppingRuns() const { return !m_stoppingRuns.isEmpty(); }

    // Copies of the running jobs (any order) and of the waiting jobs (queue order).
    QList<DownloadJob> activeDownloads() const;
    QList<DownloadJob> queuedDownloads() const;
    std::optional<PlaylistJobGroup> playlistGroup(const QUuid &id) const;

    JobUpdateStream &updateStream() { return m_updateStream; }

    // Whether a progress report is dropped, given the progress the running job holds: a report
    // that goes backwards without speed, once the job has passed 10 %.
    static bool dropsProgressReport(
        const std::optional<DownloadProgress> &held, const DownloadProgress &report);
    // The text a failed run is known by: its error output, else its exit code.
    static QString failureText(const ProcessResult &result);
    // What a failed run's status text is made from: yt-dlp's own error lines ("ERROR: ..."),
    // else its whole error output, else the failure text.
    static QString failureDetail(const ProcessResult &result);

signals:
    void stoppedRunsEnded();

private:
    using LookupKind = LookupPlaces::Kind;
    LookupPlaces::Place lookupPlace(LookupKind kind, const QUuid &jobID)
    {
        return m_lookupPlaces.place(kind, jobID);
    }
    void releaseLookupPlace() { m_lookupPlaces.release(); }
    bool wantsLookup(LookupKind kind, const QUuid &jobID) const;

    DownloadJob makeJob(const QString &url, VideoQuality quality, DownloadFormat format) const;
    // A new group for the entries of the list at url, stored.
    PlaylistJobGroup makeGroup(
        const QString &url, const QList<PlaylistEnumerator::PlaylistEntry> &entries);
    // A new job for an entry of group; the link a run passes to yt-dlp for it goes into
    // m_ytdlpURLs.
    DownloadJob makeEntryJob(const PlaylistJobGroup &group,
        const PlaylistEnumerator::PlaylistEntry &entry, VideoQuality quality,
        DownloadFormat format);
    // A single link whose lookup found several videos becomes their group: the job turns into
    // the first entry, keeping its id, status and place (running or waiting); the others are
    // new jobs, admitted in their order (admitExpandedEntries) once the caller has stored and
    // published the first.
    DownloadJob firstEntryOfExpansion(
        const DownloadJob &job, const QList<PlaylistEnumerator::PlaylistEntry> &entries);
    void admitExpandedEntries(
        const DownloadJob &first, const QList<PlaylistEnumerator::PlaylistEntry> &entries);
    void admit(DownloadJob job, bool lookUpMetadataWhenQueued);
    void publish(const DownloadJob &job);
    // Running jobs plus cancelled runs whose child has not ended yet: a place is free only once
    // the cancelled child is gone, so no more than three children ever run.
    qsizetype occupiedPlaces() const;
    void scheduleStart(const DownloadJob &job);
    void processQueue();
    QCoro::Task<> fetchMetadataForQueuedJob(QUuid id, QString url);
    QCoro::Task<> startDownload(DownloadJob job);
    void updateProgress(const QUuid &jobID, const DownloadProgress &progress);
    void handleDownloadCompletion(DownloadJob job, const ProcessResult &result);

    ProcessExecutor &m_processExecutor;
    DownloadHistoryStore &m_historyStore;
    ConfigurationService &m_configService;
    QPointer<PlaylistEnumerator> m_playlistEnumerator;
    QPointer<NotificationCenter> m_notificationCenter;
    QUrl m_thumbnailHost;

    QHash<QUuid, DownloadJob> m_activeDownloads;
    std::deque<DownloadJob> m_downloadQueue; // submission order; the front starts next
    QHash<QUuid, PlaylistJobGroup> m_playlistGroups;
    // The links that runs pass to yt-dlp for playlist entries whose listed link carried yt-dlp's
    // own data (PlaylistEnumerator::PlaylistEntry::ytdlpURL), by job, until the job starts. Kept
    // here rather than on the jobs, which every view copies.
    QHash<QUuid, QString> m_ytdlpURLs;
    QSet<QUuid> m_stoppingRuns; // cancelled while their child ran, child not yet ended
    bool m_startsJobs = true;
    JobUpdateStream m_updateStream;

    LookupPlaces m_lookupPlaces;
};
