#pragma once

#include "Models/DownloadFormat.h"
#include "Models/DownloadOptions.h"
#include "Models/VideoQuality.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command line of a download run. Pure but for one look at the file system: whether the
// chosen browser is installed.
namespace YtdlpArguments {

// The most bytes of the title that a file name takes.
constexpr int titleBytes = 180;

// The download command line. Its output template names no folder: yt-dlp is run in the folder it
// writes to, so that no folder's name is ever read as part of a template (yt-dlp expands "%",
// "$NAME" and "~" in one). ffmpegPath and denoPath are the tools found, if any.
QStringList downloadArguments(const QString &url, VideoQuality quality, DownloadFormat format,
    const DownloadOptions &options, const std::optional<QString> &ffmpegPath,
    const std::optional<QString> &denoPath, std::optional<int> playlistItem = std::nullopt);
QString formatSelector(VideoQuality quality);

} // namespace YtdlpArguments
