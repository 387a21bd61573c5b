#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Every external address the application talks to. Built once at start-up from the real
// defaults; each can be overridden by an environment variable so tests can point it at a
// loopback server.
struct Endpoints
{
    QUrl gitHubAPIBase; // ZELP_GITHUB_API_URL, default https://api.github.com
    QUrl oEmbedURL; // ZELP_OEMBED_URL, default https://www.youtube.com/oembed
    QUrl thumbnailHost; // ZELP_THUMBNAIL_URL, default https://i.ytimg.com
    QUrl ffmpegReleaseFolder; // ZELP_FFMPEG_URL, folder holding the ffmpeg archives and
                              // checksums.sha256
    QUrl serverURL; // ZELP_SERVER_URL (build setting), empty when not configured
    QUrl repositoryURL; // ZELP_REPOSITORY_URL (build setting), empty when not configured
    QUrl websiteURL; // ZELP_WEBSITE_URL (build setting), empty when not configured

    // The real defaults with the environment's overrides applied.
    static Endpoints fromEnvironment();
    // The real defaults only.
    static Endpoints defaults();

    // An address on the maker's server: the server address with path appended to its path.
    // None when no server is configured or its address is not a secure address (below).
    std::optional<QUrl> serverEndpoint(const QString &path) const;

    // The only addresses tools, digests and the server's answers are fetched from: https with a
    // host, or plain http to this machine (127.0.0.0/8, ::1, localhost), where tests serve them.
    static bool isSecureAddress(const QUrl &url);
};
