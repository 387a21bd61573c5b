/*
 * Builds the table of external addresses from fixed defaults, lets environment variables replace
 * each one, and decides which addresses may be contacted. fromEnvironment() starts from defaults()
 * and swaps in each variable that is set; serverEndpoint() joins a path onto the server address
 * only when isSecureAddress() accepts that address.
 */
#include "Services/Endpoints.h"

#include <QHostAddress>
#include <QtGlobal>

namespace {
QUrl overridden(const char *variable, const QUrl &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // An unset or empty variable keeps the fallback; a non-empty one is taken as given, so a value
    // that does not parse is not caught here but only where isSecureAddress() is consulted.
    return value.isEmpty() ? fallback : QUrl(value);
}
} // namespace

Endpoints Endpoints::defaults()
{
    Endpoints e;
    e.gitHubAPIBase = QUrl(QStringLiteral("https://api.github.com"));
    e.oEmbedURL = QUrl(QStringLiteral("https://www.youtube.com/oembed"));
    e.thumbnailHost = QUrl(QStringLiteral("https://i.ytimg.com"));
    e.ffmpegReleaseFolder
        = QUrl(QStringLiteral("https://github.com/yt-dlp/FFmpeg-Builds/releases/download/latest/"));
    e.serverURL = QUrl(QStringLiteral(ZELP_SERVER_URL));
    e.repositoryURL = QUrl(QStringLiteral(ZELP_REPOSITORY_URL));
    e.websiteURL = QUrl(QStringLiteral(ZELP_WEBSITE_URL));
    return e;
}

Endpoints Endpoints::fromEnvironment()
{
    const Endpoints d = defaults();
    Endpoints e;
    e.gitHubAPIBase = overridden("ZELP_GITHUB_API_URL", d.gitHubAPIBase);
    e.oEmbedURL = overridden("ZELP_OEMBED_URL", d.oEmbedURL);
    e.thumbnailHost = overridden("ZELP_THUMBNAIL_URL", d.thumbnailHost);
    e.ffmpegReleaseFolder = overridden("ZELP_FFMPEG_URL", d.ffmpegReleaseFolder);
    e.serverURL = overridden("ZELP_SERVER_URL", d.serverURL);
    e.repositoryURL = overridden("ZELP_REPOSITORY_URL", d.repositoryURL);
    e.websiteURL = overridden("ZELP_WEBSITE_URL", d.websiteURL);
    return e;
}

std::optional<QUrl> Endpoints::serverEndpoint(const QString &path) const
{
    if (!isSecureAddress(serverURL))
        return std::nullopt;
    QString base = serverURL.path();
    // Trailing slashes are trimmed so that a server path "/zelp/" and a path "/api/ping" give
    // "/zelp/api/ping", not "/zelp//api/ping".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url = serverURL;
    url.setPath(base + path);
    return url;
}

bool Endpoints::isSecureAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}
