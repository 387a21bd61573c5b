#include "BusinessLogic/ProcessExecutor.h"

#include "BusinessLogic/ChildProcess.h"
#include "BusinessLogic/ErrorClassifier.h"
#include "BusinessLogic/RunCompletion.h"
#include "BusinessLogic/RunFolder.h"
#include "BusinessLogic/RunJudgement.h"
#include "BusinessLogic/ToolLocator.h"
#include "BusinessLogic/YtdlpArguments.h"
#include "BusinessLogic/YtdlpOutputReader.h"
#include "Models/SubtitleFormat.h"
#include "Platform/PlatformPaths.h"
#include "Utilities/BinaryError.h"
#include "Utilities/FileSystemManager.h"
#include "Utilities/Logger.h"
#include "Utilities/TextLines.h"
#include "Utilities/VideoSite.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

// The steps of a download run, by the short names execute() calls them by.
using ErrorClassifier::classifyError;
using RunCompletion::failRun;
using RunCompletion::FinishedRun;
using RunCompletion::finishRun;
using RunCompletion::removeRunFolder;
using ToolLocator::denoCandidates;
using ToolLocator::ffmpegCandidates;
using ToolLocator::firstExisting;
using YtdlpArguments::downloadArguments;
using YtdlpOutputReader::downloadedHeight;

namespace {

QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The progress reports of whole lines of a download's standard output.
void reportProgress(const QStringList &lines, const ProcessExecutor::ProgressHandler &handler)
{
    for (const QString &line : lines) {
        if (const auto report = YtdlpOutputReader::progressReport(line); report && handler)
            handler(*report);
    }
}

void logAbandonedRemoved(const QStringList &removed)
{
    if (!removed.isEmpty())
        ZLOG_INFO(QStringLiteral("Removed the folders of downloads that an earlier run of the "
                                 "application left unfinished: ")
            + removed.join(QStringLiteral(", ")));
}

// Clears up downloadFolder on a worker thread, without anyone waiting for it.
void startSweep(const QString &downloadFolder)
{
    (void)QtConcurrent::run(
        [downloadFolder] { logAbandonedRemoved(RunFolder::removeAbandoned(downloadFolder)); });
}

bool isJsonInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

std::optional<qint64> truncatedToInt64(double value)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return qint64(std::trunc(value));
}

// A number, truncated toward zero; none outside the 64-bit range.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (isJsonInteger(value))
        return value.toInteger();
    if (value.isDouble())
        return truncatedToInt64(value.toDouble());
    return std::nullopt;
}

std::optional<QString> jsonString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

std::optional<QUrl> validAddress(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<qint64> heightOf(const QJsonObject &object)
{
    const QJsonValue height = object.value(QStringLiteral("height"));
    if (isJsonInteger(height))
        return height.toInteger();
    const QJsonValue formats = object.value(QStringLiteral("formats"));
    if (!formats.isArray())
        return std::nullopt;
    std::optional<qint64> largest;
    for (const QJsonValue &format : formats.toArray()) {
        if (!format.isObject())
            return std::nullopt;
        const QJsonValue value = format.toObject().value(QStringLiteral("height"));
        if (isJsonInteger(value) && value.toInteger() > 0)
            largest = std::max(largest.value_or(0), value.toInteger());
    }
    return largest;
}

// The two members of the metadata race: the yt-dlp lookup and the timer. The first to finish
// decides the answer and resumes the waiting coroutine at once, so that a lookup ended by the
// executor's destruction ends its waiter too, whether or not the loop turns again. (When the
// timer wins, the waiter goes on to await the lookup: the timer is not destroyed inside its own
// signal.)
struct MetadataRace
{
    enum class Winner { none, lookup, timer };
    Winner winner = Winner::none;
    std::optional<ProcessExecutor::VideoMetadata> lookupAnswer;
    std::coroutine_handle<> waiter;

    void finish(Winner member)
    {
        if (winner != Winner::none)
            return;
        winner = member;
        if (const std::coroutine_handle<> h = std::exchange(waiter, {}))
            h.resume();
    }

    auto decided()
    {
        struct Awaiter
        {
            MetadataRace &race;
            bool await_ready() const noexcept { return race.winner != Winner::none; }
            void await_suspend(std::coroutine_handle<> h) noexcept { race.waiter = h; }
            void await_resume() const noexcept { }
        };
        return Awaiter { *this };
    }
};

template <typename Lookup>
QCoro::Task<> runLookup(Lookup lookup, std::shared_ptr<MetadataRace> race)
{
    race->lookupAnswer = co_await lookup();
    race->finish(MetadataRace::Winner::lookup);
}

} // namespace

ProcessExecutor::ProcessExecutor(const QString &binaryPath, QNetworkAccessManager *network,
    const QUrl &oEmbedURL, std::optional<QString> applicationFolder, QObject *parent)
    : QObject(parent)
    , m_binaryPath(binaryPath)
    , m_network(network)
    , m_oEmbedURL(oEmbedURL)
    , m_applicationFolder(std::move(applicationFolder))
{
}

ProcessExecutor::~ProcessExecutor()
{
    // Children must not outlive the executor, nor may the runs waiting for them stay suspended
    // for ever: each is ended here, and leaves the executor alone once it sees it abandoned.
    *m_alive = false;
    while (!m_children.isEmpty()) {
        ChildProcess *child = *m_children.cbegin();
        m_children.erase(m_children.cbegin());
        child->abandon();
    }
}

QString ProcessExecutor::applicationFolder() const
{
    if (m_applicationFolder)
        return *m_applicationFolder;
    try {
        return FileSystemManager::applicationSupportDirectory();
    } catch (const std::exception &) {
        // No application folder: only the system locations are searched.
        return QString();
    }
}

QCoro::Task<std::optional<ProcessExecutor::VideoMetadata>> ProcessExecutor::fetchMetadata(
    QString url, QUuid jobId)
{
    const QPointer<ProcessExecutor> self(this);
    const std::shared_ptr<const bool> alive = m_alive;
    auto control = std::make_shared<LookupControl>();
    if (!jobId.isNull())
        m_lookups.insert(jobId, control);
    // Leaves the table however the lookup ends, unless the executor is going or gone.
    const std::unique_ptr<ProcessExecutor, std::function<void(ProcessExecutor *)>> registration(
        this, [alive, jobId, control](ProcessExecutor *executor) {
            if (*alive && !jobId.isNull())
                executor->m_lookups.remove(jobId, control);
        });

    if (auto oEmbed = co_await fetchOEmbedMetadata(url))
        co_return oEmbed;
    // The request outlives the executor (the network manager owns it): a lookup whose executor
    // went meanwhile ends here.
    if (!self || !*alive || control->stopped)
        co_return std::nullopt;

    auto race = std::make_shared<MetadataRace>();
    QCoro::Task<> lookup
        = runLookup([this, url, control] { return extractMetadataJSON(url, control); }, race);
    QTimer timer;
    timer.setSingleShot(true);
    connect(
        &timer, &QTimer::timeout, &timer, [race] { race->finish(MetadataRace::Winner::timer); });
    timer.start(m_metadataTimeout);

    co_await race->decided();
    timer.stop();
    if (race->winner == MetadataRace::Winner::lookup)
        co_return race->lookupAnswer;
    // Time is up, but the yt-dlp child is left to finish on its own (unless the job is
    // cancelled meanwhile); its answer is dropped.
    co_await lookup;
    co_return std::nullopt;
}

bool ProcessExecutor::stopMetadataLookup(const QUuid &jobId)
{
    const QList<std::shared_ptr<LookupControl>> lookups = m_lookups.values(jobId);
    for (const std::shared_ptr<LookupControl> &lookup : lookups) {
        lookup->stopped = true;
        // Nothing of a lookup is worth a grace period.
        if (lookup->child)
            lookup->child->stop(std::chrono::milliseconds { 0 });
    }
    return !lookups.isEmpty();
}

QCoro::Task<std::optional<ProcessExecutor::VideoMetadata>> ProcessExecutor::fetchOEmbedMetadata(
    QString url)
{
    if (!url.contains(VideoSite::mainDomain) && !url.contains(VideoSite::shortLinkDomain))
        co_return std::nullopt;

    // The query-allowed set: "&", "=", "?", "/" and ":" stay as they are, so the link's own
    // query parameters become parameters of the request.
    const QByteArray encodedLink = QUrl::toPercentEncoding(url, "!$&'()*+,;=:@/?");
    const QByteArray address = m_oEmbedURL.toEncoded() + "?url=" + encodedLink + "&format=json";
    const QUrl requestURL = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!requestURL.isValid())
        co_return std::nullopt;

    QNetworkRequest request(requestURL);
    // The shared manager's time-out applies; without one, the platform session's usual 60 s,
    // so a silent server cannot hold the lookup (and the job waiting for it) forever.
    if (m_network->transferTimeout() == 0)
        request.setTransferTimeout(60000);
    QNetworkReply *reply = m_network->get(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;

    if (reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() != 200)
        co_return std::nullopt;

    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject())
        co_return std::nullopt;
    const QJsonObject object = document.object();

    VideoMetadata metadata;
    metadata.title = jsonString(object, QStringLiteral("title")).value_or(QString());
    if (metadata.title.isEmpty())
        co_return std::nullopt;
    metadata.channelName = jsonString(object, QStringLiteral("author_name"));
    metadata.thumbnailURL = validAddress(jsonString(object, QStringLiteral("thumbnail_url")));
    co_return metadata;
}

QCoro::Task<std::optional<ProcessExecutor::VideoMetadata>> ProcessExecutor::extractMetadataJSON(
    QString url)
{
    return extractMetadataJSON(std::move(url), nullptr);
}

QCoro::Task<std::optional<ProcessExecutor::VideoMetadata>> ProcessExecutor::extractMetadataJSON(
    QString url, std::shared_ptr<LookupControl> control)
{
    if (control && control->stopped)
        co_return std::nullopt;
    if (!QFileInfo::exists(m_binaryPath)) {
        ZLOG_ERROR(QStringLiteral("yt-dlp binary not found at: ") + m_binaryPath);
        co_return std::nullopt;
    }

    const QStringList arguments { QStringLiteral("--dump-json"), QStringLiteral("--no-download"),
        QStringLiteral("--no-playlist"), QStringLiteral("--"), url };
    ChildProcess child(m_binaryPath, arguments);
    m_children.insert(&child);
    if (control)
        control->child = &child;
    const int status = co_await child.run();
    if (control)
        control->child = nullptr;
    if (child.abandoned())
        co_return std::nullopt;
    m_children.remove(&child);
    if (control && control->stopped) {
        ZLOG_INFO(QStringLiteral("Stopped the metadata lookup of a cancelled download"));
        co_return std::nullopt;
    }

    if (child.launchFailed())
        ZLOG_ERROR(QStringLiteral("Failed to run yt-dlp for metadata: ") + child.launchError());
    if (status != 0) {
        ZLOG_WARNING(QStringLiteral("yt-dlp metadata extraction failed with exit code ")
            + QString::number(status) + QStringLiteral(": ") + utf8OrEmpty(child.standardError()));
        co_return std::nullopt;
    }

    const QByteArray output = child.standardOutput();
    if (output.isEmpty()) {
        ZLOG_WARNING(QStringLiteral("yt-dlp returned empty stdout for metadata"));
        co_return std::nullopt;
    }
    // A link that holds several videos gets a description of each, one per line: each becomes a
    // download of its own, never one run for all of them.
    if (output.trimmed().contains('\n')) {
        const QList<PlaylistEnumerator::PlaylistEntry> entries
            = PlaylistEnumerator::entriesFromListing(
                output, url, PlaylistEnumerator::LinkMember::webpageURL);
        if (!entries.isEmpty()) {
            VideoMetadata list;
            list.title = entries.first().playlistTitle;
            list.entries = entries;
            ZLOG_DEBUG(QStringLiteral("The link ") + url + QStringLiteral(" holds ")
                + QString::number(entries.size()) + QStringLiteral(" videos"));
            co_return list;
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject()) {
        ZLOG_WARNING(QStringLiteral("Failed to parse yt-dlp JSON output"));
        co_return std::nullopt;
    }
    const QJsonObject object = document.object();

    VideoMetadata metadata;
    metadata.title = jsonString(object, QStringLiteral("title")).value_or(QString());
    if (metadata.title.isEmpty()) {
        ZLOG_WARNING(QStringLiteral("yt-dlp JSON has empty title"));
        co_return std::nullopt;
    }
    metadata.thumbnailURL = validAddress(jsonString(object, QStringLiteral("thumbnail")));
    metadata.channelName = jsonString(object, QStringLiteral("channel"));
    if (!metadata.channelName)
        metadata.channelName = jsonString(object, QStringLiteral("uploader"));
    metadata.duration = wholeNumber(object.value(QStringLiteral("duration")));

    const QJsonValue approximate = object.value(QStringLiteral("filesize_approx"));
    const QJsonValue exact = object.value(QStringLiteral("filesize"));
    if (approximate.isDouble())
        metadata.fileSize = wholeNumber(approximate);
    else if (isJsonInteger(exact))
        metadata.fileSize = exact.toInteger();

    metadata.actualHeight = heightOf(object);

    ZLOG_DEBUG(QStringLiteral("Extracted metadata for ") + url + QStringLiteral(": title=")
        + metadata.title + QStringLiteral(", thumbnail=")
        + (metadata.thumbnailURL ? metadata.thumbnailURL->toString(QUrl::FullyEncoded)
                                 : QStringLiteral("nil")));
    co_return metadata;
}

QCoro::Task<ProcessResult> ProcessExecutor::execute(QString url, VideoQuality quality,
    DownloadFormat format, QUrl outputPath, ProgressHandler progressHandler,
    DownloadOptions options, QUuid jobId, std::optional<int> playlistItem)
{
    const QPointer<ProcessExecutor> self(this);
    const QString folder = outputPath.toLocalFile();
    const QString ownFolder = applicationFolder();
    const std::optional<QString> ffmpeg = firstExisting(ffmpegCandidates(ownFolder));
    const std::optional<QString> deno
        = firstExisting(denoCandidates(ownFolder, PlatformPaths::homeFolder()));

    // Read as one stream: a read may end inside a character or a line.
    TextLines::Stream output;
    ChildProcess child(m_binaryPath, {});
    child.setStandardOutputHandler([&output, &progressHandler](const QByteArray &chunk) {
        reportProgress(output.append(chunk), progressHandler);
    });
    if (jobId.isNull())
        jobId = QUuid::createUuid();
    m_activeProcesses.insert(jobId, &child);
    m_children.insert(&child);
    const auto unregister = [this, &child, jobId] {
        if (m_activeProcesses.value(jobId) == &child)
            m_activeProcesses.remove(jobId);
        m_children.remove(&child);
        m_launching.remove(jobId);
        return m_stopRequests.remove(jobId);
    };

    // Everything the run writes goes into a folder of its own; what does not finish goes with
    // that folder, and nothing of another run can. The first run in a folder also clears up what
    // runs of a killed process left there (it may have been the download folder back then).
    m_launching.insert(jobId);
    // The clear-up runs beside the run's start and is not waited for.
    if (markSwept(folder))
        startSweep(folder);
    const std::shared_ptr<RunFolder> run = co_await QtConcurrent::run(RunFolder::create, folder);
    if (!self) {
        run->remove();
        throw DownloadError::ytdlpError(QString());
    }
    m_launching.remove(jobId);
    if (m_stopRequests.contains(jobId)) {
        unregister();
        co_await QtConcurrent::run(removeRunFolder, run);
        throw DownloadError::ytdlpError(QString());
    }
    if (!run->isValid()) {
        // No run folder could be made: a folder that is missing or read-only says why in words
        // of its own, without a child to try.
        const std::optional<DownloadError> fault
            = co_await QtConcurrent::run(RunJudgement::folderFaultBeforeRun, folder);
        if (!self)
            throw DownloadError::ytdlpError(QString());
        unregister();
        if (fault)
            throw *fault;
        ZLOG_ERROR(QStringLiteral("Could not make a folder for the download in ") + folder
            + QStringLiteral(": ") + run->error());
        throw classifyError(QStringLiteral("ERROR: Could not make a folder for the download in ")
            + folder + QStringLiteral(": ") + run->error());
    }
    // yt-dlp starts in the run's folder and is given a template without a folder in it.
    child.setWorkingFolder(run->openedPath());
    child.setArguments(
        downloadArguments(url, quality, format, options, ffmpeg, deno, playlistItem));

    const int status = co_await child.run();
    if (child.abandoned()) {
        // The executor is going away, the application with it most likely: there is no later
        // turn to clear up on, so it is done here and now.
        run->remove();
        throw DownloadError::ytdlpError(QString());
    }
    if (child.launchFailed()) {
        unregister();
        run->remove();
        ZLOG_ERROR(QStringLiteral("Failed to run yt-dlp for a download: ") + child.launchError());
        throw BinaryError::executionFailed(
            -1, QStringLiteral("Failed to launch yt-dlp process: ") + child.launchError());
    }
    reportProgress({ output.finish() }, progressHandler);
    const QString collected = output.text();
    unregister();

    const QString errorText = utf8OrEmpty(child.standardError());
    const RunJudgement::FreeSpaceProbe probe = m_freeSpaceProbe;
    if (status != 0) {
        const DownloadError error
            = co_await QtConcurrent::run(failRun, run, errorText, folder, probe);
        throw error;
    }

    const QString subtitleExtension = format != DownloadFormat::mp3 && options.subtitleLanguage
        ? rawValue(options.subtitleFormat)
        : QString();
    const FinishedRun finished = co_await QtConcurrent::run(
        finishRun, run, collected, folder, errorText, subtitleExtension, probe);
    if (finished.error)
        throw *finished.error;

    ProcessResult result;
    result.exitCode = 0;
    result.outputPath = QUrl::fromLocalFile(finished.moved.last());
    if (!errorText.isEmpty())
        result.error = errorText;
    result.actualHeight = downloadedHeight(collected);
    co_return result;
}

QCoro::Task<QStringList> ProcessExecutor::removeAbandonedRunFolders(QUrl folder)
{
    markSwept(folder.toLocalFile());
    const QStringList removed
        = co_await QtConcurrent::run(RunFolder::removeAbandoned, folder.toLocalFile());
    logAbandonedRemoved(removed);
    co_return removed;
}

bool ProcessExecutor::markSwept(const QString &folder)
{
    const QString key = QDir::cleanPath(folder);
    if (m_sweptFolders.contains(key))
        return false;
    m_sweptFolders.insert(key);
    return true;
}

bool ProcessExecutor::stop(const QUuid &jobId)
{
    if (m_launching.contains(jobId)) {
        m_stopRequests.insert(jobId);
        return true;
    }
    ChildProcess *child = m_activeProcesses.value(jobId);
    if (!child || !child->isRunning())
        return false;
    m_stopRequests.insert(jobId);
    child->stop(m_stopGracePeriod);
    return true;
}

bool ProcessExecutor::isRunning(const QUuid &jobId) const
{
    const ChildProcess *child = m_activeProcesses.value(jobId);
    return child && child->isRunning();
}
