#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Clears up after a stopped download run: the files it started and did not finish. Runs on a
// worker thread; touches nothing but the download folder.
namespace UnfinishedFileRemover {

// The names of a folder's entries, hidden ones included; none when it cannot be listed.
QSet<QString> entryNames(const QString &folder);
// Removes what a stopped run left unfinished in folder: each named file directly in the
// folder and the files yt-dlp derives from its name (formats, .part, .part-Frag<N>, .ytdl,
// .temp.<ext>, a converted extension), except names in namesBefore (there before the run
// began). Nothing when the run named its finished file. Answers the paths removed.
QStringList removeUnfinishedFiles(const QString &folder, const QStringList &named,
    const QSet<QString> &namesBefore, const std::optional<QString> &finished);

} // namespace UnfinishedFileRemover
