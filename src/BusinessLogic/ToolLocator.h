#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where a download run looks for ffmpeg and Deno. The candidate lists are pure; only
// firstExisting() looks at the file system.
namespace ToolLocator {

// Where ffmpeg and Deno are looked for, in order. An empty folder adds no candidate.
QStringList ffmpegCandidates(const QString &applicationFolder);
QStringList denoCandidates(const QString &applicationFolder, const QString &homeFolder);
std::optional<QString> firstExisting(const QStringList &paths);

} // namespace ToolLocator
