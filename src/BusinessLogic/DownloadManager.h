#pragma once

#include "BusinessLogic/JobUpdateStream.h"
#include "BusinessLogic/ProcessResult.h"
#include "Models/DownloadFormat.h"
#include "Models/DownloadJob.h"
#include "Models/DownloadProgress.h"
#include "Models/PlaylistJobGroup.h"
#include "Models/VideoQuality.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <deque>
#include <optional>

class ConfigurationService;
class DownloadHistoryStore;
class NotificationCenter;
class PlaylistEnumerator;
class ProcessExecutor;

// The one owner of all download jobs: admits at most three at a time, queues the rest in order of
// submission, expands playlists, runs, cancels and finishes jobs, and publishes every change of a
// job on its job-update stream. Lives on the main thread's event loop.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxConcurrentDownloads = 3;

    // playlistEnumerator and notificationCenter may be null (no playlists; no notifications).
    // thumbnailHost: the video site's image host (Endpoints::thumbnailHost).
    DownloadManager(ProcessExecutor &processExecutor, DownloadHistoryStore &historyStore,
        ConfigurationService &configService, PlaylistEnumerator *playlistEnumerator,
        NotificationCenter *notificationCenter, const QUrl &thumbnailHost, QObject *parent = nullptr);
    ~DownloadManager() override;

    // Returns the new job's id; the job is published before this returns.
    QCoro::Task<QUuid> submitDownload(QString url, VideoQuality quality, DownloadFormat format);
    // Throws PlaylistError; nothing is stored or published then.
    QCoro::Task<PlaylistJobGroup> submitPlaylist(QString url, VideoQuality quality, DownloadFormat format);
    // Never throws; the ids of the jobs made, in link order.
    QCoro::Task<QList<QUuid>> submitBatch(QStringList urls, VideoQuality quality, DownloadFormat format);
    // Throws DownloadError::ytdlpError("Download job not found: <ID>") for an id neither running nor
    // queued. A running job's yt-dlp child is stopped with its process group.
    QCoro::Task<void> cancelDownload(QUuid id);

    // Copies of the running jobs (any order) and of the waiting jobs (queue order).
    QList<DownloadJob> activeDownloads() const;
    QList<DownloadJob> queuedDownloads() const;
    std::optional<PlaylistJobGroup> playlistGroup(const QUuid &id) const;

    JobUpdateStream &updateStream() { return m_updateStream; }

    // The video site's thumbnail address for a link, or none.
    static std::optional<QUrl> thumbnailURL(const QString &link, const QUrl &thumbnailHost);

private:
    // Implementation (see the .cpp): admission, processQueue, fetchMetadataForQueuedJob,
    // startDownload, updateProgress, handleDownloadCompletion and the two notifications.
};
