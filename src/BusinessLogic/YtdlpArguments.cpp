#include "BusinessLogic/YtdlpArguments.h"

#include "Models/CookieBrowser.h"
#include "Models/SubtitleFormat.h"
#include "Platform/CookieBrowserInstallation.h"

#include <QFileInfo>

namespace YtdlpArguments {

namespace {

// A file name holds at most 255 bytes. yt-dlp is first told to make the title fit for a file
// name (a "/" becomes a wide slash of three bytes), so that the cut below counts the bytes the
// name will have; cutting first could let a title of such characters grow threefold. The title
// takes at most 180 bytes, cut on a character boundary, and the height 6 more ("_4320p"); the
// other 69 hold the longest name a file has while yt-dlp works on it,
// ".f<format id>.<ext>.part-Frag<n>.part" (format ids up to 40 bytes, n up to 6 digits), or the
// " (9999)" and ".webm" of a name that was taken. A file without a height has no height part
// ("Title.mp3", not yt-dlp's "Title_NAp.mp3"); the three height fields say so without "{}",
// which older yt-dlp releases write out as it stands.
const QString kOutputTemplate
    = QStringLiteral("%(title).%1B%(height&_|)s%(height|)s%(height&p|)s.%(ext)s").arg(titleBytes);

} // namespace

QString formatSelector(VideoQuality quality)
{
    const auto capped = [](int height, bool vp9) {
        const QString h = QString::number(height);
        QString selector
            = QStringLiteral("bestvideo[height<=%1][vcodec^=avc1]+bestaudio[ext=m4a]/").arg(h);
        if (vp9)
            selector
                += QStringLiteral("bestvideo[height<=%1][vcodec^=vp9]+bestaudio[ext=m4a]/").arg(h);
        // The last alternative lets a file of unknown height through (a bare .mp4, a feed's
        // enclosure): a plain cap would drop it, and such a link could never download.
        selector += QStringLiteral("bestvideo[height<=%1]+bestaudio/best[height<=?%1]").arg(h);
        return selector;
    };
    switch (quality) {
    case VideoQuality::audio_only:
        return QStringLiteral("bestaudio[ext=m4a]/bestaudio");
    case VideoQuality::standard360p:
        return capped(360, false);
    case VideoQuality::standard480p:
        return capped(480, false);
    case VideoQuality::standard720p:
        return capped(720, false);
    case VideoQuality::high1080p:
        return capped(1080, false);
    case VideoQuality::high1440p:
        return capped(1440, true);
    case VideoQuality::high4k:
        return capped(2160, true);
    case VideoQuality::high8k:
        return capped(4320, true);
    }
    return QString();
}

QStringList downloadArguments(const QString &url, VideoQuality quality, DownloadFormat format,
    const DownloadOptions &options, const std::optional<QString> &ffmpegPath,
    const std::optional<QString> &denoPath, std::optional<int> playlistItem)
{
    QStringList arguments;
    // A stream that lacks a fragment after yt-dlp's own retries is not the video: yt-dlp would
    // skip the fragment and report a whole download.
    arguments << QStringLiteral("--abort-on-unavailable-fragments");
    // The sources of a conversion or merge stay in the run folder (which goes once the run is
    // judged) rather than being deleted right after ffmpeg: a disk that ffmpeg filled, while it
    // still exits with 0, then shows as full.
    arguments << QStringLiteral("--keep-video");
    arguments << QStringLiteral("--parse-metadata") << QStringLiteral("%(title)S:%(title)s");
    if (format == DownloadFormat::mp3) {
        arguments << QStringLiteral("--format") << QStringLiteral("bestaudio[ext=m4a]/bestaudio")
                  << QStringLiteral("--extract-audio") << QStringLiteral("--audio-format")
                  << QStringLiteral("mp3") << QStringLiteral("--audio-quality")
                  << QStringLiteral("0");
    } else {
        arguments << QStringLiteral("--format") << formatSelector(quality)
                  << QStringLiteral("--merge-output-format") << QStringLiteral("mp4");
    }
    arguments << QStringLiteral("--output") << kOutputTemplate << QStringLiteral("--progress")
              << QStringLiteral("--newline") << QStringLiteral("--no-mtime")
              << QStringLiteral("--print") << QStringLiteral("after_move:%(height)s")
              << QStringLiteral("--print") << QStringLiteral("after_move:filepath");

    if (format != DownloadFormat::mp3 && options.subtitleLanguage)
        arguments << ytdlpArguments(options.subtitleFormat, *options.subtitleLanguage);
    if (options.cookieBrowser && isInstalled(*options.cookieBrowser))
        arguments << QStringLiteral("--cookies-from-browser") << rawValue(*options.cookieBrowser);
    if (ffmpegPath)
        arguments << QStringLiteral("--ffmpeg-location") << QFileInfo(*ffmpegPath).path();
    if (denoPath)
        arguments << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + *denoPath;
    // One run is one video. A link to a video inside a list means that video, as the lookup
    // takes it. A link that holds several (a feed, a channel) is split into a job per video when
    // its lookup finds them; should the lookup not have answered, the run still takes only the
    // first, instead of writing them all under one job.
    if (playlistItem)
        arguments << QStringLiteral("--playlist-items") << QString::number(*playlistItem);
    else
        arguments << QStringLiteral("--no-playlist") << QStringLiteral("--playlist-items")
                  << QStringLiteral("1");
    // "--" ends the options: a pasted text that starts with "-" stays a link.
    arguments << QStringLiteral("--") << url;
    return arguments;
}

} // namespace YtdlpArguments
