#include "ViewModels/DownloadViewModel.h"

#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/JobUpdateStream.h"
#include "Utilities/AppError.h"
#include "Utilities/Logger.h"
#include "Utilities/URLParser.h"
#include "Utilities/URLValidator.h"

#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace {
QString invalidURLText()
{
    return QStringLiteral("Please enter a valid URL");
}
} // namespace

DownloadViewModel::DownloadViewModel(DownloadManager &downloadManager, QObject *parent)
    : QObject(parent)
    , m_downloadManager(downloadManager)
    , m_updateStream(&downloadManager.updateStream())
    , m_active(this)
    , m_queued(this)
    , m_completed(this)
{
    m_updateStream->setConsumer([this](const DownloadJob &job) { fileJobUpdate(job); });
}

DownloadViewModel::~DownloadViewModel()
{
    if (m_updateStream)
        m_updateStream->setConsumer({});
}

void DownloadViewModel::setUrlInput(const QString &text)
{
    if (m_urlInput == text)
        return;
    m_urlInput = text;
    emit urlInputChanged();
}

void DownloadViewModel::setSelectedQuality(VideoQuality quality)
{
    if (m_selectedQuality == quality)
        return;
    m_selectedQuality = quality;
    emit selectedQualityChanged();
}

void DownloadViewModel::setSelectedFormat(DownloadFormat format)
{
    if (m_selectedFormat == format)
        return;
    m_selectedFormat = format;
    emit selectedFormatChanged();
}

void DownloadViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

QCoro::Task<void> DownloadViewModel::submit()
{
    setErrorMessage(std::nullopt);
    if (URLValidator::isBlank(m_urlInput)) {
        setErrorMessage(invalidURLText());
        co_return;
    }
    const QStringList links = URLParser::parse(m_urlInput);
    if (links.isEmpty()) {
        setErrorMessage(invalidURLText());
        co_return;
    }
    const DownloadFormat format = m_selectedFormat;
    const VideoQuality quality
        = format == DownloadFormat::mp3 ? VideoQuality::audio_only : m_selectedQuality;

    // A long listing can outlast the window that asked for it.
    const QPointer<DownloadViewModel> self(this);
    try {
        if (links.size() == 1 && isPlaylistURL(links.first())) {
            PlaylistJobGroup group
                = co_await m_downloadManager.submitPlaylist(links.first(), quality, format);
            if (!self)
                co_return;
            storePlaylistGroup(std::move(group));
        } else if (links.size() == 1) {
            co_await m_downloadManager.submitDownload(links.first(), quality, format);
        } else {
            co_await m_downloadManager.submitBatch(links, quality, format);
        }
    } catch (const std::exception &error) {
        if (self)
            setErrorMessage(AppError::userText(error));
        co_return;
    }
    if (self)
        setUrlInput(QString());
}

QCoro::Task<void> DownloadViewModel::cancelDownload(QUuid id)
{
    const QPointer<DownloadViewModel> self(this);
    try {
        co_await m_downloadManager.cancelDownload(id);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        const QString text = AppError::userText(error);
        setErrorMessage(QStringLiteral("Failed to cancel download: ") + text);
        ZLOG_ERROR(QStringLiteral("Failed to cancel download ")
            + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") + text);
    }
}

void DownloadViewModel::dismissDownload(const QUuid &id)
{
    if (m_completed.remove(id))
        emit completedDownloadsChanged();
}

bool DownloadViewModel::isPlaylistURL(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (url.hasQuery()) {
        const QUrlQuery query(url);
        for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
            if (item.first == QLatin1String("list"))
                return true;
        }
    }
    const QString path = url.path(QUrl::FullyDecoded).toLower();
    return path.contains(QLatin1String("/sets/")) || path.contains(QLatin1String("/playlist"))
        || path.contains(QLatin1String("/album"));
}

void DownloadViewModel::fileJobUpdate(const DownloadJob &job)
{
    // A single link that turned out to hold several videos became a group in the manager: its
    // entries are shown under it as a submitted playlist's are.
    if (job.playlistGroupID && !m_playlistGroups.contains(*job.playlistGroupID)) {
        if (auto group = m_downloadManager.playlistGroup(*job.playlistGroupID))
            storePlaylistGroup(std::move(*group));
    }
    const DownloadJobViewModel snapshot(job);
    switch (job.status.kind()) {
    case DownloadStatus::Kind::queued:
        m_queued.replaceOrAppend(snapshot);
        emit queuedDownloadsChanged();
        break;
    case DownloadStatus::Kind::active:
        moveToActive(snapshot);
        break;
    case DownloadStatus::Kind::completed:
    case DownloadStatus::Kind::failed:
    case DownloadStatus::Kind::cancelled:
        moveToFinished(snapshot);
        countFinishedEntry(snapshot);
        break;
    }
}

void DownloadViewModel::moveToActive(const DownloadJobViewModel &job)
{
    if (m_queued.remove(job.id))
        emit queuedDownloadsChanged();
    m_active.replaceOrAppend(job);
    emit activeDownloadsChanged();
}

void DownloadViewModel::moveToFinished(const DownloadJobViewModel &job)
{
    if (m_active.remove(job.id))
        emit activeDownloadsChanged();
    if (m_queued.remove(job.id))
        emit queuedDownloadsChanged();
    m_completed.replaceOrPrepend(job);
    emit completedDownloadsChanged();
}

// The manager counts an entry once, when its run ends completed or failed, and never a cancelled
// one; counting each entry the first time it is filed so keeps the same counts here.
void DownloadViewModel::countFinishedEntry(const DownloadJobViewModel &job)
{
    if (!job.playlistGroupID || !(job.status.isCompleted() || job.status.isFailed()))
        return;
    if (m_countedEntries.contains(job.id))
        return;
    m_countedEntries.insert(job.id);
    const QUuid groupID = *job.playlistGroupID;
    EntryTally &tally = m_entryTallies[groupID];
    if (job.status.isCompleted())
        ++tally.completed;
    else
        ++tally.failed;

    const auto group = m_playlistGroups.find(groupID);
    if (group == m_playlistGroups.end())
        return;
    group->completedCount = tally.completed;
    group->failedCount = tally.failed;
    emit playlistGroupChanged(groupID);
    emit playlistGroupsChanged();
}

void DownloadViewModel::storePlaylistGroup(PlaylistJobGroup group)
{
    const auto tally = m_entryTallies.constFind(group.id);
    if (tally != m_entryTallies.cend()) {
        group.completedCount = tally->completed;
        group.failedCount = tally->failed;
    }
    const QUuid groupID = group.id;
    m_playlistGroups.insert(groupID, std::move(group));
    emit playlistGroupChanged(groupID);
    emit playlistGroupsChanged();
}
