#pragma once

#include <QString>
#include <QStringList>

// The fixed front of a download's command line, shared by the tests of the argument builder and
// those of the runs that pass it to a child.

inline const QString kSelector1080
    = QStringLiteral("bestvideo[height<=1080][vcodec^=avc1]+bestaudio[ext=m4a]/"
                     "bestvideo[height<=1080]+bestaudio/best[height<=?1080]");

// The file name, with no folder (yt-dlp runs in the folder it writes to): the title made fit for
// a file name, then cut to 180 bytes, the height part only where the height is known.
inline const QString kFileNameTemplate
    = QStringLiteral("%(title).180B%(height&_|)s%(height|)s%(height&p|)s.%(ext)s");

inline QStringList videoBase(const QString &selector, const QString &outputTemplate)
{
    return { "--abort-on-unavailable-fragments", "--keep-video", "--parse-metadata",
        "%(title)S:%(title)s", "--format", selector, "--merge-output-format", "mp4", "--output",
        outputTemplate, "--progress", "--newline", "--no-mtime", "--print", "after_move:%(height)s",
        "--print", "after_move:filepath" };
}

inline QStringList audioBase(const QString &outputTemplate)
{
    return { "--abort-on-unavailable-fragments", "--keep-video", "--parse-metadata",
        "%(title)S:%(title)s", "--format", "bestaudio[ext=m4a]/bestaudio", "--extract-audio",
        "--audio-format", "mp3", "--audio-quality", "0", "--output", outputTemplate, "--progress",
        "--newline", "--no-mtime", "--print", "after_move:%(height)s", "--print",
        "after_move:filepath" };
}
