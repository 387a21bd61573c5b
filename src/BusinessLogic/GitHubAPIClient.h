#pragma once

#include "BusinessLogic/APIError.h"
#include "BusinessLogic/GitHubAsset.h"
#include "BusinessLogic/UpdateInfo.h"
#include "Platform/PlatformProfile.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Asks the GitHub REST API for the latest yt-dlp release and picks this platform's build.
class GitHubAPIClient
{
public:
    using APIError = ::APIError;

    static constexpr std::chrono::milliseconds defaultTimeout { 30000 };

    // session must outlive the client. githubAPIEndpoint is the full latest-release address.
    GitHubAPIClient(QNetworkAccessManager *session, const QString &githubAPIEndpoint,
        Platform platform = PlatformProfile::current(),
        const QString &machine = PlatformProfile::machineName());

    // Throws APIError.
    QCoro::Task<UpdateInfo> fetchLatestRelease();

    QString githubAPIEndpoint() const { return m_githubAPIEndpoint; }
    // The time a request may stay idle before it counts as timed out (30 s unless a test
    // shortens it).
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // "<base>/repos/yt-dlp/yt-dlp/releases/latest".
    static QString latestReleaseEndpoint(const QUrl &apiBase);
    // The request form shared by every release-API request: the two headers and the time-out.
    static QNetworkRequest makeRequest(
        const QUrl &url, std::chrono::milliseconds timeout = defaultTimeout);

    // Asset choice. macOS: the first asset whose lower-cased name contains "macos" or
    // "darwin". Linux: the asset named exactly "yt-dlp_linux", or "yt-dlp_linux_aarch64" on
    // ARM machines.
    static std::optional<GitHubAsset> findMacOSAsset(const QList<GitHubAsset> &assets);
    static std::optional<GitHubAsset> findLinuxAsset(
        const QList<GitHubAsset> &assets, const QString &machine);
    static std::optional<GitHubAsset> findAsset(
        const QList<GitHubAsset> &assets, Platform platform, const QString &machine);
    // The name of the release asset that lists every asset's SHA-256 digest.
    static QString checksumsAssetName() { return QStringLiteral("SHA2-256SUMS"); }

private:
    QNetworkAccessManager *m_session;
    QString m_githubAPIEndpoint;
    Platform m_platform;
    QString m_machine;
    std::chrono::milliseconds m_timeout = defaultTimeout;
};
