#pragma once

#include "Models/DownloadProgress.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Reads what a download run prints on its standard output. Pure but for reportedFilePaths(),
// which checks that the file it names exists.
namespace YtdlpOutputReader {

// The report one line of a download's standard output gives, if any: yt-dlp's final
// "100% of <size> in <time>" line, else a progress line.
std::optional<DownloadProgress> progressReport(QStringView line);
// The last line of the output that reads as a height from 1 to 9999.
std::optional<int> downloadedHeight(QStringView output);
// The existing files directly in the folder that lines of the output name, in the order of
// their first mention.
QStringList reportedFilePaths(QStringView output, const QString &folder);
// yt-dlp's own error lines ("ERROR: ...") in an error output, trimmed, in order. A carriage
// return does not end such a line: yt-dlp can put one inside it, and the cause follows it.
QStringList errorLines(QStringView errorOutput);

} // namespace YtdlpOutputReader
