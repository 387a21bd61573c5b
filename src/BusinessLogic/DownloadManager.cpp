#include "BusinessLogic/DownloadManager.h"

#include "BusinessLogic/DownloadNotifications.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "BusinessLogic/VideoThumbnail.h"
#include "BusinessLogic/YtdlpOutputReader.h"
#include "Services/ConfigurationService.h"
#include "Services/DownloadHistoryStore.h"
#include "Services/NotificationCenter.h"
#include "Utilities/AppError.h"
#include "Utilities/BinaryError.h"
#include "Utilities/DownloadError.h"
#include "Utilities/ErrorMessageTransformer.h"
#include "Utilities/Logger.h"
#include "Utilities/PlaylistError.h"
#include "Utilities/RandomUuid.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

std::optional<int> clampedToInt(const std::optional<qint64> &value)
{
    if (!value)
        return std::nullopt;
    return int(std::clamp<qint64>(
        *value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

DownloadManager::DownloadManager(ProcessExecutor &processExecutor,
    DownloadHistoryStore &historyStore, ConfigurationService &configService,
    PlaylistEnumerator *playlistEnumerator, NotificationCenter *notificationCenter,
    const QUrl &thumbnailHost, int maxConcurrentLookups, QObject *parent)
    : QObject(parent)
    , m_processExecutor(processExecutor)
    , m_historyStore(historyStore)
    , m_configService(configService)
    , m_playlistEnumerator(playlistEnumerator)
    , m_notificationCenter(notificationCenter)
    , m_thumbnailHost(thumbnailHost)
    , m_lookupPlaces(maxConcurrentLookups,
          [this](LookupKind kind, const QUuid &jobID) { return wantsLookup(kind, jobID); })
{
}

DownloadManager::~DownloadManager()
{
    // Runs still suspended find the manager gone when they resume and end there; their children
    // must not go on downloading for nobody.
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
        m_processExecutor.stop(it.key());
    // Lookups waiting for a place are told that the manager is gone, so their tasks end, here and
    // now: a later turn of the loop may never come. They touch nothing of the manager then.
    m_lookupPlaces.close();
}

bool DownloadManager::wantsLookup(LookupKind kind, const QUuid &jobID) const
{
    if (kind == LookupKind::startingJob)
        return m_activeDownloads.contains(jobID);
    return std::any_of(m_downloadQueue.cbegin(), m_downloadQueue.cend(),
        [&jobID](const DownloadJob &job) { return job.id == jobID; });
}

QList<DownloadJob> DownloadManager::activeDownloads() const
{
    return m_activeDownloads.values();
}

QList<DownloadJob> DownloadManager::queuedDownloads() const
{
    return QList<DownloadJob>(m_downloadQueue.cbegin(), m_downloadQueue.cend());
}

std::optional<PlaylistJobGroup> DownloadManager::playlistGroup(const QUuid &id) const
{
    const auto it = m_playlistGroups.constFind(id);
    if (it == m_playlistGroups.cend())
        return std::nullopt;
    return *it;
}

DownloadJob DownloadManager::makeJob(
    const QString &url, VideoQuality quality, DownloadFormat format) const
{
    DownloadJob job;
    job.id = RandomUuid::create();
    job.url = url;
    job.quality = quality;
    job.format = format;
    job.status = DownloadStatus::queued();
    // The instant is what counts (the history stores and sorts by it, and shows it in local
    // time); a local-time value would cost a look at the system's time zone for every job.
    job.createdAt = QDateTime::currentDateTimeUtc();
    job.thumbnailURL = VideoThumbnail::thumbnailURL(url, m_thumbnailHost);
    return job;
}

void DownloadManager::publish(const DownloadJob &job)
{
    m_updateStream.publish(job);
}

qsizetype DownloadManager::occupiedPlaces() const
{
    return m_activeDownloads.size() + m_stoppingRuns.size();
}

void DownloadManager::stopStartingJobs()
{
    m_startsJobs = false;
}

void DownloadManager::admit(DownloadJob job, bool lookUpMetadataWhenQueued)
{
    if (m_startsJobs && occupiedPlaces() < maxConcurrentDownloads) {
        job.status = DownloadStatus::active(DownloadProgress {});
        m_activeDownloads.insert(job.id, job);
        publish(job);
        scheduleStart(job);
        return;
    }
    m_downloadQueue.push_back(std::move(job));
    const DownloadJob &queued = m_downloadQueue.back();
    publish(queued);
    if (lookUpMetadataWhenQueued) {
        QMetaObject::invokeMethod(
            this, [this, id = queued.id, url = queued.url] { fetchMetadataForQueuedJob(id, url); },
            Qt::QueuedConnection);
    }
}

void DownloadManager::scheduleStart(const DownloadJob &job)
{
    QMetaObject::invokeMethod(
        this, [this, job] { startDownload(job); }, Qt::QueuedConnection);
}

QCoro::Task<QUuid> DownloadManager::submitDownload(
    QString url, VideoQuality quality, DownloadFormat format)
{
    const DownloadJob job = makeJob(url, quality, format);
    const QUuid id = job.id;
    admit(job, true);
    co_return id;
}

QCoro::Task<PlaylistJobGroup> DownloadManager::submitPlaylist(
    QString url, VideoQuality quality, DownloadFormat format)
{
    if (!m_playlistEnumerator)
        throw PlaylistError::enumerationFailed(
            QStringLiteral("Playlist enumerator not available."));

    const QPointer<DownloadManager> self(this);
    const QList<PlaylistEnumerator::PlaylistEntry> entries
        = co_await m_playlistEnumerator->enumeratePlaylist(url);
    if (!self)
        throw PlaylistError::enumerationFailed(QStringLiteral("Download manager closed."));

    const PlaylistJobGroup group = makeGroup(url, entries);
    for (const PlaylistEnumerator::PlaylistEntry &entry : entries)
        admit(makeEntryJob(group, entry, quality, format), false);
    co_return group;
}

PlaylistJobGroup DownloadManager::makeGroup(
    const QString &url, const QList<PlaylistEnumerator::PlaylistEntry> &entries)
{
    PlaylistJobGroup group;
    group.id = RandomUuid::create();
    group.playlistURL = url;
    group.title = entries.isEmpty() ? QStringLiteral("Playlist") : entries.first().playlistTitle;
    group.totalCount = int(entries.size());
    m_playlistGroups.insert(group.id, group);
    return group;
}

DownloadJob DownloadManager::makeEntryJob(const PlaylistJobGroup &group,
    const PlaylistEnumerator::PlaylistEntry &entry, VideoQuality quality, DownloadFormat format)
{
    DownloadJob job = makeJob(entry.url, quality, format);
    job.title = entry.title;
    job.playlistGroupID = group.id;
    job.playlistIndex = entry.index;
    job.playlistItem = entry.playlistItem;
    if (entry.ytdlpURL)
        m_ytdlpURLs.insert(job.id, *entry.ytdlpURL);
    return job;
}

DownloadJob DownloadManager::firstEntryOfExpansion(
    const DownloadJob &job, const QList<PlaylistEnumerator::PlaylistEntry> &entries)
{
    const PlaylistJobGroup group = makeGroup(job.url, entries);
    ZLOG_INFO(QStringLiteral("The link ") + job.url + QStringLiteral(" holds ")
        + QString::number(entries.size())
        + QStringLiteral(" videos; each becomes a download of its own"));
    DownloadJob first = makeEntryJob(group, entries.first(), job.quality, job.format);
    m_ytdlpURLs.remove(job.id);
    if (const auto ytdlpURL = m_ytdlpURLs.take(first.id); !ytdlpURL.isNull())
        m_ytdlpURLs.insert(job.id, ytdlpURL);
    first.id = job.id;
    first.status = job.status;
    first.createdAt = job.createdAt;
    return first;
}

void DownloadManager::admitExpandedEntries(
    const DownloadJob &first, const QList<PlaylistEnumerator::PlaylistEntry> &entries)
{
    const PlaylistJobGroup group = m_playlistGroups.value(*first.playlistGroupID);
    for (qsizetype i = 1; i < entries.size(); ++i)
        admit(makeEntryJob(group, entries[i], first.quality, first.format), false);
}

QCoro::Task<QList<QUuid>> DownloadManager::submitBatch(
    QStringList urls, VideoQuality quality, DownloadFormat format)
{
    QList<QUuid> ids;
    ids.reserve(urls.size());
    for (const QString &url : std::as_const(urls)) {
        try {
            ids.append(co_await submitDownload(url, quality, format));
        } catch (const std::exception &error) {
            ZLOG_WARNING(QStringLiteral("Failed to submit download for URL ") + url
                + QStringLiteral(": ") + AppError::userText(error));
        }
    }
    co_return ids;
}

QCoro::Task<void> DownloadManager::cancelDownload(QUuid id)
{
    if (const auto it = m_activeDownloads.find(id); it != m_activeDownloads.end()) {
        DownloadJob job = *it;
        m_activeDownloads.erase(it);
        job.status = DownloadStatus::cancelled();
        // Its place frees up only when the child has ended (the run then resumes and lets the
        // next queued job start).
        if (m_processExecutor.stop(id))
            m_stoppingRuns.insert(id);
        m_processExecutor.stopMetadataLookup(id);
        publish(job);
        processQueue();
        co_return;
    }

    const auto queued = std::find_if(m_downloadQueue.begin(), m_downloadQueue.end(),
        [&id](const DownloadJob &job) { return job.id == id; });
    if (queued != m_downloadQueue.end()) {
        DownloadJob job = *queued;
        m_downloadQueue.erase(queued);
        m_ytdlpURLs.remove(id);
        job.status = DownloadStatus::cancelled();
        m_processExecutor.stopMetadataLookup(id);
        publish(job);
        co_return;
    }

    throw DownloadError::ytdlpError(
        QStringLiteral("Download job not found: ") + id.toString(QUuid::WithoutBraces).toUpper());
}

void DownloadManager::processQueue()
{
    if (!m_startsJobs || occupiedPlaces() >= maxConcurrentDownloads || m_downloadQueue.empty())
        return;
    DownloadJob job = std::move(m_downloadQueue.front());
    m_downloadQueue.pop_front();
    m_activeDownloads.insert(job.id, job);
    scheduleStart(job);
}

QCoro::Task<> DownloadManager::fetchMetadataForQueuedJob(QUuid id, QString url)
{
    if (!co_await lookupPlace(LookupKind::queuedJob, id))
        co_return;
    const QPointer<DownloadManager> self(this);
    const std::optional<ProcessExecutor::VideoMetadata> metadata
        = co_await m_processExecutor.fetchMetadata(url, id);
    if (!self)
        co_return;
    releaseLookupPlace();
    if (!metadata)
        co_return;

    const auto it = std::find_if(m_downloadQueue.begin(), m_downloadQueue.end(),
        [&id](const DownloadJob &job) { return job.id == id; });
    if (it == m_downloadQueue.end())
        co_return;
    if (!metadata->entries.isEmpty()) {
        *it = firstEntryOfExpansion(*it, metadata->entries);
        const DownloadJob first = *it;
        publish(first);
        admitExpandedEntries(first, metadata->entries);
        co_return;
    }
    it->title = metadata->title;
    it->thumbnailURL = metadata->thumbnailURL;
    it->channelName = metadata->channelName;
    it->duration = clampedToInt(metadata->duration);
    it->fileSize = metadata->fileSize;
    publish(*it);
}

bool DownloadManager::dropsProgressReport(
    const std::optional<DownloadProgress> &held, const DownloadProgress &report)
{
    // With a percentage that is not a number every comparison is false: such a report is kept.
    return held && held->percentage > report.percentage && held->percentage > 0.1
        && report.speed <= 0;
}

QString DownloadManager::failureText(const ProcessResult &result)
{
    if (result.error)
        return *result.error;
    return QStringLiteral("Download failed with exit code ") + QString::number(result.exitCode);
}

QString DownloadManager::failureDetail(const ProcessResult &result)
{
    if (!result.errorOutput || result.errorOutput->trimmed().isEmpty())
        return failureText(result);
    // The transformer's rules go by phrase, not by position: a retry warning printed before the
    // error ("Unable to download webpage", "timed out") must not decide the text.
    const QStringList errorLines = YtdlpOutputReader::errorLines(*result.errorOutput);
    if (errorLines.isEmpty())
        return *result.errorOutput;
    return errorLines.join(QLatin1Char('\n'));
}

QCoro::Task<> DownloadManager::startDownload(DownloadJob job)
{
    QString ytdlpURL = m_ytdlpURLs.take(job.id);
    if (!m_activeDownloads.contains(job.id))
        co_return;
    const QPointer<DownloadManager> self(this);

    // An entry without a link of its own cannot be looked up: its link is the playlist's.
    if (job.title.isEmpty() && !job.playlistItem) {
        if (!co_await lookupPlace(LookupKind::startingJob, job.id))
            co_return;
        const std::optional<ProcessExecutor::VideoMetadata> metadata
            = co_await m_processExecutor.fetchMetadata(job.url, job.id);
        if (!self)
            co_return;
        releaseLookupPlace();
        if (!m_activeDownloads.contains(job.id))
            co_return;
        if (metadata && !metadata->entries.isEmpty()) {
            job = firstEntryOfExpansion(job, metadata->entries);
            ytdlpURL = m_ytdlpURLs.take(job.id);
            m_activeDownloads.insert(job.id, job);
            publish(job);
            admitExpandedEntries(job, metadata->entries);
        } else if (metadata) {
            job.title = metadata->title;
            if (metadata->thumbnailURL)
                job.thumbnailURL = metadata->thumbnailURL;
            job.channelName = metadata->channelName;
            job.duration = clampedToInt(metadata->duration);
            job.fileSize = metadata->fileSize;
            m_activeDownloads.insert(job.id, job);
            publish(job);
        }
    }

    job.status = DownloadStatus::active(DownloadProgress {});
    m_activeDownloads.insert(job.id, job);
    publish(job);

    const QUrl folder = m_configService.downloadLocation();
    const QString folderPath = folder.toLocalFile();
    if (!QFileInfo(folderPath).isWritable()) {
        // Touching the folder can make a sandbox or an automounter grant access; its outcome
        // does not matter.
        const QString probe = folderPath + QStringLiteral("/.zelp_access_check");
        QFile file(probe);
        if (file.open(QIODevice::WriteOnly))
            file.close();
        QFile::remove(probe);
    }
    const DownloadOptions options = m_configService.downloadOptions(job.format);

    const QUuid id = job.id;
    auto progressHandler = [self, id](const DownloadProgress &progress) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, progress] {
                if (self)
                    self->updateProgress(id, progress);
            },
            Qt::QueuedConnection);
    };

    ProcessResult result;
    try {
        result = co_await m_processExecutor.execute(ytdlpURL.isEmpty() ? job.url : ytdlpURL,
            job.quality, job.format, folder, progressHandler, options, id, job.playlistItem);
    } catch (const BinaryError &error) {
        // yt-dlp could not be started: the card names the reason as Settings does, rather than
        // blame the link.
        result = ProcessResult {};
        result.exitCode = -1;
        result.error = error.description();
        result.failureMessage = error.description();
    } catch (const std::exception &error) {
        result = ProcessResult {};
        result.exitCode = -1;
        result.error = AppError::userText(error);
        if (const auto *failure = dynamic_cast<const DownloadError *>(&error)) {
            if (!failure->errorOutput().isEmpty())
                result.errorOutput = failure->errorOutput();
            // A cause the run established (a full disk, the folder, a missing part of the
            // stream) is what the card says, not what yt-dlp's last words would suggest.
            if (failure->namesItsCause())
                result.failureMessage = failure->description();
        }
    }
    if (!self)
        co_return;
    const bool wasStopping = m_stoppingRuns.remove(id);
    handleDownloadCompletion(std::move(job), result);
    if (wasStopping && m_stoppingRuns.isEmpty())
        emit stoppedRunsEnded();
}

void DownloadManager::updateProgress(const QUuid &jobID, const DownloadProgress &progress)
{
    const auto it = m_activeDownloads.find(jobID);
    if (it == m_activeDownloads.end())
        return;
    if (dropsProgressReport(it->progress, progress))
        return;
    it->progress = progress;
    it->status = DownloadStatus::active(progress);
    publish(*it);
}

void DownloadManager::handleDownloadCompletion(DownloadJob job, const ProcessResult &result)
{
    if (!m_activeDownloads.contains(job.id)) {
        // Cancelled while it ran: the result is nobody's, but its place is free again.
        processQueue();
        return;
    }

    job.completedAt = QDateTime::currentDateTime();
    if (result.exitCode != 0) {
        const QString text = failureText(result);
        if (result.failureMessage) {
            job.status = DownloadStatus::failed(*result.failureMessage);
        } else if (DownloadNotifications::isRateLimitText(text)) {
            if (m_notificationCenter) {
                QMetaObject::invokeMethod(
                    m_notificationCenter.data(),
                    [center = m_notificationCenter] {
                        DownloadNotifications::postRateLimit(center);
                    },
                    Qt::QueuedConnection);
            }
            job.status = DownloadStatus::failed(QStringLiteral(
                "YouTube rate limit reached. Please wait 15-30 minutes and try again."));
        } else {
            job.status
                = DownloadStatus::failed(ErrorMessageTransformer::transform(failureDetail(result)));
        }
        job.errorMessage = text;
    } else {
        job.status = DownloadStatus::completed(
            result.outputPath ? *result.outputPath : m_configService.downloadLocation());
        job.outputPath = result.outputPath;
        job.actualHeight = result.actualHeight;
    }

    try {
        m_historyStore.save(job);
    } catch (const std::exception &error) {
        ZLOG_ERROR(
            QStringLiteral("Failed to save download to history: ") + AppError::userText(error));
    }

    m_activeDownloads.remove(job.id);

    if (job.playlistGroupID) {
        const auto group = m_playlistGroups.find(*job.playlistGroupID);
        if (group != m_playlistGroups.end()) {
            if (result.exitCode != 0)
                ++group->failedCount;
            else
                ++group->completedCount;
            if (group->completedCount + group->failedCount == group->totalCount
                && m_notificationCenter) {
                QMetaObject::invokeMethod(
                    m_notificationCenter.data(),
                    [center = m_notificationCenter, finished = *group] {
                        DownloadNotifications::postPlaylistComplete(center, finished);
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    publish(job);
    processQueue();
}
