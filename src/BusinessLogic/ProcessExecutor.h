#pragma once

#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessResult.h"
#include "BusinessLogic/RunJudgement.h"
#include "Models/DownloadFormat.h"
#include "Models/DownloadOptions.h"
#include "Models/DownloadProgress.h"
#include "Models/VideoQuality.h"
#include "Utilities/DownloadError.h"

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChildProcess;
class QNetworkAccessManager;

// Runs yt-dlp: download runs with progress reports, and metadata lookups (the video site's
// oEmbed endpoint first, then yt-dlp's JSON description). One instance lives as long as the
// application; everything runs on the event loop and no wait blocks it, so downloads and lookups
// proceed side by side.
class ProcessExecutor : public QObject
{
    Q_OBJECT
public:
    struct VideoMetadata
    {
        QString title; // never empty in an answer
        std::optional<QUrl> thumbnailURL;
        std::optional<QString> channelName;
        std::optional<qint64> duration; // seconds
        std::optional<qint64> fileSize; // bytes
        std::optional<qint64> actualHeight;
        // Not empty when the link holds several videos (a feed, a channel): one entry each, in
        // yt-dlp's order, and title is the list's title. Such an answer has no other field.
        QList<PlaylistEnumerator::PlaylistEntry> entries;

        friend bool operator==(const VideoMetadata &, const VideoMetadata &) = default;
    };

    // Called once per progress report, on the event loop, while the run is awaited; never after
    // the run has returned or thrown.
    using ProgressHandler = std::function<void(const DownloadProgress &)>;

    // binaryPath: the yt-dlp executable. network: the application's one network access manager;
    // its transfer time-out (60 s when it has none) is the time-out of the oEmbed request.
    // oEmbedURL: the video site's oEmbed endpoint. applicationFolder: the folder that may hold the
    // application's own ffmpeg and Deno; without one, <Application Support>/Zelp is looked up for
    // every run.
    ProcessExecutor(const QString &binaryPath, QNetworkAccessManager *network,
        const QUrl &oEmbedURL, std::optional<QString> applicationFolder = std::nullopt,
        QObject *parent = nullptr);
    ~ProcessExecutor() override;

    QString binaryPath() const { return m_binaryPath; }

    // How long the yt-dlp lookup may take before the metadata answer is none (30 s).
    void setMetadataTimeout(std::chrono::milliseconds timeout) { m_metadataTimeout = timeout; }
    // How long stop() waits after SIGTERM before it kills the child's process group (5 s).
    void setStopGracePeriod(std::chrono::milliseconds grace) { m_stopGracePeriod = grace; }
    // How a run learns the free space left where it wrote (RunJudgement::freeSpace). Called on
    // worker threads.
    void setFreeSpaceProbe(RunJudgement::FreeSpaceProbe probe)
    {
        m_freeSpaceProbe = std::move(probe);
    }

    // Never fail: no answer when nothing is found. jobId names the lookup for
    // stopMetadataLookup(); a lookup without one cannot be stopped.
    QCoro::Task<std::optional<VideoMetadata>> fetchMetadata(QString url, QUuid jobId = QUuid());
    QCoro::Task<std::optional<VideoMetadata>> fetchOEmbedMetadata(QString url);
    QCoro::Task<std::optional<VideoMetadata>> extractMetadataJSON(QString url);

    // Downloads url into the folder outputPath (a file URL). yt-dlp writes into a run folder of
    // this run's own inside it (see RunFolder); a run that exits with status 0 and finished whole
    // (see RunJudgement) moves its finished files from there into outputPath under free names
    // (see FinishedFileMover) and returns its result, outputPath the media file as moved; one that
    // leaves no media file throws DownloadError::noFileProduced. Any other end removes the run
    // folder whole, and nothing outside it: a failed run throws the DownloadError that the
    // folder's state or the child's error output selects; a yt-dlp that cannot be started at all
    // throws BinaryError::executionFailed, whose text names the reason. jobId names the run for
    // stop(); a run without one cannot be stopped. A run whose executor is destroyed while its
    // child runs throws during that destruction, its child killed and its run folder removed.
    // playlistItem: download only that item (1-based) of the playlist at url.
    QCoro::Task<ProcessResult> execute(QString url, VideoQuality quality, DownloadFormat format,
        QUrl outputPath, ProgressHandler progressHandler, DownloadOptions options,
        QUuid jobId = QUuid(), std::optional<int> playlistItem = std::nullopt);

    // Removes the run folders in folder that a run of an ended process left (one killed while it
    // downloaded); those of runs under way, in any process, stay. Answers the folders removed.
    // The first download into a folder does the same there by itself.
    QCoro::Task<QStringList> removeAbandonedRunFolders(QUrl folder);

    // Stops the child of the running download jobId with its whole process group: SIGTERM at
    // once, SIGKILL after the grace period; a run not launched yet is never launched. The run
    // then ends as a failed run (it throws), once it has removed its run folder.
    // False when no download of that id is running.
    bool stop(const QUuid &jobId);
    bool isRunning(const QUuid &jobId) const;

    // Ends the metadata lookups of jobId (a cancelled job's): a yt-dlp child that runs is killed
    // with its process group, one not started yet is never started, and the lookups answer none.
    // False when no lookup of that id is in progress.
    bool stopMetadataLookup(const QUuid &jobId);

private:
    struct LookupControl
    {
        bool stopped = false;
        ChildProcess *child = nullptr; // while the yt-dlp lookup runs
    };

    QString applicationFolder() const;
    // Records that folder's abandoned run folders are being cleared up; false when they were.
    bool markSwept(const QString &folder);
    // The yt-dlp lookup; control, when given, lets stopMetadataLookup() end it.
    QCoro::Task<std::optional<VideoMetadata>> extractMetadataJSON(
        QString url, std::shared_ptr<LookupControl> control);

    QString m_binaryPath;
    QNetworkAccessManager *m_network;
    QUrl m_oEmbedURL;
    std::optional<QString> m_applicationFolder;
    std::chrono::milliseconds m_metadataTimeout { 30000 };
    std::chrono::milliseconds m_stopGracePeriod { 5000 };
    RunJudgement::FreeSpaceProbe m_freeSpaceProbe = RunJudgement::freeSpace;
    // Running downloads by job id; every child this executor started, for its destructor.
    QHash<QUuid, ChildProcess *> m_activeProcesses;
    QSet<ChildProcess *> m_children;
    // Runs of m_activeProcesses that are not launched yet, and those asked to stop.
    QSet<QUuid> m_launching;
    QSet<QUuid> m_stopRequests;
    // Download folders whose abandoned run folders have been cleared up by this executor.
    QSet<QString> m_sweptFolders;
    // Metadata lookups in progress, by job id (a job may have two: queued, then starting).
    QMultiHash<QUuid, std::shared_ptr<LookupControl>> m_lookups;
    // False once destruction has begun: frames that resume then leave the executor alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
