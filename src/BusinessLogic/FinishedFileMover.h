#pragma once

#include <QString>
#include <QStringList>

// Moves what a finished run made out of its run folder into the download folder: each media file
// under the name yt-dlp gave it or, when that name is taken, under the first free name made from
// it ("Title_720p (2).mp4", then (3), ...), and the files that belong to it (subtitles:
// "Title_720p.en.vtt") under its new base name. A name is claimed in one step that fails when the
// name exists, so two runs that finish at once, or another program, never overwrite each other.
// Runs on a worker thread; touches nothing but the two folders.
namespace FinishedFileMover {

// The longest file name, in bytes, that the file systems of download folders take.
constexpr int maxNameBytes = 255;
// The highest number a free name gets (" (9999)": at most 7 bytes more than the name).
constexpr int maxNumber = 9999;

enum class Claim { moved, taken, failed };
// How a name is claimed: by a rename that never replaces; by a hard link and the removal of the
// old name; by creating the name exclusively and renaming onto it. Each falls back to the next
// when the file system does not offer it.
enum class Method { renameNoReplace, linkThenUnlink, exclusivePlaceholder };

// Moves source to target unless something is at target already (taken). *error: the system's
// words when the move failed.
Claim claim(const QString &source, const QString &target, Method method = Method::renameNoReplace,
    QString *error = nullptr);

// A file name split after its base: "Title_720p.mp4" is "Title_720p" and ".mp4"; a name without
// an extension (or only a leading dot) is all base.
struct SplitName
{
    QString base;
    QString tail;
};
SplitName splitName(const QString &name);

// The names of a media file and its companions at number n (1: as they are), given their common
// base and each one's tail; at n 2, "Title_720p" with ".mp4" and ".en.vtt" gives
// "Title_720p (2).mp4" and "Title_720p (2).en.vtt". A base too long for the longest of them to
// stay within maxNameBytes is cut, on a character boundary, until it fits. None when nothing of
// the base would be left.
QStringList numberedNames(const QString &base, const QStringList &tails, int n);

// A media file's base ("Title_720p": the title, then the height part when there is one) whose
// title was cut at its most bytes may end in blanks or dots, as in "what? .mp4": they go. A title
// short of the cut, or one of nothing but blanks and dots, stays as it is.
QString withoutCutEnd(const QString &base);

struct Outcome
{
    QStringList moved; // the media files' new paths, in the order given
    QString error; // why a media file could not be moved; empty when all were
    QString reason; // of error, the system's words alone
};

// Moves each media file (a path in runFolder) and its companions in runFolder into destination,
// their base without a cut end.
// Stops at the first media file that cannot be moved.
Outcome moveFinishedFiles(
    const QString &runFolder, const QStringList &mediaFiles, const QString &destination);

} // namespace FinishedFileMover
