#pragma once

#include "BusinessLogic/RunJudgement.h"
#include "Utilities/DownloadError.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class RunFolder;

// The end of a download run whose child has exited: its judgement, the hand-over of its files to
// the download folder and the removal of its run folder. Each call blocks on the file system, so
// the caller runs it on a worker thread.
namespace RunCompletion {

// Removes the run's folder and all it holds, logging what could not be removed.
void removeRunFolder(const std::shared_ptr<RunFolder> &run);

struct FinishedRun
{
    std::optional<DownloadError> error;
    QStringList moved; // the media files' paths in the download folder
};

// A run that exited with status 0 is judged first: a cut file, a full disk or a folder that went
// away fail it. Then its files leave its folder for the download folder: those yt-dlp named
// after moving them, else the newest media file there. The rest goes with the folder. A run
// that leaves no file there at all did not download anything.
FinishedRun finishRun(const std::shared_ptr<RunFolder> &run, const QString &collected,
    const QString &downloadFolder, const QString &errorText, const QString &subtitleExtension,
    const RunJudgement::FreeSpaceProbe &probe);

// Of a run whose child failed: its error, judged while its folder still holds what it wrote;
// then the folder goes, for a failed run's partial files (a full disk's above all) would only
// take up the space the next run needs.
DownloadError failRun(const std::shared_ptr<RunFolder> &run, const QString &errorText,
    const QString &downloadFolder, const RunJudgement::FreeSpaceProbe &probe);

} // namespace RunCompletion
