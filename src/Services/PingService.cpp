/*
 * Sends one usage event to the server's /api/ping address: "install" while no installed flag is
 * stored, "launch" afterwards. send() builds a compact JSON body with the event, version, system
 * and architecture. It posts the body through a BoundedExchange and awaits that exchange's end
 * without reading the answer. Nothing is sent when no version is known or no secure server address
 * is configured. osText() and archText() take the platform as an argument, so they work for either
 * platform.
 */
#include "Services/PingService.h"

#include "Services/BoundedExchange.h"
#include "Services/ConfigurationService.h"
#include "Services/NetworkAccess.h"
#include "Services/SettingsKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <memory>

namespace {

// The leading "major.minor.patch" of a version text, each missing number counted as 0.
QString threeNumbers(const QString &version)
{
    // Reads digit runs separated by dots and stops at the first other character:
    // "6.8.0-45-generic" gives "6.8.0", "14.5" gives "14.5.0", and "abc" gives "0.0.0".
    QStringList numbers;
    qsizetype i = 0;
    while (numbers.size() < 3) {
        qsizetype end = i;
        while (end < version.size() && version.at(end) >= QLatin1Char('0')
            && version.at(end) <= QLatin1Char('9'))
            ++end;
        if (end == i)
            break;
        // Passing through a number drops leading zeros, so "10.05" yields "10.5".
        numbers.append(QString::number(QStringView(version).sliced(i, end - i).toULongLong()));
        if (end >= version.size() || version.at(end) != QLatin1Char('.'))
            break;
        i = end + 1;
    }
    while (numbers.size() < 3)
        numbers.append(QStringLiteral("0"));
    return numbers.join(QLatin1Char('.'));
}

QString currentSystemVersion()
{
    // macOS reports its product version; elsewhere the kernel release stands in for the system
    // version.
    return PlatformProfile::current() == Platform::macOS ? QSysInfo::productVersion()
                                                         : QSysInfo::kernelVersion();
}

} // namespace

PingService::PingService(const Endpoints &endpoints, QNetworkAccessManager *network,
    const AppVersionProvider &version, QSettings &settings, std::chrono::milliseconds timeout)
    : m_endpoint(endpoints.serverEndpoint(QStringLiteral("/api/ping")))
    , m_network(network)
    , m_version(&version)
    , m_settings(&settings)
    , m_timeout(timeout)
{
}

PingService &PingService::shared()
{
    struct Shared
    {
        std::unique_ptr<QSettings> settings = ConfigurationService::createStandardDefaults();
        PingService service { Endpoints::fromEnvironment(), NetworkAccess::shared(),
            AppVersionProvider::standard(), *settings };
    };
    // Created on first use and never deleted, so the settings and the service stay alive for the
    // rest of the process.
    static Shared *const instance = new Shared;
    return instance->service;
}

QCoro::Task<> PingService::sendPing()
{
    const bool hasInstalled = ConfigurationService::readBool(*m_settings, hasInstalledKey);
    co_await send(hasInstalled ? QStringLiteral("launch") : QStringLiteral("install"));
    if (!hasInstalled) {
        // The flag is written only after send() has finished, whether or not the request went
        // through, so a process that ends during the ping reports "install" again on its next run.
        m_settings->setValue(hasInstalledKey, true);
        m_settings->sync();
    }
}

QCoro::Task<> PingService::send(const QString &event)
{
    const std::optional<QString> version = m_version->shortVersion();
    if (!version || !m_endpoint)
        co_return;

    QJsonObject message;
    message.insert(QLatin1String("event"), event);
    message.insert(QLatin1String("version"), *version);
    message.insert(QLatin1String("os"), osText(PlatformProfile::current(), currentSystemVersion()));
    message.insert(QLatin1String("arch"),
        archText(PlatformProfile::current(), PlatformProfile::machineName()));
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);

    BoundedExchange::Request request;
    request.url = *m_endpoint;
    request.method = "POST";
    request.headers.append({ QByteArray("Content-Type"), QByteArray("application/json") });
    request.body = body;
    // Nobody reads the answer: the exchange ends where its head does, or when the time is up.
    request.deadline = m_timeout;
    // Awaiting ended() keeps sendPing() from storing the installed flag until the exchange is
    // over, whether by its head arriving or by the deadline.
    co_await (new BoundedExchange(std::move(request), m_network))->ended();
}

QString PingService::osText(Platform platform, const QString &systemVersion)
{
    const QString name
        = platform == Platform::macOS ? QStringLiteral("macOS") : QStringLiteral("Linux");
    return name + QLatin1Char(' ') + threeNumbers(systemVersion);
}

QString PingService::archText(Platform platform, const QString &machine)
{
    // The macOS build reports "x86_64" on every Mac. Linux builds are native to the machine, and
    // an ARM machine reporting itself as x86_64 would make the server's figures wrong.
    if (platform == Platform::Linux
        && (machine == QLatin1String("aarch64") || machine == QLatin1String("arm64")))
        return QStringLiteral("aarch64");
    // So on Linux, "aarch64" or "arm64" gives "aarch64". Anything else gives "x86_64", including
    // "armv7l" on Linux and any machine name on macOS.
    return QStringLiteral("x86_64");
}
