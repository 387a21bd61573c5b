#include "BusinessLogic/RunJudgement.h"

#include "BusinessLogic/ErrorClassifier.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace RunJudgement {

namespace {

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool spaceRanOut(const QString &path, const FreeSpaceProbe &probe)
{
    const std::optional<qint64> free = probe ? probe(path) : freeSpace(path);
    return free && *free < fullDiskMargin;
}

// The download folder's own fault: missing, not a folder, or not writable.
std::optional<DownloadError> unusableFolder(const QString &downloadFolder)
{
    const QByteArray path = QFile::encodeName(downloadFolder);
    struct stat status
    {
    };
    if (::stat(path.constData(), &status) != 0)
        return DownloadError::folderUnavailable(downloadFolder, systemReason(errno));
    if (!S_ISDIR(status.st_mode))
        return DownloadError::folderUnavailable(downloadFolder, systemReason(ENOTDIR));
    // A read-only file system refuses root as well; permissions refuse only others.
    if (::access(path.constData(), W_OK) != 0)
        return DownloadError::folderNotWritable(downloadFolder, systemReason(errno));
    return std::nullopt;
}

} // namespace

std::optional<qint64> freeSpace(const QString &path)
{
    struct statvfs status
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // The blocks kept for the superuser are there for root only.
    const auto blocks = ::geteuid() == 0 ? status.f_bfree : status.f_bavail;
    return qint64(blocks) * qint64(status.f_frsize);
}

bool mentionsFullDisk(const QString &errorText)
{
    return errorText.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive)
        || errorText.contains(QLatin1String("Errno 28]"))
        || errorText.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive);
}

std::optional<DownloadError> folderFault(const QString &downloadFolder, const QString &runFolder)
{
    if (auto fault = unusableFolder(downloadFolder))
        return fault;
    const QByteArray run = QFile::encodeName(runFolder);
    struct stat status
    {
    };
    // Gone while the download folder is there: it was removed, or a mount over it went.
    if (::lstat(run.constData(), &status) != 0)
        return DownloadError::folderUnavailable(downloadFolder, systemReason(errno));
    if (::access(run.constData(), W_OK) != 0)
        return DownloadError::folderNotWritable(downloadFolder, systemReason(errno));
    return std::nullopt;
}

std::optional<DownloadError> folderFaultBeforeRun(const QString &downloadFolder)
{
    return unusableFolder(downloadFolder);
}

DownloadError failedRun(const QString &errorText, const QString &downloadFolder,
    const QString &runFolder, const FreeSpaceProbe &probe)
{
    if (auto fault = folderFault(downloadFolder, runFolder))
        return fault->withErrorOutput(errorText);
    const DownloadError classified = ErrorClassifier::classifyError(errorText);
    // yt-dlp gives only ffmpeg's last line ("Conversion failed!") when a merge or conversion
    // runs out of space; the disk itself still shows it.
    if (classified.kind() == DownloadError::Kind::ytdlpError && spaceRanOut(runFolder, probe))
        return DownloadError::diskSpaceExhausted().withErrorOutput(errorText);
    return classified;
}

std::optional<DownloadError> finishedRun(const QString &errorText, const QString &downloadFolder,
    const QString &runFolder, const FreeSpaceProbe &probe)
{
    if (auto fault = folderFault(downloadFolder, runFolder))
        return fault->withErrorOutput(errorText);
    if (mentionsFullDisk(errorText) || spaceRanOut(runFolder, probe))
        return DownloadError::diskSpaceExhausted().withErrorOutput(errorText);
    return std::nullopt;
}

DownloadError unmovedFile(
    const QString &downloadFolder, const QString &runFolder, const QString &reason)
{
    if (auto fault = folderFault(downloadFolder, runFolder))
        return *fault;
    return DownloadError::fileNotMoved(downloadFolder, reason);
}

} // namespace RunJudgement
