// The application delegate over real parts: a BinaryUpdater against a loopback release API and
// real tool folders, a version gate and a ping against a loopback server, and the download manager
// over the scripted fake yt-dlp for termination.

#include "AppDelegate.h"
#include "BusinessLogic/DownloadManager.h"
#include "Services/BoundedExchange.h"
#include "Services/PingService.h"
#include "Services/VersionGateManager.h"
#include "Utilities/Logger.h"

#include "FixedVersionProvider.h"
#include "ManagerHarness.h"
#include "ProcessTable.h"
#include "TestSupport.h"
#include "ToolFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <algorithm>

#include <memory>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString releasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
const QString binaryRoute = "/download/v/yt-dlp_linux";
const QString sumsRoute = "/download/v/SHA2-256SUMS";
const QString denoRelease = "/repos/denoland/deno/releases/latest";
const QString tail = ". Please check your internet connection.";

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// yt-dlp's latest release: the given file with its digest in the release's digest list.
void serveRelease(ToolFixture &f, const QByteArray &binary)
{
    QJsonArray assets;
    for (const QString &route : { binaryRoute, sumsRoute }) {
        assets.append(QJsonObject { { "name", route.section('/', -1) },
            { "browser_download_url", f.server.url(route).toString() } });
    }
    f.server.routeBody(releasePath,
        QJsonDocument(QJsonObject { { "tag_name", "v2023.03.04" }, { "body", "Notes" },
                          { "assets", assets } })
            .toJson(),
        200, "application/json");
    f.server.routeBody(binaryRoute, binary);
    f.server.routeBody(sumsRoute, ToolFixture::sha256(binary) + "  yt-dlp_linux\n");
}

qint64 logPosition()
{
    Logger::shared().flush();
    return QFileInfo(Logger::shared().logFilePath()).size();
}

// Every line logged since the position, as "LEVEL message" for the delegate's own lines and
// "(file) message" for the others.
QStringList logSince(qint64 position)
{
    Logger::shared().flush();
    QFile file(Logger::shared().logFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(position))
        return { "(no log)" };
    QStringList lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromUtf8(raw);
        // "[time] [LEVEL] [file:line] function - message"
        const qsizetype levelStart = line.indexOf("] [") + 3;
        const QString level = line.mid(levelStart, line.indexOf(']', levelStart) - levelStart);
        const qsizetype fileStart = line.indexOf('[', levelStart + level.size()) + 1;
        const QString fileName = line.mid(fileStart, line.indexOf(':', fileStart) - fileStart);
        const QString message = line.mid(line.indexOf(" - ", fileStart) + 3);
        lines.append(fileName == "AppDelegate.cpp" ? level + " " + message
                                                   : "(" + fileName + ") " + message);
    }
    return lines;
}

QStringList delegateLinesSince(qint64 position)
{
    QStringList lines = logSince(position);
    lines.removeIf([](const QString &line) { return line.startsWith('('); });
    return lines;
}

// A loopback address on which nothing listens: a network that refuses every connection.
QUrl refusingAddress()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return QUrl();
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

Endpoints serverAt(const QUrl &server)
{
    Endpoints endpoints;
    endpoints.serverURL = server;
    return endpoints;
}

// Waits without turning the event loop, as after the application's last turn: only what was
// already set in motion can happen.
bool becomesTrueWithoutEventLoop(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString link(int n)
{
    return QStringLiteral("https://v.test/") + QString::number(n);
}

QString forLink(int n, const QString &command)
{
    return QStringLiteral("if-arg ") + link(n) + QLatin1Char(' ') + command;
}

// Metadata lookups answer at once; downloads run until stopped.
QStringList lookups()
{
    return { QStringLiteral("if-arg --no-download out {\"title\":\"Clip\"}"),
        QStringLiteral("if-arg --no-download exit 0") };
}

QStringList fakeChildren()
{
    QStringList found;
    for (const ProcessTable::Process &process : ProcessTable::childrenOf(::getpid())) {
        // A child is the fake itself, or the supervisor that runs it (the program is among its
        // arguments).
        const bool fake = std::any_of(process.arguments.cbegin(), process.arguments.cend(),
            [](const QString &argument) { return argument.endsWith("fake_ytdlp"); });
        if (fake)
            found.append(QString::number(process.pid));
    }
    return found;
}

// A delegate with its own gate and ping; both talk to `server` (none: no server configured).
struct DelegateScene
{
    explicit DelegateScene(const QUrl &server = QUrl())
        : gate(serverAt(server), &network, version, 2s)
        , pingSettings(settingsFolder.filePath("Zelp.conf"), QSettings::IniFormat)
        , ping(serverAt(server), &network, version, pingSettings, 2s)
        , delegate(gate, ping)
    {
    }

    QNetworkAccessManager network;
    FixedVersionProvider version { QStringLiteral("1.4.0") };
    VersionGateManager gate;
    QTemporaryDir settingsFolder;
    QSettings pingSettings;
    PingService ping;
    AppDelegate delegate;
};

// The delegate's published values and how often each change signal came.
struct Published
{
    explicit Published(AppDelegate &d)
        : ready(&d, &AppDelegate::binaryReadyChanged)
        , error(&d, &AppDelegate::binaryErrorChanged)
        , url(&d, &AppDelegate::requiredUpdateURLChanged)
        , finished(&d, &AppDelegate::launchCheckFinished)
    {
    }
    QSignalSpy ready;
    QSignalSpy error;
    QSignalSpy url;
    QSignalSpy finished;
};

} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManagerHarness> m_h;

    // Launches the application the way the window does: launching ends, the window hands the
    // services over; then waits for the launch check's end.
    static bool launch(DelegateScene &scene, ToolFixture &tools, Published &published)
    {
        scene.delegate.applicationDidFinishLaunching();
        scene.delegate.handOver(tools.updater.get(), nullptr);
        return published.finished.count() > 0 || published.finished.wait(10000);
    }

    // yt-dlp, ffmpeg and Deno in the application folder, as after an earlier launch.
    static bool installAll(ToolFixture &tools)
    {
        return ToolFixture::writeFile(tools.updater->binaryPath(), ToolFixture::script("exit 0"))
            && ToolFixture::writeFile(tools.updater->ffmpegPath(), ToolFixture::script("exit 0"))
            && ToolFixture::writeFile(tools.updater->denoPath(), ToolFixture::script("exit 0"));
    }

private slots:
    void initTestCase()
    {
        // The logger finds its folder once; make it before any scene moves the data folders.
        QVERIFY(QFileInfo(Logger::shared().logFilePath()).dir().exists());
    }

    void cleanup()
    {
        if (m_h)
            QVERIFY(m_h->drain());
        m_h.reset();
    }

    // Launch check: yt-dlp found or installed, ffmpeg and Deno found. One line, nothing else.
    void toolsReady_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("all in the application folder") << "application";
        QTest::newRow("ffmpeg and Deno in system folders") << "system";
        QTest::newRow("yt-dlp installed from the release") << "install";
    }
    void toolsReady()
    {
        QFETCH(QString, scene);
        ToolFixture tools;
        if (scene == "application") {
            QVERIFY(installAll(tools));
        } else {
            const QString system = tools.root.filePath("system/bin/");
            QVERIFY(ToolFixture::writeFile(system + "ffmpeg", ToolFixture::script("exit 0")));
            QVERIFY(ToolFixture::writeFile(system + "deno", ToolFixture::script("exit 0")));
            tools.options.ffmpegSystemPaths
                = { tools.root.filePath("none/ffmpeg"), system + "ffmpeg" };
            tools.options.denoSystemPaths = { system + "deno" };
            tools.makeUpdater();
            if (scene == "system") {
                QVERIFY(ToolFixture::writeFile(
                    tools.updater->binaryPath(), ToolFixture::script("exit 0")));
            } else {
                const QByteArray debian = fileBytes("/usr/bin/yt-dlp");
                if (debian.isEmpty())
                    QSKIP("Debian's yt-dlp is not installed");
                serveRelease(tools, debian);
            }
        }
        DelegateScene d;
        Published published(d.delegate);
        const qint64 offset = logPosition();

        QVERIFY(launch(d, tools, published));
        const QString path = tools.updater->binaryPath();
        QCOMPARE(
            delegateLinesSince(offset), QStringList { "INFO yt-dlp binary verified at: " + path });
        QVERIFY(d.delegate.binaryReady());
        QVERIFY(!d.delegate.binaryError());
        QCOMPARE(published.ready.count(), 1);
        QCOMPARE(published.error.count(), 0);
        QCOMPARE(published.finished.count(), 1);
        if (scene == "application") {
            // Nobody else had anything to say either.
            QCOMPARE(logSince(offset).size(), 1);
            QCOMPARE(tools.server.requests().size(), 0);
        } else if (scene == "install") {
            QCOMPARE(fileBytes(path), fileBytes("/usr/bin/yt-dlp"));
            QCOMPARE(tools.server.requestCount(sumsRoute), 1);
        }
    }

    // Launch check: yt-dlp cannot be installed. Its text is published and logged; ffmpeg and
    // Deno, which would both have to be downloaded, are not even tried.
    void firstInstallationFails_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("text");
        QTest::newRow("release API answers 404")
            << true
            << "Failed to download yt-dlp: Failed to fetch release info: HTTP error 404: Not Found"
                + tail;
        QTest::newRow("no network")
            << false
            << "Failed to download yt-dlp: Failed to fetch release info: Network error: "
               "Connection refused"
                + tail;
    }
    void firstInstallationFails()
    {
        QFETCH(bool, network);
        QFETCH(QString, text);
        ToolFixture tools;
        if (!network) {
            const QUrl nowhere = refusingAddress();
            QVERIFY(nowhere.isValid());
            tools.client = std::make_unique<GitHubAPIClient>(&tools.network,
                GitHubAPIClient::latestReleaseEndpoint(nowhere), Platform::Linux, "x86_64");
            tools.makeUpdater();
        }
        DelegateScene d;
        Published published(d.delegate);
        const qint64 offset = logPosition();

        QVERIFY(launch(d, tools, published));
        QCOMPARE(d.delegate.binaryError().value_or("(none)"), text);
        QCOMPARE(d.delegate.property("binaryError").toString(), text);
        QVERIFY(!d.delegate.binaryReady());
        QCOMPARE(published.error.count(), 1);
        QCOMPARE(published.ready.count(), 0);
        QCOMPARE(logSince(offset),
            QStringList { "ERROR Failed to ensure yt-dlp binary exists: " + text });
        QStringList paths;
        for (const LoopbackHttpServer::Request &request : tools.server.requests())
            paths.append(request.path);
        QCOMPARE(paths, network ? QStringList { releasePath } : QStringList());
        QVERIFY(!QFileInfo::exists(tools.updater->ffmpegPath()));
        QVERIFY(!QFileInfo::exists(tools.updater->denoPath()));
    }

    // Launch check: ffmpeg or Deno cannot be had. Each failure is one warning; yt-dlp stays ready.
    void companionToolFails_data()
    {
        QTest::addColumn<bool>("ffmpegFails");
        QTest::addColumn<bool>("denoFails");
        QTest::newRow("ffmpeg fails, Deno found") << true << false;
        QTest::newRow("ffmpeg found, Deno fails") << false << true;
        QTest::newRow("both fail") << true << true;
    }
    void companionToolFails()
    {
        QFETCH(bool, ffmpegFails);
        QFETCH(bool, denoFails);
        ToolFixture tools;
        const QString system = tools.root.filePath("system/bin/");
        // What fails has no copy anywhere, and its download is not served (404).
        if (!ffmpegFails) {
            QVERIFY(ToolFixture::writeFile(system + "ffmpeg", ToolFixture::script("exit 0")));
            tools.options.ffmpegSystemPaths = { system + "ffmpeg" };
        }
        if (!denoFails) {
            QVERIFY(ToolFixture::writeFile(system + "deno", ToolFixture::script("exit 0")));
            tools.options.denoSystemPaths = { system + "deno" };
        }
        tools.makeUpdater();
        QVERIFY(ToolFixture::writeFile(tools.updater->binaryPath(), ToolFixture::script("exit 0")));
        DelegateScene d;
        Published published(d.delegate);
        const qint64 offset = logPosition();

        QVERIFY(launch(d, tools, published));
        QStringList expected { "INFO yt-dlp binary verified at: " + tools.updater->binaryPath() };
        if (ffmpegFails) {
            expected << "WARNING ffmpeg not available: Failed to download yt-dlp: Failed to "
                        "download ffmpeg"
                    + tail + ". Some downloads may fail to merge.";
        }
        if (denoFails) {
            expected << "WARNING Deno not available: Failed to download yt-dlp: Could not find "
                        "Deno binary for x86_64-unknown-linux-gnu"
                    + tail + ". Some YouTube formats may be missing.";
        }
        QCOMPARE(delegateLinesSince(offset), expected);
        QVERIFY(d.delegate.binaryReady());
        QVERIFY(!d.delegate.binaryError());
        // Each tool was tried whatever happened to the other, ffmpeg first.
        if (!denoFails)
            QVERIFY(logSince(offset).contains(
                "(BinaryUpdater.cpp) Using system Deno at: " + system + "deno"));
        QCOMPARE(tools.server.requestCount(denoRelease), denoFails ? 1 : 0);
        QCOMPARE(tools.server.requestCount(
                     "/ffmpeg-builds/latest/ffmpeg-master-latest-linux64-gpl.tar.xz"),
            ffmpegFails ? 1 : 0);
        if (ffmpegFails && denoFails)
            QVERIFY(tools.server.requests().first().path.startsWith("/ffmpeg-builds/"));
    }

    // A delegate that never received a BinaryUpdater checks nothing and publishes nothing.
    void noBinaryUpdater()
    {
        DelegateScene d;
        Published published(d.delegate);
        ManagerHarness harness;
        // The hand-over of a manager alone does not make the check find an updater.
        d.delegate.handOver(nullptr, &harness.manager());
        const qint64 offset = logPosition();

        TaskRunner::run(d.delegate.ensureBinaryOnLaunch());
        QCOMPARE(logSince(offset),
            QStringList { "WARNING BinaryUpdater not configured in AppDelegate" });
        QVERIFY(!d.delegate.binaryReady());
        QVERIFY(!d.delegate.binaryError());
        QVERIFY(!d.delegate.requiredUpdateURL());
        QCOMPARE(published.ready.count() + published.error.count() + published.url.count(), 0);
    }

    // The launch check waits for the hand-over, whichever of the two comes first, starts on a
    // later turn than either call, and runs once per launch.
    void launchCheckAfterHandOver_data()
    {
        QTest::addColumn<bool>("launchingFirst");
        QTest::newRow("launching finishes first") << true;
        QTest::newRow("hand-over comes first") << false;
    }
    void launchCheckAfterHandOver()
    {
        QFETCH(bool, launchingFirst);
        ToolFixture tools;
        QVERIFY(installAll(tools));
        m_h = std::make_unique<ManagerHarness>();
        DelegateScene d;
        Published published(d.delegate);
        const qint64 offset = logPosition();

        if (launchingFirst)
            d.delegate.applicationDidFinishLaunching();
        else
            d.delegate.handOver(tools.updater.get(), &m_h->manager());
        QTest::qWait(100);
        QCOMPARE(published.finished.count(), 0);
        QCOMPARE(delegateLinesSince(offset), QStringList());
        QVERIFY(!d.delegate.binaryReady());

        if (launchingFirst)
            d.delegate.handOver(tools.updater.get(), &m_h->manager());
        else
            d.delegate.applicationDidFinishLaunching();
        QCOMPARE(published.finished.count(), 0);
        QVERIFY(!d.delegate.binaryReady());
        QVERIFY(published.finished.wait(5000));
        QVERIFY(d.delegate.binaryReady());
        QCOMPARE(d.delegate.binaryUpdater(), tools.updater.get());
        QCOMPARE(d.delegate.downloadManager(), &m_h->manager());

        // A window that appears again hands the same services over; launching is not repeated
        // by the platform, but neither would start a second check.
        d.delegate.handOver(tools.updater.get(), &m_h->manager());
        d.delegate.applicationDidFinishLaunching();
        QTest::qWait(100);
        QCOMPARE(published.finished.count(), 1);
        QCOMPARE(published.ready.count(), 1);
        QCOMPARE(delegateLinesSince(offset),
            QStringList { "INFO yt-dlp binary verified at: " + tools.updater->binaryPath() });
    }

    // The three launch tasks run side by side: the ping and the version gate reach the server
    // and publish while the launch check still waits for the release API.
    void launchTasksRunSideBySide()
    {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.routeBody("/api/ping", "{}", 200, "application/json");
        server.routeBody("/api/version",
            "{\"latest\":\"3.0.0\",\"minimum\":\"2.0.0\",\"updateUrl\":\"https://example.com/"
            "download\"}",
            200, "application/json");
        ToolFixture tools;
        tools.server.route(releasePath, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response hanging;
            hanging.hang = true;
            return hanging;
        });
        tools.client->setTimeout(2000ms);
        DelegateScene d(server.url());
        Published published(d.delegate);

        d.delegate.applicationDidFinishLaunching();
        d.delegate.handOver(tools.updater.get(), nullptr);
        QTRY_COMPARE(d.delegate.requiredUpdateURL().value_or(QUrl("none:")),
            QUrl("https://example.com/download"));
        QCOMPARE(
            d.delegate.property("requiredUpdateURL").toUrl(), QUrl("https://example.com/download"));
        QCOMPARE(published.url.count(), 1);
        QTRY_COMPARE(server.requestCount("/api/ping"), 1);
        for (const LoopbackHttpServer::Request &request : server.requests()) {
            if (request.path == "/api/ping")
                QCOMPARE(QJsonDocument::fromJson(request.body)["event"].toString(), "install");
        }
        QTRY_COMPARE(tools.server.requestCount(releasePath), 1);
        QCOMPARE(published.finished.count(), 0);

        // The release API gives up; the check ends with its failure.
        QVERIFY(published.finished.wait(5000));
        QVERIFY(d.delegate.binaryError().has_value());
        QCOMPARE(server.requestCount("/api/version"), 1);
        QCOMPARE(published.url.count(), 1);
    }

    // The window (and with it the delegate) can go while the launch check still waits for the
    // release API; the check's later end must not reach the delegate (the sanitizer run sees it).
    void delegateGoneBeforeTheLaunchCheckEnds()
    {
        ToolFixture tools;
        tools.server.route(releasePath, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response hanging;
            hanging.hang = true;
            return hanging;
        });
        tools.client->setTimeout(300ms);
        auto d = std::make_unique<DelegateScene>();
        d->delegate.applicationDidFinishLaunching();
        d->delegate.handOver(tools.updater.get(), nullptr);
        QTRY_COMPARE(tools.server.requestCount(releasePath), 1);
        QSignalSpy replies(&tools.network, &QNetworkAccessManager::finished);
        const qint64 offset = logPosition();
        d.reset();

        // The updater's own request still ends (it times out), and nobody publishes it.
        QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 5000);
        QTest::qWait(100);
        QCOMPARE(delegateLinesSince(offset), QStringList());
    }

    // A version gate without an address leaves the update address none.
    void versionGateWithoutAddress_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: no server configured
        QTest::addColumn<int>("status");
        QTest::newRow("version still supported") << QByteArray(
            "{\"latest\":\"3.0.0\",\"minimum\":\"1.4.0\",\"updateUrl\":\"https://"
            "example.com/download\"}") << 200;
        QTest::newRow("server error") << QByteArray("{}") << 500;
        QTest::newRow("no server configured") << QByteArray() << 0;
    }
    void versionGateWithoutAddress()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        if (!answer.isEmpty())
            server.routeBody("/api/version", answer, status, "application/json");
        DelegateScene d(answer.isEmpty() ? QUrl() : server.url());
        Published published(d.delegate);

        d.delegate.applicationDidFinishLaunching();
        if (!answer.isEmpty()) {
            QTRY_VERIFY(server.requestCount("/api/version") == 1);
            QTRY_VERIFY(server.requestCount("/api/ping") == 1);
            // The gate's exchange and the ping's have ended (each deletes itself then).
            QTRY_COMPARE(d.network.findChildren<BoundedExchange *>().size(), 0);
        }
        QTest::qWait(50);
        QVERIFY(!d.delegate.requiredUpdateURL());
        QCOMPARE(published.url.count(), 0);
        QCOMPARE(server.requests().size(), answer.isEmpty() ? 0 : 2);
    }

    // Termination with two running downloads: one line, then both jobs are cancelled and their
    // children, the grandchild in one child's group included, do not outlive the application.
    void terminationStopsRunningDownloads_data()
    {
        QTest::addColumn<bool>("loopRunsOn");
        QTest::newRow("event loop runs on for the stop grace") << true;
        QTest::newRow("services destroyed at once, as at exit") << false;
    }
    void terminationStopsRunningDownloads()
    {
        QFETCH(bool, loopRunsOn);
        m_h = std::make_unique<ManagerHarness>();
        ManagerHarness &h = *m_h;
        h.executor().setStopGracePeriod(300ms);
        h.fake().setScript(lookups()
            << forLink(1, "pid " + h.path("child-1.pid")) << forLink(1, "sleep 30000")
            << forLink(2, "grandchild " + h.path("grandchild.pid"))
            << forLink(2, "pid " + h.path("child-2.pid")) << forLink(2, "sleep 30000"));
        const QList<QUuid> ids { h.submit(link(1)), h.submit(link(2)) };
        QTRY_VERIFY(ProcessTable::readPid(h.path("child-1.pid")) > 0
            && ProcessTable::readPid(h.path("child-2.pid")) > 0);
        const qint64 child1 = ProcessTable::readPid(h.path("child-1.pid"));
        const qint64 child2 = ProcessTable::readPid(h.path("child-2.pid"));
        const qint64 grandchild = ProcessTable::readPid(h.path("grandchild.pid"));
        QVERIFY(ProcessTable::isAlive(grandchild));
        QCOMPARE(h.manager().activeDownloads().size(), 2);
        DelegateScene d;
        d.delegate.handOver(nullptr, &h.manager());
        const qint64 offset = logPosition();

        d.delegate.applicationWillTerminate(2s);
        QCOMPARE(h.manager().activeDownloads().size(), 0);
        QCOMPARE(delegateLinesSince(offset),
            QStringList { "INFO App terminating - cancelling 2 active download(s)" });
        // Both children were told to stop before the call returned: they end even if the
        // application never turns its event loop again.
        QVERIFY(becomesTrueWithoutEventLoop(
            [&] { return !ProcessTable::isAlive(child1) && !ProcessTable::isAlive(child2); },
            3000));

        if (loopRunsOn) {
            QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(grandchild), 3000);
            QTRY_COMPARE(fakeChildren(), QStringList());
            QVERIFY(h.waitUntilDelivered());
            for (const QUuid &id : ids) {
                QCOMPARE(h.steps(id).last(), "cancelled");
                QCOMPARE(h.steps(id).count("cancelled"), 1);
            }
        } else {
            m_h.reset();
            QVERIFY(becomesTrueWithoutEventLoop(
                [&] { return !ProcessTable::isAlive(grandchild) && fakeChildren().isEmpty(); },
                3000));
        }
        QCOMPARE(delegateLinesSince(offset).size(), 1);
    }

    // Nothing running: termination says nothing.
    void terminationWithNothingRunning_data()
    {
        QTest::addColumn<bool>("withManager");
        QTest::newRow("no manager handed over") << false;
        QTest::newRow("idle manager") << true;
    }
    void terminationWithNothingRunning()
    {
        QFETCH(bool, withManager);
        DelegateScene d;
        if (withManager) {
            m_h = std::make_unique<ManagerHarness>();
            d.delegate.handOver(nullptr, &m_h->manager());
        }
        const qint64 offset = logPosition();
        d.delegate.applicationWillTerminate(1s);
        QCOMPARE(logSince(offset), QStringList());
    }

    // Termination returns only once the stopped runs have removed what they began (a file that
    // was there before stays), and a waiting job never takes a freed place.
    void terminationClearsUpAndStartsNothing()
    {
        m_h = std::make_unique<ManagerHarness>();
        ManagerHarness &h = *m_h;
        h.executor().setStopGracePeriod(300ms);
        const QString before = h.downloads() + "/clip-1.f1.mp4.part";
        QVERIFY(ToolFixture::writeFile(before, "kept"));
        QStringList script = lookups();
        for (int n = 1; n <= 4; ++n) {
            const QString name = QStringLiteral("clip-%1").arg(n);
            script << forLink(n, "file " + name + ".f2.mp4.part")
                   << forLink(n, "file " + name + ".f2.mp4.ytdl")
                   << forLink(n, QStringLiteral("pid ") + h.path(name + ".pid"))
                   << forLink(n, "sleep 30000");
        }
        h.fake().setScript(script);
        for (int n = 1; n <= 4; ++n)
            h.submit(link(n));
        QTRY_VERIFY(ProcessTable::readPid(h.path("clip-1.pid")) > 0
            && ProcessTable::readPid(h.path("clip-2.pid")) > 0
            && ProcessTable::readPid(h.path("clip-3.pid")) > 0);
        const QStringList runs = TestSupport::runFolders(h.downloads());
        QCOMPARE(runs.size(), 3);
        QTRY_VERIFY(std::any_of(runs.cbegin(), runs.cend(), [&h](const QString &run) {
            return QFile::exists(h.downloads() + "/" + run + "/clip-3.f2.mp4.part");
        }));
        DelegateScene d;
        d.delegate.handOver(nullptr, &h.manager());

        d.delegate.applicationWillTerminate(5s);
        QVERIFY(!h.manager().hasStoppingRuns());
        QCOMPARE(
            QDir(h.downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "clip-1.f1.mp4.part" });
        QCOMPARE(h.manager().queuedDownloads().size(), 1);
        QTest::qWait(200);
        QCOMPARE(h.manager().activeDownloads().size(), 0);
        QVERIFY(!QFile::exists(h.path("clip-4.pid")));
        QCOMPARE(fakeChildren(), QStringList());
    }

    // Only running jobs are cancelled at termination; a waiting job is left as it is.
    void terminationLeavesWaitingJobs()
    {
        m_h = std::make_unique<ManagerHarness>();
        ManagerHarness &h = *m_h;
        h.executor().setStopGracePeriod(300ms);
        QStringList script = lookups();
        for (int n = 1; n <= 4; ++n) {
            script << forLink(
                n, QStringLiteral("pid ") + h.path(QStringLiteral("child-%1.pid").arg(n)))
                   << forLink(n, "sleep 30000");
        }
        h.fake().setScript(script);
        QList<QUuid> ids;
        for (int n = 1; n <= 4; ++n)
            ids << h.submit(link(n));
        QTRY_VERIFY(ProcessTable::readPid(h.path("child-1.pid")) > 0
            && ProcessTable::readPid(h.path("child-2.pid")) > 0
            && ProcessTable::readPid(h.path("child-3.pid")) > 0);
        QCOMPARE(h.manager().queuedDownloads().size(), 1);
        DelegateScene d;
        d.delegate.handOver(nullptr, &h.manager());
        const qint64 offset = logPosition();

        d.delegate.applicationWillTerminate(2s);
        QCOMPARE(delegateLinesSince(offset),
            QStringList { "INFO App terminating - cancelling 3 active download(s)" });
        QCOMPARE(h.manager().activeDownloads().size(), 0);
        QCOMPARE(h.manager().queuedDownloads().size(), 1);
        QCOMPARE(h.manager().queuedDownloads().first().id, ids[3]);
        QVERIFY(h.waitUntilDelivered());
        for (int n = 0; n < 3; ++n)
            QCOMPARE(h.steps(ids[n]).last(), "cancelled");
        QVERIFY(!h.steps(ids[3]).contains("cancelled"));
    }
};

QTEST_GUILESS_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
