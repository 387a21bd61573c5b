/*
 * Keeps yt-dlp, ffmpeg and Deno installed in the application's support folder and queries yt-dlp's
 * version. Every tool takes the same path: it is downloaded to a temporary file through
 * FileDownloader, its SHA-256 is compared with a published digest, and FileInstaller moves it into
 * place. ffmpeg and Deno come as archives, which are unpacked into a temporary folder and searched
 * for the executable. Failures become BinaryError, SystemError (disk trouble and some transport
 * failures) or FileSystemError values. Running version queries are tracked in m_versionQueries, so
 * stopVersionQueries and the destructor can abandon their children.
 */
#include "BusinessLogic/BinaryUpdater.h"

#include "BusinessLogic/ArchiveExtractor.h"
#include "BusinessLogic/Checksums.h"
#include "BusinessLogic/ChildProcess.h"
#include "BusinessLogic/FileDownloader.h"
#include "BusinessLogic/FileInstaller.h"
#include "Platform/PlatformPaths.h"
#include "Services/SettingsKeys.h"
#include "Utilities/BinaryError.h"
#include "Utilities/FileSystemError.h"
#include "Utilities/FileSystemManager.h"
#include "Utilities/Logger.h"
#include "Utilities/SystemError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <coroutine>
#include <exception>
#include <sys/stat.h>

namespace {

// Removes a file when it goes out of scope, unless it was moved away meanwhile.
class TemporaryFileGuard
{
public:
    explicit TemporaryFileGuard(QString path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryFileGuard()
    {
        // The guard removes the file on every exit of the enclosing coroutine, including a thrown
        // checksum or install failure. If the file was already moved away, the removal simply
        // fails.
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    // Copying is deleted, so only one guard ever removes a given path.
    TemporaryFileGuard(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;

private:
    QString m_path;
};

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // The whole buffer is decoded statelessly in one pass. Any invalid UTF-8 sets hasError, and
    // the result is nullopt rather than text with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isRegularFile(const QString &path)
{
    struct stat info
    {
    };
    // lstat does not follow a final symbolic link, so a link to a regular file counts as not
    // regular.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isRealFolder(const QString &path)
{
    struct stat info
    {
    };
    // For the same reason, a symbolic link to a folder is not a real folder here.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Finds the unpacked tool without following any symbolic link on the way: only a regular file
// that the archive itself put there counts.
std::optional<QString> locateTool(
    const QString &folder, const QString &toolName, ToolSources::ArchiveLayout layout)
{
    switch (layout) {
    case ToolSources::ArchiveLayout::topLevel: {
        const QString candidate = folder + QLatin1Char('/') + toolName;
        if (isRegularFile(candidate))
            return candidate;
        return std::nullopt;
    }
    case ToolSources::ArchiveLayout::singleFolderBin: {
        const QStringList entries = QDir(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // Exactly one entry must exist, hidden ones included. Two top folders or a stray extra
        // file yield no tool.
        if (entries.size() != 1)
            return std::nullopt;
        const QString top = folder + QLatin1Char('/') + entries.first();
        const QString bin = top + QStringLiteral("/bin");
        const QString candidate = bin + QLatin1Char('/') + toolName;
        // Example: folder/top/bin/ffmpeg is accepted only if top and bin are real folders, not
        // links, and ffmpeg is a regular file.
        if (isRealFolder(top) && isRealFolder(bin) && isRegularFile(candidate))
            return candidate;
        return std::nullopt;
    }
    }
    // This is reached only when layout holds a value outside the enum's listed cases.
    return std::nullopt;
}

void removeAll(const QStringList &paths)
{
    for (const QString &path : paths) {
        // Folders are tested with lstat, so a symbolic link to a folder is removed as a file
        // instead of having its target's contents deleted.
        if (isRealFolder(path))
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

} // namespace

// Only the endpoint addresses and the system search paths are filled in; every other field keeps
// Options' defaults.
BinaryUpdater::Options BinaryUpdater::Options::standard(const Endpoints &endpoints)
{
    Options options;
    options.gitHubAPIBase = endpoints.gitHubAPIBase;
    options.ffmpegSource = endpoints.ffmpegReleaseFolder;
    options.ffmpegSystemPaths = ToolSources::ffmpegSystemPaths();
    options.denoSystemPaths = ToolSources::denoSystemPaths(PlatformPaths::homeFolder());
    return options;
}

BinaryUpdater::~BinaryUpdater()
{
    // Any version query still running is abandoned, so its child does not outlive the updater.
    stopVersionQueries();
}

BinaryUpdater::BinaryUpdater(GitHubAPIClient *githubAPI, QNetworkAccessManager *network,
    QSettings *settings, Options options, QObject *parent)
    : QObject(parent)
    , m_githubAPI(githubAPI)
    , m_network(network)
    , m_settings(settings)
    , m_options(std::move(options))
{
    // With no support base the binary path stays empty, and applicationFolder, ffmpegPath and
    // denoPath then all return empty strings.
    const QString base = PlatformPaths::applicationSupportBase();
    if (!base.isEmpty())
        m_binaryPath = QDir::cleanPath(base + QStringLiteral("/Zelp/yt-dlp"));
}

QString BinaryUpdater::applicationFolder() const
{
    return m_binaryPath.isEmpty() ? QString() : QFileInfo(m_binaryPath).path();
}

QString BinaryUpdater::ffmpegPath() const
{
    return m_binaryPath.isEmpty() ? QString() : applicationFolder() + QStringLiteral("/ffmpeg");
}

QString BinaryUpdater::denoPath() const
{
    return m_binaryPath.isEmpty() ? QString() : applicationFolder() + QStringLiteral("/deno");
}

// An existing yt-dlp is returned at once. Otherwise the method creates the support folder, fetches
// the latest release, downloads and verifies the asset, then installs it.
QCoro::Task<QString> BinaryUpdater::ensureBinaryExists()
{
    // QCoro 0.8 moves from a non-const lvalue given to co_return: members are returned as copies.
    if (!m_binaryPath.isEmpty() && QFileInfo::exists(m_binaryPath))
        co_return QString(m_binaryPath);

    try {
        // This call is made only for its side effect of creating the folder. Its error becomes a
        // download failure.
        FileSystemManager::applicationSupportDirectory();
    } catch (const AppError &error) {
        throw BinaryError::downloadFailed(
            QStringLiteral("Failed to create directory: ") + error.description());
    }

    UpdateInfo release;
    try {
        release = co_await m_githubAPI->fetchLatestRelease();
    } catch (const AppError &error) {
        throw BinaryError::downloadFailed(
            QStringLiteral("Failed to fetch release info: ") + error.description());
    }

    DownloadedFile file;
    try {
        file = co_await downloadBinary(release.downloadURL);
    } catch (const SystemError &) {
        throw; // a full disk, which no internet connection explains
    } catch (const AppError &error) {
        throw BinaryError::downloadFailed(
            QStringLiteral("Failed to download binary: ") + error.description());
    }
    // From here on, every exit removes the temporary download.
    TemporaryFileGuard guard(file.path);

    // true means the digest file is a list and the entry for assetName is looked up. A missing or
    // unreachable digest counts as a mismatch.
    if (!co_await publishedDigestMatches(
            release.checksumsURL, release.assetName, true, file.sha256))
        throw BinaryError::downloadFailed(QStringLiteral("Checksum verification failed"));

    try {
        co_await FileInstaller::install(file.path, m_binaryPath);
    } catch (const FileInstaller::Failure &failure) {
        // A failure at the permissions step gets its own error naming the folder; every other
        // install step becomes a generic download failure.
        if (failure.step == FileInstaller::Failure::Step::permissions)
            throw BinaryError::permissionDenied(applicationFolder(), m_options.platform);
        throw BinaryError::downloadFailed(
            QStringLiteral("Failed to move binary to destination: ") + failure.text);
    }
    co_return QString(m_binaryPath);
}

QCoro::Task<QString> BinaryUpdater::getCurrentVersion()
{
    if (m_binaryPath.isEmpty() || !QFileInfo::exists(m_binaryPath))
        throw BinaryError::binaryNotFound();

    const std::chrono::milliseconds limit = m_options.versionQueryTimeout;
    ChildProcess child(m_binaryPath, QStringList { QStringLiteral("--version") });
    // A yt-dlp that never answers must not leave the version unknown for good, nor its child
    // running: past the limit the child's group is killed and the query fails.
    bool timedOut = false;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    connect(&limitTimer, &QTimer::timeout, &child, [&child, &timedOut] {
        timedOut = true;
        child.stop(std::chrono::milliseconds { 0 });
    });
    // The child is registered so that stopVersionQueries can abandon it while the run below is
    // suspended.
    m_versionQueries.insert(&child);
    limitTimer.start(limit);
    const int status = co_await child.run();
    // The abandoned case is checked first, so an abandoned query fails with -1 whatever status the
    // child reported.
    if (child.abandoned())
        throw BinaryError::executionFailed(-1, QStringLiteral("yt-dlp version query stopped"));
    // After a normal end, the timer is stopped and the child unregistered before any result is
    // judged.
    limitTimer.stop();
    m_versionQueries.remove(&child);

    if (child.launchFailed())
        throw BinaryError::executionFailed(
            -1, QStringLiteral("Failed to launch yt-dlp process: ") + child.launchError());
    // Example: a limit of 2500 ms gives the text "did not finish within 2.5 seconds".
    if (timedOut) {
        const QString text = QStringLiteral("yt-dlp --version did not finish within %1 seconds")
                                 .arg(double(limit.count()) / 1000.0);
        ZLOG_WARNING(text);
        throw BinaryError::executionFailed(-1, text);
    }
    // A child ended by a signal reports the signal's number here, which is never 0.
    if (status != 0) {
        const std::optional<QString> errorText = decodeUtf8(child.standardError());
        throw BinaryError::executionFailed(
            status, errorText.value_or(QStringLiteral("Unknown error")));
    }
    // Output that is not valid UTF-8 fails with status 0 instead of being shown garbled.
    const std::optional<QString> output = decodeUtf8(child.standardOutput());
    if (!output)
        throw BinaryError::executionFailed(0, QStringLiteral("Failed to decode version output"));
    // Surrounding whitespace is removed, so output of only whitespace or newlines counts as empty.
    const QString version = output->trimmed();
    if (version.isEmpty())
        throw BinaryError::executionFailed(0, QStringLiteral("Empty version string returned"));
    co_return version;
}

void BinaryUpdater::stopVersionQueries()
{
    // The set is swapped out before abandoning, so the loop walks a local copy and
    // m_versionQueries is already empty while abandon() runs.
    const QSet<ChildProcess *> queries = std::exchange(m_versionQueries, {});
    for (ChildProcess *child : queries)
        child->abandon();
}

QCoro::Task<std::optional<UpdateInfo>> BinaryUpdater::checkForUpdates()
{
    // A throw from either step propagates, and m_lastUpdateCheck is stamped only after both have
    // succeeded.
    const QString currentVersion = co_await getCurrentVersion();
    UpdateInfo release = co_await m_githubAPI->fetchLatestRelease();
    m_lastUpdateCheck = QDateTime::currentDateTime();
    // Only equal strings mean no update. Any other difference, including a latest version that is
    // older, is reported as an update.
    if (currentVersion == release.latestVersion)
        co_return std::nullopt;
    release.currentVersion = currentVersion;
    co_return release;
}

QCoro::Task<void> BinaryUpdater::updateBinary(UpdateInfo info)
{
    DownloadedFile file;
    try {
        file = co_await downloadBinary(info.downloadURL);
    } catch (const SystemError &) {
        throw;
    } catch (const AppError &error) {
        throw BinaryError::downloadFailed(error.description());
    }
    TemporaryFileGuard guard(file.path);

    // The file's existence is checked before its size, so a missing file and an empty one get
    // different texts.
    if (!QFileInfo::exists(file.path))
        throw BinaryError::downloadFailed(QStringLiteral("Downloaded file does not exist"));
    // A zero-byte download is rejected before any digest is fetched.
    if (QFileInfo(file.path).size() <= 0) {
        const BinaryError empty
            = BinaryError::downloadFailed(QStringLiteral("Downloaded file is empty"));
        throw BinaryError::downloadFailed(
            QStringLiteral("Failed to verify downloaded file: ") + empty.description());
    }
    if (!co_await publishedDigestMatches(info.checksumsURL, info.assetName, true, file.sha256))
        throw BinaryError::downloadFailed(QStringLiteral("Checksum verification failed"));

    // An empty application folder is reported as a createFolder failure, so it gets the same
    // message as a failed makeFolder.
    try {
        if (applicationFolder().isEmpty())
            throw FileInstaller::Failure(FileInstaller::Failure::Step::createFolder,
                FileSystemError::applicationSupportNotFound(m_options.platform).description());
        FileInstaller::makeFolder(applicationFolder());
        co_await FileInstaller::install(file.path, m_binaryPath);
    } catch (const FileInstaller::Failure &failure) {
        switch (failure.step) {
        case FileInstaller::Failure::Step::createFolder:
            throw BinaryError::updateFailed(
                QStringLiteral("Failed to create binary directory: ") + failure.text);
        case FileInstaller::Failure::Step::removeExisting:
            throw BinaryError::updateFailed(
                QStringLiteral("Failed to remove existing binary: ") + failure.text);
        case FileInstaller::Failure::Step::permissions:
            throw BinaryError::updateFailed(
                QStringLiteral("Failed to set executable permissions: ") + failure.text);
        case FileInstaller::Failure::Step::stage:
        // Staging and replacing failures fall through to the generic install message below.
        case FileInstaller::Failure::Step::replace:
            break;
        }
        throw BinaryError::updateFailed(
            QStringLiteral("Failed to install binary: ") + failure.text);
    }
    // The version is recorded only after a successful install.
    m_settings->setValue(SettingsKeys::ytdlpVersion, info.latestVersion);
}

QCoro::Task<BinaryUpdater::DownloadedFile> BinaryUpdater::downloadBinary(QUrl url)
{
    const FileDownloader::FileResult result = co_await FileDownloader::downloadToTemporaryFile(
        m_network, url, m_options.downloadIdleTimeout);
    // A full disk is checked first, because its text is carried in transportError too.
    if (result.diskFull)
        throw SystemError(result.transportError);
    if (!result.transportError.isEmpty())
        throw BinaryError::downloadFailed(result.transportError);
    // No status means the reply was not an HTTP answer.
    if (!result.httpStatus)
        throw BinaryError::downloadFailed(QStringLiteral("Invalid response type"));
    // Example: 404 fails with "HTTP error 404", and so does 302; only 200 through 299 pass.
    if (*result.httpStatus < 200 || *result.httpStatus > 299)
        throw BinaryError::downloadFailed(QStringLiteral("HTTP error %1").arg(*result.httpStatus));
    co_return DownloadedFile { result.filePath, result.sha256, result.size };
}

QCoro::Task<bool> BinaryUpdater::publishedDigestMatches(
    QUrl digestURL, QString fileName, bool digestIsList, QByteArray actual)
{
    // An empty or invalid digest address counts as a mismatch, so the callers reject a download
    // that has no published digest.
    if (digestURL.isEmpty() || !digestURL.isValid())
        co_return false;
    QNetworkRequest request(digestURL);
    // The request timeout is given in milliseconds, narrowed to int.
    request.setTransferTimeout(static_cast<int>(m_options.requestTimeout.count()));
    const FileDownloader::DataResult answer = co_await FileDownloader::fetch(m_network, request);
    if (!answer.succeeded())
        co_return false;
    // A list digest file is searched for fileName's entry; otherwise the first digest in the body
    // is used.
    const std::optional<QByteArray> expected = digestIsList
        ? Checksums::digestForFile(answer.body, fileName)
        : Checksums::firstDigest(answer.body);
    // The result is false both when no expected digest was found and when it differs from the
    // actual one.
    co_return expected &&Checksums::matches(*expected, actual);
}

QCoro::Task<QString> BinaryUpdater::ensureFFmpegExists()
{
    const QString destination = ffmpegPath();
    // An installed copy wins over system copies. The system paths are then tried in the Options'
    // order, and the first existing one is returned without any download.
    if (!destination.isEmpty() && QFileInfo::exists(destination))
        co_return destination;
    for (const QString &candidate : std::as_const(m_options.ffmpegSystemPaths)) {
        if (QFileInfo::exists(candidate))
            co_return candidate;
    }

    ZLOG_INFO(QStringLiteral("Downloading ffmpeg..."));
    // The folder check comes after the search, so a system ffmpeg is still found without a support
    // folder.
    if (destination.isEmpty())
        throw FileSystemError::applicationSupportNotFound(m_options.platform);
    try {
        FileInstaller::makeFolder(applicationFolder());
    } catch (const FileInstaller::Failure &failure) {
        // A folder creation failure becomes SystemError, the same type the install steps raise.
        throw SystemError(failure.text);
    }

    const ToolSources::FFmpegSource source
        = ToolSources::ffmpegSource(m_options.platform, m_options.machine, m_options.ffmpegSource);
    ToolDownload job;
    job.toolName = QStringLiteral("ffmpeg");
    job.archiveURL = source.archiveURL;
    job.archiveName = source.archiveName;
    job.digestURL = source.checksumsURL;
    job.digestIsList = true;
    job.layout = source.layout;
    job.destination = destination;
    job.downloadFailedReason = QStringLiteral("Failed to download ffmpeg");
    job.notFoundReason = QStringLiteral("ffmpeg not found in downloaded archive");
    co_await downloadAndInstallTool(job);

    ZLOG_INFO(QStringLiteral("ffmpeg installed at: ") + destination);
    co_return destination;
}

QCoro::Task<QString> BinaryUpdater::ensureDenoExists()
{
    const QString destination = denoPath();
    if (!destination.isEmpty() && QFileInfo::exists(destination))
        co_return destination;
    for (const QString &candidate : std::as_const(m_options.denoSystemPaths)) {
        if (QFileInfo::exists(candidate)) {
            ZLOG_INFO(QStringLiteral("Using system Deno at: ") + candidate);
            co_return candidate;
        }
    }

    ZLOG_INFO(QStringLiteral("Downloading Deno for YouTube format support..."));
    const QString triple = ToolSources::denoTargetTriple(m_options.platform, m_options.machine);
    const QUrl releaseURL = ToolSources::denoReleaseEndpoint(m_options.gitHubAPIBase);
    // The lookup is refused unless Endpoints accepts the address as secure; no request is made
    // then.
    if (!Endpoints::isSecureAddress(releaseURL))
        throw BinaryError::downloadFailed(QStringLiteral("Invalid Deno API URL"));

    // The answer's status is not looked at: an error body simply holds no usable asset.
    const FileDownloader::DataResult release = co_await FileDownloader::fetch(m_network,
        GitHubAPIClient::makeRequest(releaseURL, m_options.requestTimeout), 64 * 1024 * 1024);
    // Only a transport failure is raised here; anything else is left to the asset search.
    if (!release.transportError.isEmpty())
        throw SystemError(release.transportError);
    const std::optional<ToolSources::DenoAsset> asset
        = ToolSources::findDenoAsset(release.body, triple);
    // If no asset exists for this target triple, the method ends with a download failure that
    // names the triple.
    if (!asset)
        throw BinaryError::downloadFailed(
            QStringLiteral("Could not find Deno binary for ") + triple);

    // Unlike ffmpeg, the folder check comes after the release lookup, so a missing support folder
    // is reported only once a matching asset exists.
    if (destination.isEmpty())
        throw FileSystemError::applicationSupportNotFound(m_options.platform);
    ToolDownload job;
    job.toolName = QStringLiteral("deno");
    job.archiveURL = asset->downloadURL;
    job.archiveName = asset->name;
    job.digestURL = asset->checksumURL;
    // Deno's digest address holds a single digest, so the first one in its body is used.
    job.digestIsList = false;
    job.layout = ToolSources::ArchiveLayout::topLevel;
    job.destination = destination;
    job.downloadFailedReason = QStringLiteral("Failed to download Deno");
    job.notFoundReason = QStringLiteral("Deno binary not found in archive");
    co_await downloadAndInstallTool(job);

    ZLOG_INFO(QStringLiteral("Deno installed at: ") + destination);
    co_return destination;
}

QCoro::Task<void> BinaryUpdater::downloadAndInstallTool(ToolDownload job)
{
    // The archive and the unpacked folder can be large: they are removed on a worker thread,
    // whether the installation succeeded or not.
    QStringList leftovers;
    // The failure is kept so the cleanup below can co_await, which a catch handler may not do.
    std::exception_ptr failure;
    try {
        co_await downloadAndInstallToolSteps(job, &leftovers);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only paths the steps reached are listed: a failed download leaves none, and a failed digest
    // check leaves only the archive.
    if (!leftovers.isEmpty())
        co_await QtConcurrent::run(removeAll, leftovers);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> BinaryUpdater::downloadAndInstallToolSteps(
    ToolDownload job, QStringList *leftovers)
{
    const FileDownloader::FileResult archive = co_await FileDownloader::downloadToTemporaryFile(
        m_network, job.archiveURL, m_options.downloadIdleTimeout);
    if (!archive.transportError.isEmpty())
        throw SystemError(archive.transportError);
    if (!archive.succeeded())
        throw BinaryError::downloadFailed(job.downloadFailedReason);
    // The archive is recorded only after a successful download, so the caller deletes it whatever
    // happens next.
    leftovers->append(archive.filePath);

    if (!co_await publishedDigestMatches(
            job.digestURL, job.archiveName, job.digestIsList, archive.sha256))
        throw BinaryError::downloadFailed(QStringLiteral("Checksum verification failed"));

    // A fresh UUID-named folder under the system temporary folder keeps this unpacking apart from
    // others.
    const QString folder
        = QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        FileInstaller::makeFolder(folder);
    } catch (const FileInstaller::Failure &failure) {
        throw SystemError(failure.text);
    }
    leftovers->append(folder);

    if (const std::optional<ArchiveExtractor::Failure> unpackFailure
        = co_await ArchiveExtractor::extractInBackground(archive.filePath, folder)) {
        ZLOG_WARNING(QStringLiteral("Unpacking ") + job.archiveName + QStringLiteral(" failed: ")
            + unpackFailure->text);
        // Told apart: the user can free space, and must not be sent to check the network.
        if (unpackFailure->diskFull())
            throw SystemError(QStringLiteral("Not enough disk space to unpack archive"));
        // Any other unpacking failure is reported as a failed download.
        throw BinaryError::downloadFailed(QStringLiteral("Failed to unpack archive"));
    }
    // The tool is searched for only after a complete unpack, using the layout the job names.
    const std::optional<QString> tool = locateTool(folder, job.toolName, job.layout);
    if (!tool)
        throw BinaryError::downloadFailed(job.notFoundReason);

    try {
        // The destination's folder is created first, and errors from it and from install both
        // become SystemError.
        FileInstaller::makeFolder(QFileInfo(job.destination).path());
        co_await FileInstaller::install(*tool, job.destination);
    } catch (const FileInstaller::Failure &failure) {
        throw SystemError(failure.text);
    }
}
