#pragma once

#include "Services/AppVersionProvider.h"
#include "Services/Endpoints.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Asks the maker's server once per launch whether this version may still run. Every failure
// means "no update required": the gate must never lock users out because the server is down or
// answers badly, and none of its failures is logged.
class VersionGateManager
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(10);
    // A longer answer is a bad answer: a real one is a few dozen bytes.
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    // network and version must outlive the gate; a request still open when network goes ends
    // unanswered (network lives in the caller's thread). timeout: how long
    // the request may take in all, and how long the server may stay silent.
    VersionGateManager(const Endpoints &endpoints, QNetworkAccessManager *network,
        const AppVersionProvider &version, std::chrono::milliseconds timeout = defaultTimeout);
    VersionGateManager(const VersionGateManager &) = delete;
    VersionGateManager &operator=(const VersionGateManager &) = delete;

    // The process's gate: the environment's server address, the build's version and the maker's
    // server's network access manager. Created on first use (from the main thread) and never
    // destroyed.
    static VersionGateManager &shared();

    // "<server>/api/version"; none when no server is configured.
    std::optional<QUrl> endpoint() const { return m_endpoint; }

    // The page to open when the running version is older than the server's minimum, else none.
    QCoro::Task<std::optional<QUrl>> checkForRequiredUpdate();

    // Whether version a is older than version b, comparing the dot-separated decimal numbers
    // position by position (missing positions count 0; pieces that are not numbers are dropped).
    static bool isVersion(const QString &a, const QString &olderThan);

private:
    std::optional<QUrl> m_endpoint;
    QNetworkAccessManager *m_network;
    const AppVersionProvider *m_version;
    std::chrono::milliseconds m_timeout;
};
