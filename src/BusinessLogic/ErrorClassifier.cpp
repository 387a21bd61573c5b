#include "BusinessLogic/ErrorClassifier.h"

namespace ErrorClassifier {

namespace {

DownloadError classification(const QString &stderrText)
{
    const QString text = stderrText.toLower();
    const auto has = [&text](const char *phrase) { return text.contains(QLatin1String(phrase)); };
    if (has("unsupported url"))
        return DownloadError::unsupportedURL(QString());
    if (has("http error 429") || has("too many requests") || has("sign in to confirm")
        || has("confirm you're not a bot"))
        return DownloadError::rateLimited();
    // yt-dlp's words when a stream's fragment stays missing after its retries, whatever status
    // the fragment's server answered: the video is there, part of its stream is not.
    if (has("not found, unable to continue") && has("fragment"))
        return DownloadError::incompleteStream();
    // A page that came with an error status is not a network failure: the status has an error
    // of its own below, or none.
    if (has("unable to download webpage") && !has("http error "))
        return DownloadError::networkFailure();
    if (has("video unavailable"))
        return DownloadError::videoUnavailable(
            QStringLiteral("This video is private, deleted, or not available in your region."));
    if (has("http error 403"))
        return DownloadError::videoUnavailable(
            QStringLiteral("Access denied \u2014 this video may be geo-restricted. Try enabling "
                           "browser cookies in Settings."));
    if (has("http error 404"))
        return DownloadError::videoUnavailable(QStringLiteral(
            "Video not found \u2014 the URL may be wrong or the video was removed."));
    if (has("no space left on device"))
        return DownloadError::diskSpaceExhausted();
    return DownloadError::ytdlpError(stderrText);
}

} // namespace

DownloadError classifyError(const QString &stderrText)
{
    return classification(stderrText).withErrorOutput(stderrText);
}

} // namespace ErrorClassifier
