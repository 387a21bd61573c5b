#pragma once

#include "Utilities/DownloadError.h"

#include <QString>

#include <functional>
#include <optional>

// Tells how a download run ended from what it left behind, where yt-dlp's exit status and words
// are not enough: ffmpeg (5.1) cuts a file short on a full disk and still exits 0, and a folder
// that went read-only or away mid-run shows in yt-dlp's words only as some failed write.
//
// A run keeps its intermediate files (the source of an MP3, the tracks of a merge) in its folder
// until it is judged, so a disk that filled up while ffmpeg wrote is still full then.
namespace RunJudgement {

// Bytes this process may still write on the file system that holds path; none when unknown.
using FreeSpaceProbe = std::function<std::optional<qint64>(const QString &path)>;
std::optional<qint64> freeSpace(const QString &path);

// Less than this free after a run means the disk filled up during it: a write refused for want
// of space leaves less than one write's worth (ffmpeg writes 32 KiB at a time).
constexpr qint64 fullDiskMargin = 64 * 1024;

// Whether error output names a full disk or an exhausted quota.
bool mentionsFullDisk(const QString &errorText);

// The folder's own failure, when the run folder inside the download folder is gone (the folder
// was removed or unmounted) or cannot be written (permissions, a read-only file system); none
// when both are as the run needs them.
std::optional<DownloadError> folderFault(const QString &downloadFolder, const QString &runFolder);

// The download folder's fault before a run, when its run folder could not be made there: the
// folder is missing, not a folder, or not writable. None when the folder looks usable.
std::optional<DownloadError> folderFaultBeforeRun(const QString &downloadFolder);

// The error of a run whose child exited with a non-zero status; errorText is its error output.
DownloadError failedRun(const QString &errorText, const QString &downloadFolder,
    const QString &runFolder, const FreeSpaceProbe &probe);

// Of a run whose child exited with status 0, before its files leave the run folder: the error
// when it did not finish whole after all.
std::optional<DownloadError> finishedRun(const QString &errorText, const QString &downloadFolder,
    const QString &runFolder, const FreeSpaceProbe &probe);

// The error of a finished file that could not be moved into the download folder; reason: the
// system's words of the move.
DownloadError unmovedFile(
    const QString &downloadFolder, const QString &runFolder, const QString &reason);

} // namespace RunJudgement
