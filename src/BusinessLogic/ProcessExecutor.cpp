#include "BusinessLogic/ProcessExecutor.h"

#include "BusinessLogic/ChildProcess.h"
#include "Models/CookieBrowser.h"
#include "Models/SubtitleFormat.h"
#include "Services/PlatformPaths.h"
#include "Utilities/FileSystemManager.h"
#include "Utilities/Logger.h"
#include "Utilities/ProgressParser.h"
#include "Utilities/TextLines.h"
#include "Utilities/VideoSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

namespace {

const QString kOutputTemplate = QStringLiteral("%(title)s_%(height)sp.%(ext)s");
// yt-dlp prints this and the run's output file before it downloads anything. "--print" makes it
// quiet, so its own "Destination:" lines never come.
const QString kOutputMarker = QStringLiteral("[zelp] Output: ");

// A name that yt-dlp derives from an output name by adding dot-separated parts: a format
// (".f137.mp4"), a temporary state (".part", ".ytdl", ".part-Frag3", ".temp.mp4"), a converted
// extension (".mp3"), a subtitle language.
bool isDerivedSuffix(QStringView suffix)
{
    const QList<QStringView> parts = suffix.split(u'.');
    if (parts.size() > 6)
        return false;
    return std::all_of(parts.cbegin(), parts.cend(), [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'_' || c == u'-';
        });
    });
}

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
        if (const auto report = ProcessExecutor::progressReport(line); report && handler)
            handler(*report);
    }
}

// Calls visit with each line of text from the last to the first until it returns true.
template <typename Visit> void visitLinesBackwards(QStringView text, Visit visit)
{
    qsizetype end = text.size();
    for (qsizetype i = text.size() - 1; i >= -1; --i) {
        if (i >= 0 && !TextLines::isLineBreak(text[i]))
            continue;
        if (visit(text.sliced(i + 1, end - i - 1)))
            return;
        end = i;
    }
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
// decides the answer; the waiting coroutine is resumed on a later turn of the loop.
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
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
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

QCoro::Task<> runLookup(ProcessExecutor *executor, QString url, std::shared_ptr<MetadataRace> race)
{
    race->lookupAnswer = co_await executor->extractMetadataJSON(url);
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
    // Runs still waiting here can never be resumed safely; their children must not outlive us.
    for (ChildProcess *child : std::as_const(m_children))
        child->abandon();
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
    QString url)
{
    const QPointer<ProcessExecutor> self(this);
    if (auto oEmbed = co_await fetchOEmbedMetadata(url))
        co_return oEmbed;
    // The request outlives the executor (the network manager owns it): a lookup whose executor
    // went meanwhile ends here.
    if (!self)
        co_return std::nullopt;

    auto race = std::make_shared<MetadataRace>();
    QCoro::Task<> lookup = runLookup(this, url, race);
    QTimer timer;
    timer.setSingleShot(true);
    connect(
        &timer, &QTimer::timeout, &timer, [race] { race->finish(MetadataRace::Winner::timer); });
    timer.start(m_metadataTimeout);

    co_await race->decided();
    timer.stop();
    if (race->winner == MetadataRace::Winner::lookup)
        co_return race->lookupAnswer;
    // Time is up, but the yt-dlp child is left to finish on its own; its answer is dropped.
    co_await lookup;
    co_return std::nullopt;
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
    if (!QFileInfo::exists(m_binaryPath)) {
        ZLOG_ERROR(QStringLiteral("yt-dlp binary not found at: ") + m_binaryPath);
        co_return std::nullopt;
    }

    const QStringList arguments { QStringLiteral("--dump-json"), QStringLiteral("--no-download"),
        QStringLiteral("--no-playlist"), QStringLiteral("--"), url };
    ChildProcess child(m_binaryPath, arguments);
    m_children.insert(&child);
    const int status = co_await child.run();
    m_children.remove(&child);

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

QString ProcessExecutor::formatSelector(VideoQuality quality)
{
    const auto capped = [](int height, bool vp9) {
        const QString h = QString::number(height);
        QString selector
            = QStringLiteral("bestvideo[height<=%1][vcodec^=avc1]+bestaudio[ext=m4a]/").arg(h);
        if (vp9)
            selector
                += QStringLiteral("bestvideo[height<=%1][vcodec^=vp9]+bestaudio[ext=m4a]/").arg(h);
        selector += QStringLiteral("bestvideo[height<=%1]+bestaudio/best[height<=%1]").arg(h);
        return selector;
    };
    switch (quality) {
    case VideoQuality::audio_only:
        return QStringLiteral("bestaudio[ext=m4a]/bestaudio");
    case VideoQuality::standard360p:
        return capped(360, false);
    case VideoQuality::standard480p:
        return capped(480, false);
    case VideoQuality::standard720p:
        return capped(720, false);
    case VideoQuality::high1080p:
        return capped(1080, false);
    case VideoQuality::high1440p:
        return capped(1440, true);
    case VideoQuality::high4k:
        return capped(2160, true);
    case VideoQuality::high8k:
        return capped(4320, true);
    }
    return QString();
}

QStringList ProcessExecutor::ffmpegCandidates(const QString &applicationFolder)
{
    QStringList candidates;
    if (!applicationFolder.isEmpty())
        candidates << applicationFolder + QStringLiteral("/ffmpeg");
    candidates << QStringLiteral("/opt/homebrew/bin/ffmpeg")
               << QStringLiteral("/usr/local/bin/ffmpeg") << QStringLiteral("/usr/bin/ffmpeg");
    return candidates;
}

QStringList ProcessExecutor::denoCandidates(
    const QString &applicationFolder, const QString &homeFolder)
{
    QStringList candidates;
    if (!applicationFolder.isEmpty())
        candidates << applicationFolder + QStringLiteral("/deno");
    candidates << QStringLiteral("/opt/homebrew/bin/deno") << QStringLiteral("/usr/local/bin/deno");
    if (!homeFolder.isEmpty())
        candidates << homeFolder + QStringLiteral("/.deno/bin/deno");
    return candidates;
}

std::optional<QString> ProcessExecutor::firstExisting(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

QStringList ProcessExecutor::downloadArguments(const QString &url, VideoQuality quality,
    DownloadFormat format, const QString &outputFolder, const DownloadOptions &options,
    const std::optional<QString> &ffmpegPath, const std::optional<QString> &denoPath,
    std::optional<int> playlistItem)
{
    const QString outputTemplate = outputFolder.endsWith(QLatin1Char('/'))
        ? outputFolder + kOutputTemplate
        : outputFolder + QLatin1Char('/') + kOutputTemplate;

    QStringList arguments;
    if (format == DownloadFormat::mp3) {
        arguments << QStringLiteral("--format") << QStringLiteral("bestaudio[ext=m4a]/bestaudio")
                  << QStringLiteral("--extract-audio") << QStringLiteral("--audio-format")
                  << QStringLiteral("mp3") << QStringLiteral("--audio-quality")
                  << QStringLiteral("0");
    } else {
        arguments << QStringLiteral("--format") << formatSelector(quality)
                  << QStringLiteral("--merge-output-format") << QStringLiteral("mp4");
    }
    arguments << QStringLiteral("--output") << outputTemplate << QStringLiteral("--progress")
              << QStringLiteral("--newline") << QStringLiteral("--no-mtime")
              << QStringLiteral("--print") << QStringLiteral("after_move:%(height)s")
              << QStringLiteral("--print") << QStringLiteral("after_move:filepath")
              << QStringLiteral("--print")
              << QStringLiteral("video:") + kOutputMarker + QStringLiteral("%(filename)s");

    if (format != DownloadFormat::mp3 && options.subtitleLanguage)
        arguments << ytdlpArguments(options.subtitleFormat, *options.subtitleLanguage);
    if (options.cookieBrowser && isInstalled(*options.cookieBrowser))
        arguments << QStringLiteral("--cookies-from-browser") << rawValue(*options.cookieBrowser);
    if (ffmpegPath)
        arguments << QStringLiteral("--ffmpeg-location") << QFileInfo(*ffmpegPath).path();
    if (denoPath)
        arguments << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + *denoPath;
    if (playlistItem)
        arguments << QStringLiteral("--playlist-items") << QString::number(*playlistItem);
    // "--" ends the options: a pasted text that starts with "-" stays a link.
    arguments << QStringLiteral("--") << url;
    return arguments;
}

std::optional<DownloadProgress> ProcessExecutor::progressReport(QStringView line)
{
    // Both expressions need this marker; most lines lack it.
    if (!line.contains(u"[download]"))
        return std::nullopt;
    // Borrows the line's characters; it does not outlive this call.
    const QString text = QString::fromRawData(line.data(), line.size());
    // The final line's expression holds "100" literally.
    if (line.contains(u"100")) {
        static const QRegularExpression finalLine(
            QStringLiteral(
                "\\[download\\]\\s+100(?:\\.\\d+)?%\\s+of\\s+([\\d.]+)(\\w+)\\s+in\\s+\\d+:\\d+"),
            QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch match = finalLine.match(text);
        if (match.hasMatch()) {
            bool ok = false;
            const double size = match.capturedView(1).toDouble(&ok);
            if (ok) {
                if (const auto bytes = ProgressParser::bytes(size, match.captured(2)))
                    return DownloadProgress { 1.0, *bytes, *bytes, 0, 0 };
            }
        }
    }
    return ProgressParser().parse(text);
}

std::optional<int> ProcessExecutor::downloadedHeight(QStringView output)
{
    std::optional<int> height;
    visitLinesBackwards(output, [&height](QStringView line) {
        // A decimal integer: an optional sign, then ASCII digits and nothing else.
        const QStringView trimmed = line.trimmed();
        const QStringView digits
            = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? trimmed.mid(1) : trimmed;
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c >= u'0' && c <= u'9';
            }))
            return false;
        bool ok = false;
        const qint64 value = trimmed.toLongLong(&ok);
        if (ok && value >= 1 && value <= 9999)
            height = int(value);
        return height.has_value();
    });
    return height;
}

std::optional<QString> ProcessExecutor::reportedFilePath(QStringView output, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return std::nullopt;
    std::optional<QString> path;
    visitLinesBackwards(output, [&](QStringView line) {
        if (!line.startsWith(u'/'))
            return false;
        const QFileInfo file(line.toString());
        if (file.isFile() && QFileInfo(file.absolutePath()).canonicalFilePath() == canonicalFolder)
            path = file.absoluteFilePath();
        return path.has_value();
    });
    return path;
}

QCoro::Task<ProcessResult> ProcessExecutor::execute(QString url, VideoQuality quality,
    DownloadFormat format, QUrl outputPath, ProgressHandler progressHandler,
    DownloadOptions options, QUuid jobId, std::optional<int> playlistItem)
{
    const QPointer<ProcessExecutor> self(this);
    const QString folder = outputPath.toLocalFile();
    const QString ownFolder = applicationFolder();
    const QStringList arguments = downloadArguments(url, quality, format, folder, options,
        firstExisting(ffmpegCandidates(ownFolder)),
        firstExisting(denoCandidates(ownFolder, PlatformPaths::homeFolder())), playlistItem);

    // Read as one stream: a read may end inside a character or a line.
    TextLines::Stream output;
    ChildProcess child(m_binaryPath, arguments);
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

    // A stopped run removes only files that were not there before it began; the names are taken
    // before the child can write any.
    m_launching.insert(jobId);
    const QSet<QString> namesBefore = co_await QtConcurrent::run(entryNames, folder);
    if (!self)
        throw DownloadError::ytdlpError(QString());
    m_launching.remove(jobId);
    if (m_stopRequests.contains(jobId)) {
        unregister();
        throw DownloadError::ytdlpError(QString());
    }

    const int status = co_await child.run();
    reportProgress({ output.finish() }, progressHandler);
    const QString collected = output.text();
    const bool stopped = unregister();

    if (stopped && status != 0) {
        const QStringList removed = co_await QtConcurrent::run(removeUnfinishedFiles, folder,
            namedFiles(collected), namesBefore, reportedFilePath(collected, folder));
        if (!removed.isEmpty())
            ZLOG_INFO(QStringLiteral("Removed the unfinished files of a stopped download: ")
                + removed.join(QStringLiteral(", ")));
    }

    const QString errorText = utf8OrEmpty(child.standardError());
    if (status != 0)
        throw classifyError(errorText);

    ProcessResult result;
    result.exitCode = 0;
    if (const auto reported = reportedFilePath(collected, folder))
        result.outputPath = QUrl::fromLocalFile(*reported);
    else
        result.outputPath = co_await QtConcurrent::run(findNewestMediaFile, outputPath);
    if (!errorText.isEmpty())
        result.error = errorText;
    result.actualHeight = downloadedHeight(collected);
    co_return result;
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

QStringList ProcessExecutor::namedFiles(QStringView output)
{
    static const QStringList destinations { kOutputMarker,
        QStringLiteral("[download] Destination: "),
        QStringLiteral("[ExtractAudio] Destination: ") };
    const QString merger = QStringLiteral("[Merger] Merging formats into \"");
    QStringList files;
    for (QStringView line : TextLines::split(output)) {
        for (const QString &prefix : destinations) {
            if (line.startsWith(prefix))
                files.append(line.sliced(prefix.size()).toString());
        }
        if (line.startsWith(merger) && line.endsWith(u'"') && line.size() > merger.size() + 1)
            files.append(line.sliced(merger.size(), line.size() - merger.size() - 1).toString());
    }
    files.removeAll(QString());
    files.removeDuplicates();
    return files;
}

QSet<QString> ProcessExecutor::entryNames(const QString &folder)
{
    QSet<QString> names;
    if (folder.isEmpty())
        return names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.insert(it.fileName());
    }
    return names;
}

QStringList ProcessExecutor::removeUnfinishedFiles(const QString &folder, const QStringList &named,
    const QSet<QString> &namesBefore, const std::optional<QString> &finished)
{
    // A run that got as far as naming its finished file left nothing unfinished.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (finished || canonicalFolder.isEmpty() || named.isEmpty())
        return {};

    QSet<QString> names;
    QStringList stems;
    for (const QString &path : named) {
        const QFileInfo file(path);
        // Only files directly in the download folder: a line of output is no licence to remove
        // anything elsewhere.
        if (!file.isAbsolute()
            || QFileInfo(file.absolutePath()).canonicalFilePath() != canonicalFolder)
            continue;
        const QString name = file.fileName();
        if (name.isEmpty())
            continue;
        names.insert(name);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        stems << (dot > 0 ? name.left(dot) : name) + QLatin1Char('.');
    }

    const QDir dir(canonicalFolder);
    QStringList removed;
    for (const QString &entry : entryNames(canonicalFolder)) {
        if (namesBefore.contains(entry))
            continue;
        const bool ours = names.contains(entry)
            || std::any_of(stems.cbegin(), stems.cend(), [&entry](const QString &stem) {
                   return entry.startsWith(stem)
                       && isDerivedSuffix(QStringView(entry).sliced(stem.size()));
               });
        if (!ours)
            continue;
        const QString path = dir.filePath(entry);
        if (!QFileInfo(path).isDir() && QFile::remove(path))
            removed.append(path);
    }
    removed.sort();
    return removed;
}

std::optional<QString> ProcessExecutor::newestMediaEntry(const QList<FolderEntry> &listing)
{
    static const QStringList extensions { QStringLiteral("mp4"), QStringLiteral("webm"),
        QStringLiteral("mkv"), QStringLiteral("mp3"), QStringLiteral("m4a") };
    QList<FolderEntry> media;
    for (const FolderEntry &entry : listing) {
        if (extensions.contains(QFileInfo(entry.path).suffix().toLower()))
            media.append(entry);
    }
    // An entry without a creation date counts as the earliest.
    std::stable_sort(media.begin(), media.end(), [](const FolderEntry &a, const FolderEntry &b) {
        if (!b.created.isValid())
            return a.created.isValid();
        return a.created.isValid() && a.created > b.created;
    });
    if (media.isEmpty())
        return std::nullopt;
    return media.first().path;
}

std::optional<QUrl> ProcessExecutor::findNewestMediaFile(const QUrl &folder)
{
    const QDir dir(folder.toLocalFile());
    if (folder.toLocalFile().isEmpty() || !dir.exists())
        return std::nullopt;
    // Without QDir::Hidden, names that begin with a dot are skipped.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<FolderEntry> listing;
    listing.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        listing.append({ entry.absoluteFilePath(), entry.birthTime() });
    const auto newest = newestMediaEntry(listing);
    if (!newest)
        return std::nullopt;
    return QUrl::fromLocalFile(*newest);
}

namespace {

DownloadError classification(const QString &stderrText)
{
    const QString text = stderrText.toLower();
    const auto has = [&text](const char *phrase) { return text.contains(QLatin1String(phrase)); };
    if (has("unsupported url"))
        return DownloadError::unsupportedURL(QString());
    if (has("http error 429") || has("too many requests") || has("sign in to confirm")
        || has("confirm you're not a bot"))
        return DownloadError::rateLimited();
    if (has("unable to download webpage"))
        return DownloadError::networkFailure();
    if (has("video unavailable"))
        return DownloadError::videoUnavailable(
            QStringLiteral("This video is private, deleted, or not available in your region."));
    if (has("http error 403"))
        return DownloadError::videoUnavailable(
            QStringLiteral("Access denied \u2014 this video may be geo-restricted. Try enabling "
                           "browser cookies in Settings."));
    if (has("http error 404"))
        return DownloadError::videoUnavailable(QStringLiteral(
            "Video not found \u2014 the URL may be wrong or the video was removed."));
    if (has("no space left on device"))
        return DownloadError::diskSpaceExhausted();
    return DownloadError::ytdlpError(stderrText);
}

} // namespace

DownloadError ProcessExecutor::classifyError(const QString &stderrText)
{
    return classification(stderrText).withErrorOutput(stderrText);
}
