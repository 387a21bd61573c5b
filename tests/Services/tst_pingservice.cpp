/*
 * Tests PingService in two ways: its static helpers that format the OS and architecture texts, and
 * whole pings sent to a local HTTP server running in this process. Each test function gets a fresh
 * temporary settings folder from init(). launch() builds a new QSettings and PingService on that
 * one file, so successive launch() calls act like successive starts of the application sharing one
 * stored flag. The tests expect the first start to send "install" and later starts "launch", the
 * installed flag to be written even when the request fails, no request without a version or
 * server, and an endless answer to neither block the thread nor grow memory.
 */
#include "EndlessAnswers.h"
#include "FixedVersionProvider.h"
#include "LoopbackHttpServer.h"
#include "MessageCatcher.h"
#include "Services/PingService.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Only serverURL is set, so each test controls the server address and every other member keeps the
// value a default-constructed Endpoints gives it.
Endpoints serverAt(const QUrl &server)
{
    Endpoints endpoints;
    endpoints.serverURL = server;
    return endpoints;
}

// A body that is not a JSON object gives an empty object and so an empty string, which then fails
// any comparison against "install" or "launch".
QString eventOf(const LoopbackHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object().value(QLatin1String("event")).toString();
}

} // namespace

class PingServiceTest : public QObject
{
    Q_OBJECT
private:
    // One server serves the whole test case. It is started in initTestCase, and its routes and
    // recorded requests carry over between test functions, which is why init() clears the requests
    // and routes the ping path again.
    LoopbackHttpServer m_server;
    QNetworkAccessManager m_network;
    // launch() reports this version unless a test passes its own provider;
    // messageHasExactlyFourMembers checks the "version" member against it.
    FixedVersionProvider m_version { QStringLiteral("2.3.4") };
    // Kept for the whole run so that XDG_CONFIG_HOME always names an existing folder; the shared
    // ping's settings file is created under it.
    QTemporaryDir m_configHome;
    // Replaced in every init(), so each test function starts with no settings file and
    // hasInstalled() false.
    std::unique_ptr<QTemporaryDir> m_folder;

    // launch() and hasInstalled() both open this path, which is how the installed flag passes from
    // one launch to the next.
    QString settingsFile() const { return m_folder->filePath(QStringLiteral("Zelp.conf")); }

    // One launch of the application: its own settings object on the same file.
    void launch(const QUrl &server, const AppVersionProvider &version,
        std::chrono::milliseconds timeout = 2s)
    {
        // settings is destroyed when launch() returns, which writes its changes to the file before
        // hasInstalled() or the next launch opens its own QSettings on it.
        QSettings settings(settingsFile(), QSettings::IniFormat);
        PingService ping(serverAt(server), &m_network, version, settings, timeout);
        // The ping is a coroutine; waitFor below runs an event loop until it finishes, and the
        // guard timer can only fire inside that loop.
        QCoro::Task<> task = ping.sendPing();
        // Far beyond the time-outs used here, far below the 10 s default: a ping that ignores
        // its time-out fails rather than hangs.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { qFatal("the ping did not finish"); });
        guard.start(5s);
        QCoro::waitFor(task);
    }

    bool hasInstalled() const
    {
        const QSettings settings(settingsFile(), QSettings::IniFormat);
        // A missing key reads as false, which is the state of a fresh folder.
        return settings.value(PingService::hasInstalledKey, false).toBool();
    }

    void answerPings(int status)
    {
        // Calling this again replaces whatever /api/ping route an earlier test set, as init() does
        // after the endless-answer tests.
        m_server.routeBody(QStringLiteral("/api/ping"), "{}", status, "application/json");
    }

private slots:
    void initTestCase()
    {
        // The shared ping writes to the user's settings file; keep it inside this test.
        QVERIFY(m_configHome.isValid());
        // This must happen before anything builds a QSettings in the default user location; the
        // shared ping's test later reads its file under this folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
        QVERIFY(m_server.start());
    }

    void init()
    {
        // Resetting the pointer deletes the previous QTemporaryDir and with it the previous test's
        // settings file.
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_server.clearRequests();
        // Plain success is the default answer; tests that need another answer route over it.
        answerPings(200);
    }

    void osText_data()
    {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("systemVersion");
        QTest::addColumn<QString>("os");

        // clang-format off
        QTest::newRow("macOS without patch") << Platform::macOS << "14.5" << "macOS 14.5.0";
        QTest::newRow("macOS with patch") << Platform::macOS << "13.6.7" << "macOS 13.6.7";
        QTest::newRow("Debian kernel") << Platform::Linux << "6.1.0-18-amd64" << "Linux 6.1.0";
        QTest::newRow("four numbers") << Platform::Linux << "5.15.153.1-microsoft-standard-WSL2" << "Linux 5.15.153";
        QTest::newRow("no patch") << Platform::Linux << "6.8" << "Linux 6.8.0";
        QTest::newRow("suffix after minor") << Platform::Linux << "6.8-rc1" << "Linux 6.8.0";
        QTest::newRow("plus suffix") << Platform::Linux << "4.19.0+" << "Linux 4.19.0";
        QTest::newRow("leading zeros") << Platform::Linux << "05.04.03" << "Linux 5.4.3";
        QTest::newRow("unknown") << Platform::Linux << "" << "Linux 0.0.0";
        // clang-format on
    }

    void osText()
    {
        QFETCH(Platform, platform);
        QFETCH(QString, systemVersion);
        QFETCH(QString, os);
        // osText takes the platform as an argument, so every row runs on any host.
        QCOMPARE(PingService::osText(platform, systemVersion), os);
    }

    void archText_data()
    {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("arch");

        // clang-format off
        QTest::newRow("Mac, Intel") << Platform::macOS << "x86_64" << "x86_64";
        // For macOS the expected text is x86_64 whatever the machine reports; for Linux, arm64 is
        // reported as aarch64.
        QTest::newRow("Mac, Apple silicon") << Platform::macOS << "arm64" << "x86_64";
        QTest::newRow("Linux, x86_64") << Platform::Linux << "x86_64" << "x86_64";
        QTest::newRow("Linux, aarch64") << Platform::Linux << "aarch64" << "aarch64";
        QTest::newRow("Linux, arm64") << Platform::Linux << "arm64" << "aarch64";
        // clang-format on
    }

    void archText()
    {
        QFETCH(Platform, platform);
        QFETCH(QString, machine);
        QFETCH(QString, arch);
        QCOMPARE(PingService::archText(platform, machine), arch);
    }

    void messageHasExactlyFourMembers()
    {
        // With a fresh folder this first launch must send "install".
        launch(m_server.url(), m_version);

        QCOMPARE(m_server.requests().size(), 1);
        const LoopbackHttpServer::Request request = m_server.requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api/ping"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // The body must be compact JSON with no newline anywhere in it.
        QVERIFY(!request.body.contains('\n'));

        QJsonParseError error {};
        const QJsonObject message = QJsonDocument::fromJson(request.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QStringList keys = message.keys();
        keys.sort();
        // Sorting makes the comparison independent of key order; exactly these four keys must be
        // present.
        QCOMPARE(keys, QStringList({ "arch", "event", "os", "version" }));
        for (const QString &key : keys)
            QVERIFY2(message.value(key).isString(), qPrintable(key));

        QCOMPARE(message.value("event").toString(), QStringLiteral("install"));
        QCOMPARE(message.value("version").toString(), QStringLiteral("2.3.4"));

        const QString os = message.value("os").toString();
        // This part checks the live host and expects Linux: os must read "Linux a.b.c", and the
        // running kernel's version must start with "a.b".
        const auto osMatch
            = QRegularExpression(QStringLiteral("^Linux (\\d+)\\.(\\d+)\\.(\\d+)$")).match(os);
        QVERIFY2(osMatch.hasMatch(), qPrintable(os));
        const QString kernel = QSysInfo::kernelVersion();
        QVERIFY2(
            kernel.startsWith(osMatch.captured(1) + '.' + osMatch.captured(2)), qPrintable(kernel));

        // Any machine name other than aarch64 is expected to be reported as x86_64.
        const QString expectedArch = PlatformProfile::machineName() == QLatin1String("aarch64")
            ? QStringLiteral("aarch64")
            : QStringLiteral("x86_64");
        QCOMPARE(message.value("arch").toString(), expectedArch);
    }

    void installOnceThenLaunch_data()
    {
        QTest::addColumn<QString>("firstAttempt");
        QTest::addColumn<bool>("firstArrives");
        // A dropped connection may show the message twice: Qt's HTTP layer resends a request
        // once when the connection closes before any answer.
        QTest::newRow("answered") << "200" << true;
        QTest::newRow("error answer") << "500" << true;
        QTest::newRow("connection dropped") << "drop" << true;
        QTest::newRow("no answer within the time-out") << "hang" << true;
        // For this row the request goes to a server that is already gone, so nothing can arrive.
        QTest::newRow("server down") << "down" << false;
    }

    void installOnceThenLaunch()
    {
        QFETCH(QString, firstAttempt);
        QFETCH(bool, firstArrives);

        QUrl server = m_server.url();
        if (firstAttempt == QLatin1String("down")) {
            // gone goes out of scope at the end of this block, leaving server pointing at its
            // former address.
            LoopbackHttpServer gone;
            QVERIFY(gone.start());
            server = gone.url();
        } else if (firstAttempt == QLatin1String("500")) {
            answerPings(500);
        } else if (firstAttempt == QLatin1String("drop") || firstAttempt == QLatin1String("hang")) {
            // For drop and hang, the route returns a Response flagged either to close the
            // connection without answering or never to answer; the 200 ms time-out given to
            // launch() then ends the ping.
            m_server.route(QStringLiteral("/api/ping"), [firstAttempt](const auto &) {
                LoopbackHttpServer::Response response;
                response.dropConnection = firstAttempt == QLatin1String("drop");
                response.hang = firstAttempt == QLatin1String("hang");
                return response;
            });
        }

        QVERIFY(!hasInstalled());
        {
            // Scoped to the first launch only: whatever happens to the first ping, caught() must
            // stay empty.
            const MessageCatcher messages;
            launch(server, m_version, 200ms);
            QCOMPARE(messages.caught(), QStringList());
        }
        // The flag is set even when the install message was lost or unanswered, so a failed first
        // ping is not sent again as another install.
        QVERIFY(hasInstalled());
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Checks the raw INI text, pinning both the key's exact name and its stored value.
        QVERIFY(file.readAll().contains("com.zelp.ping.hasInstalled=true"));

        // Only the server-down row may see no request; the others may see one, or two after a
        // drop, so only emptiness is compared and each request seen must be an install.
        QCOMPARE(!m_server.requests().isEmpty(), firstArrives);
        for (const LoopbackHttpServer::Request &request : m_server.requests())
            QCOMPARE(eventOf(request), QStringLiteral("install"));

        // Restores a plain answer and forgets the first attempt's requests before the two later
        // launches.
        answerPings(200);
        m_server.clearRequests();
        launch(m_server.url(), m_version);
        launch(m_server.url(), m_version);
        // Each later launch sends exactly one message, and both are "launch".
        QCOMPARE(m_server.requests().size(), 2);
        QCOMPARE(eventOf(m_server.requests().at(0)), QStringLiteral("launch"));
        QCOMPARE(eventOf(m_server.requests().at(1)), QStringLiteral("launch"));
        QVERIFY(hasInstalled());
    }

    // The answer is never kept: an endless one (fast, or a byte at a time so that the silence
    // time-out never fires, or with a head that never ends) ends the ping at once or at its
    // time-out, the connection with it, and memory stays put.
    void endlessAnswerIsNotKept_data() { EndlessAnswers::addRows(); }

    void endlessAnswerIsNotKept()
    {
        QFETCH(int, trickleMs);
        QFETCH(bool, inTheHead);
        QFETCH(bool, silent);
        // Every ping gets a never-ending answer starting with "{", paced as the row asks.
        m_server.route(QStringLiteral("/api/ping"), [trickleMs, inTheHead, silent](const auto &) {
            return EndlessAnswers::response("{", trickleMs, inTheHead, silent);
        });
        // The application's thread is never held: the longest gap between two turns of its
        // event loop stays far below the time-out (a generous bound, for loaded machines).
        EndlessAnswers::Watch watch;

        const MessageCatcher messages;
        // The 600 ms time-out sits above the 400 ms bound the Watch is held to below.
        launch(m_server.url(), m_version, 600ms);
        watch.stop();
        // The install message is sent once and not retried after its answer is cut off.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(eventOf(m_server.requests().constFirst()), QStringLiteral("install"));
        QVERIFY(hasInstalled());
        // QTRY_ retries until the server has seen every endless answer's connection closed.
        QTRY_COMPARE(m_server.endlessAnswersOpen(), 0);
        QVERIFY2(watch.longestTurnMs() < 400,
            qPrintable(QStringLiteral("held for %1 ms").arg(watch.longestTurnMs())));
        // Allows up to 32 MiB of growth, far less than an endless answer would reach if it were
        // kept.
        QVERIFY2(watch.grownBytes() < 32 * 1024 * 1024,
            qPrintable(QStringLiteral("grew by %1 bytes").arg(watch.grownBytes())));
        QCOMPARE(messages.caught(), QStringList());
    }

    void nothingSentWithoutVersionOrServer_data()
    {
        QTest::addColumn<bool>("hasVersion");
        QTest::addColumn<bool>("hasServer");
        QTest::newRow("no application version") << false << true;
        QTest::newRow("no server address") << true << false;
    }

    void nothingSentWithoutVersionOrServer()
    {
        QFETCH(bool, hasVersion);
        QFETCH(bool, hasServer);
        // A provider given nullopt stands for a build with no version, and an empty QUrl for no
        // configured server.
        const FixedVersionProvider version(
            hasVersion ? std::optional<QString>("2.3.4") : std::nullopt);
        const QUrl server = hasServer ? m_server.url() : QUrl();

        launch(server, version);
        // Even when nothing can be sent, the first launch still marks the application installed.
        QVERIFY(hasInstalled());
        launch(server, version);
        // The 50 ms wait lets a request sent late still reach the server before the count is
        // taken.
        QTest::qWait(50);
        QCOMPARE(m_server.requests().size(), 0);
        QVERIFY(hasInstalled());
    }

    void sharedPingUsesTheUsersSettingsAndTheEnvironmentsServer()
    {
        // The variable is removed right after the first shared() call, and the same object comes
        // back afterwards, so the address must be read when the instance is built.
        qputenv("ZELP_SERVER_URL", m_server.url().toEncoded());
        PingService &ping = PingService::shared();
        qunsetenv("ZELP_SERVER_URL");

        QCOMPARE(&PingService::shared(), &ping);
        // The endpoint is the server address with /api/ping appended.
        QCOMPARE(ping.endpoint(), std::optional<QUrl>(m_server.url(QStringLiteral("/api/ping"))));
        QCoro::waitFor(ping.sendPing());
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(eventOf(m_server.requests().constFirst()), QStringLiteral("install"));

        // The shared instance writes to the default user settings location, which initTestCase
        // moved into m_configHome.
        const QSettings written(
            m_configHome.filePath(QStringLiteral("Zelp/Zelp.conf")), QSettings::IniFormat);
        QCOMPARE(written.value(PingService::hasInstalledKey).toBool(), true);
    }
};

QTEST_GUILESS_MAIN(PingServiceTest)
#include "tst_pingservice.moc"
