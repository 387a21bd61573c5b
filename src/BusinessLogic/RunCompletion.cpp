#include "BusinessLogic/RunCompletion.h"

#include "BusinessLogic/FinishedFileMover.h"
#include "BusinessLogic/OutputFileLocator.h"
#include "BusinessLogic/RunFolder.h"
#include "BusinessLogic/YtdlpOutputReader.h"
#include "Utilities/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

using OutputFileLocator::findNewestMediaFile;
using YtdlpOutputReader::reportedFilePaths;

namespace RunCompletion {

namespace {

// Whether a name is one of the pieces yt-dlp works on, which a finished run no longer needs.
bool isUnfinishedPiece(const QString &name)
{
    return name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".ytdl"))
        || name.contains(QLatin1String(".part-Frag"));
}

// Removes what yt-dlp kept in the run folder only for the run's judgement (the source of an MP3,
// the tracks of a merge, a subtitle before its conversion): all files but the finished media
// files and the subtitles in the format asked for (subtitleExtension; none when empty).
void removeIntermediates(
    const QString &runFolder, const QStringList &mediaFiles, const QString &subtitleExtension)
{
    QSet<QString> keep;
    for (const QString &media : mediaFiles)
        keep.insert(QFileInfo(media).fileName());
    const QDir folder(runFolder);
    const QStringList names
        = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (keep.contains(name))
            continue;
        if (!subtitleExtension.isEmpty() && !isUnfinishedPiece(name)
            && name.endsWith(QLatin1Char('.') + subtitleExtension))
            continue;
        QFile::remove(folder.filePath(name));
    }
}

} // namespace

void removeRunFolder(const std::shared_ptr<RunFolder> &run)
{
    if (!run->remove())
        ZLOG_WARNING(
            QStringLiteral("Could not remove all of the download's folder ") + run->path());
}

FinishedRun finishRun(const std::shared_ptr<RunFolder> &run, const QString &collected,
    const QString &downloadFolder, const QString &errorText, const QString &subtitleExtension,
    const RunJudgement::FreeSpaceProbe &probe)
{
    // Files are handled through the folder that was made for the run, wherever its name now leads.
    const QString runFolder = run->openedPath();
    FinishedRun finished;
    finished.error = RunJudgement::finishedRun(errorText, downloadFolder, run->path(), probe);
    if (finished.error) {
        ZLOG_WARNING(QStringLiteral("A download that yt-dlp reported finished failed: ")
            + finished.error->description());
        removeRunFolder(run);
        return finished;
    }
    QStringList reported = reportedFilePaths(collected, runFolder);
    if (reported.isEmpty()) {
        if (const auto newest = findNewestMediaFile(QUrl::fromLocalFile(runFolder)))
            reported.append(newest->toLocalFile());
    }
    removeIntermediates(runFolder, reported, subtitleExtension);
    const FinishedFileMover::Outcome outcome
        = FinishedFileMover::moveFinishedFiles(runFolder, reported, downloadFolder);
    const QStringList left = QDir(runFolder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!left.isEmpty() && outcome.error.isEmpty())
        ZLOG_INFO(QStringLiteral("A finished download left files it did not name; removed: ")
            + left.join(QStringLiteral(", ")));
    if (!outcome.error.isEmpty()) {
        ZLOG_ERROR(QStringLiteral("Could not move a finished download into the download folder: ")
            + outcome.error);
        finished.error = RunJudgement::unmovedFile(downloadFolder, run->path(), outcome.reason);
    } else if (outcome.moved.isEmpty()) {
        ZLOG_WARNING(QStringLiteral("yt-dlp ended with status 0 but left no media file"));
        finished.error = DownloadError::noFileProduced().withErrorOutput(errorText);
    }
    removeRunFolder(run);
    finished.moved = outcome.moved;
    return finished;
}

DownloadError failRun(const std::shared_ptr<RunFolder> &run, const QString &errorText,
    const QString &downloadFolder, const RunJudgement::FreeSpaceProbe &probe)
{
    const DownloadError error
        = RunJudgement::failedRun(errorText, downloadFolder, run->path(), probe);
    removeRunFolder(run);
    return error;
}

} // namespace RunCompletion
