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

// The download command line. ffmpegPath and denoPath are the tools found, if any.
QStringList downloadArguments(const QString &url, VideoQuality quality, DownloadFormat format,
    const QString &outputFolder, const DownloadOptions &options,
    const std::optional<QString> &ffmpegPath, const std::optional<QString> &denoPath,
    std::optional<int> playlistItem = std::nullopt);
QString formatSelector(VideoQuality quality);

} // namespace YtdlpArguments
