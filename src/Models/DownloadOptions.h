#pragma once

#include "Models/CookieBrowser.h"
#include "Models/SubtitleFormat.h"

#include <QString>
#include <optional>

// The per-download cookie and subtitle choices that become yt-dlp arguments.
struct DownloadOptions
{
    std::optional<CookieBrowser> cookieBrowser; // none when cookies are off
    SubtitleFormat subtitleFormat = SubtitleFormat::srt;
    std::optional<QString> subtitleLanguage; // none: no subtitles asked for

    friend bool operator==(const DownloadOptions &, const DownloadOptions &) = default;
};
