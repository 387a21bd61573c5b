#pragma once

#include "Platform/PlatformProfile.h"
#include "Services/AppVersionProvider.h"
#include "Services/Endpoints.h"

#include "Services/SettingsKeys.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QSettings;

// Tells the maker's server once per launch that the application ran: "install" the first time
// for this user, "launch" afterwards. Fire-and-forget: nothing waits for it, its answer is not
// read, and no failure is shown or logged.
class PingService
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(10);
    static inline const QString hasInstalledKey = SettingsKeys::pingHasInstalled;

    // network, version and settings must outlive the service; a message still open when
    // network goes ends there (network lives in the caller's thread). timeout: how long the request
    // may take in all.
    PingService(const Endpoints &endpoints, QNetworkAccessManager *network,
        const AppVersionProvider &version, QSettings &settings,
        std::chrono::milliseconds timeout = defaultTimeout);
    PingService(const PingService &) = delete;
    PingService &operator=(const PingService &) = delete;

    // The process's ping: the environment's server address, the build's version, the user's
    // settings file and the maker's server's network access manager. Created on first use, never
    // destroyed.
    static PingService &shared();

    // "<server>/api/ping"; none when no server is configured.
    std::optional<QUrl> endpoint() const { return m_endpoint; }

    // Sends "install" or "launch" and marks the installation as announced, whatever happened.
    QCoro::Task<> sendPing();
    // Sends one message with the given event; returns once the server answered or failed.
    QCoro::Task<> send(const QString &event);

    // The "os" member: the platform's name and the first three numbers of its version
    // ("14.5" -> "macOS 14.5.0", kernel release "6.1.0-18-amd64" -> "Linux 6.1.0").
    static QString osText(Platform platform, const QString &systemVersion);
    // The "arch" member for a machine name as uname reports it.
    static QString archText(Platform platform, const QString &machine);

private:
    std::optional<QUrl> m_endpoint;
    QNetworkAccessManager *m_network;
    const AppVersionProvider *m_version;
    QSettings *m_settings;
    std::chrono::milliseconds m_timeout;
};
