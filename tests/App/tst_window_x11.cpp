// End to end, as a person uses it: the real zelp on an X server (Xvfb), a fresh home folder,
// Debian's yt-dlp at the application's yt-dlp path, every address on a loopback server, driven
// only by X input (xdotool). Checked from outside: the files, the history file, the log and the
// process table. A screenshot of each step goes to the build folder.

#include "BusinessLogic/ToolLocator.h"
#include "DashClip.h"
#include "LoopbackHttpServer.h"
#include "Models/DownloadJob.h"
#include "ProcessTable.h"
#include "Services/DownloadHistoryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kYtdlp = QStringLiteral("/usr/bin/yt-dlp");
const QString kFfmpeg = QStringLiteral("/usr/bin/ffmpeg");

// Runs xdotool with the arguments; its standard output, or none when it failed.
std::optional<QString> xdotool(const QStringList &arguments, int timeoutMs = 15000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Every process whose command line mentions the text (the home folder of the run).
QList<ProcessTable::Process> processesMentioning(const QString &text)
{
    QList<ProcessTable::Process> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString commandLine = QString::fromLocal8Bit(file.readAll()).replace(QChar(0), ' ');
        if (commandLine.contains(text) && ProcessTable::isAlive(pid)) {
            ProcessTable::Process process;
            process.pid = pid;
            process.arguments = commandLine.split(' ', Qt::SkipEmptyParts);
            found.append(process);
        }
    }
    return found;
}

// What a screen reader finds in the job list over the accessibility bus: the names of its
// cards, and the card or button that has the keyboard focus (its role and name), if any. Run
// with Debian's python3 and its pyatspi.
const char *const kScreenReader = R"(
import sys, time, pyatspi
LIST = sys.argv[1] if len(sys.argv) > 1 else 'Downloads list'
desk = pyatspi.Registry.getDesktop(0)
app = None
for _ in range(40):
    for i in range(desk.childCount):
        a = desk.getChildAtIndex(i)
        if a is not None and a.name and 'zelp' in a.name.lower():
            app = a
    if app:
        break
    time.sleep(0.25)
if app is None:
    sys.exit(1)
def walk(acc, inside):
    if inside and acc.getState().contains(pyatspi.STATE_FOCUSED):
        print('focus\t' + acc.getRoleName() + '\t' + (acc.name or ''))
    jobs = acc.getRoleName() == 'list' and acc.name == LIST
    if jobs:
        for i in range(acc.childCount):
            card = acc.getChildAtIndex(i)
            print('card\t' + (card.name or ''))
            for j in range(card.childCount):
                button = card.getChildAtIndex(j)
                e = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print('button\t%d\t%s\t%d\t%d' % (i, button.name or '',
                                                   e.x + e.width // 2, e.y + e.height // 2))
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), inside or jobs)
walk(app, False)
)";

// A screen reader's ears: every element that comes on screen, with its role and name, one a line,
// as it happens; "ready" once it listens.
const char *const kShowingListener = R"(
import signal, sys, pyatspi
def on_event(event):
    if not event.detail1:
        return
    try:
        print('showing\t' + event.source.getRoleName() + '\t' + (event.source.name or ''), flush=True)
    except Exception:
        pass
pyatspi.Registry.registerEventListener(on_event, 'object:state-changed:showing')
signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
print('ready', flush=True)
pyatspi.Registry.start()
)";

// The role and name of each of the application's elements that have the keyboard focus (the
// focused control and the elements that hold it), one a line.
const char *const kFocused = R"(
import sys, pyatspi
desk = pyatspi.Registry.getDesktop(0)
def walk(acc):
    if acc is None:
        return
    if acc.getState().contains(pyatspi.STATE_FOCUSED):
        print(acc.getRoleName() + '\t' + (acc.name or ''))
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i))
for i in range(desk.childCount):
    a = desk.getChildAtIndex(i)
    if a is not None and a.name and 'zelp' in a.name.lower():
        walk(a)
)";

QStringList focusedElements()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), kFocused });
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

struct ScreenReading
{
    QString focusRole; // the focused card's or button's; empty when none has the focus
    QString focusName;
    QStringList cards;
    // Where each card's buttons stand on the screen (their centres), by card and name.
    QHash<QPair<int, QString>, QPoint> buttons;
};

// The cards of the list with that accessible name.
std::optional<ScreenReading> readScreen(const QString &list = QStringLiteral("Downloads list"))
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), kScreenReader, list });
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return std::nullopt;
    ScreenReading reading;
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    for (const QString &line : lines) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 3 && fields.at(0) == QLatin1String("focus")) {
            reading.focusRole = fields.at(1);
            reading.focusName = fields.at(2);
        } else if (fields.size() == 2 && fields.at(0) == QLatin1String("card")) {
            reading.cards << fields.at(1);
        } else if (fields.size() == 5 && fields.at(0) == QLatin1String("button")) {
            reading.buttons.insert(qMakePair(fields.at(1).toInt(), fields.at(2)),
                QPoint(fields.at(3).toInt(), fields.at(4).toInt()));
        }
    }
    return reading;
}

} // namespace

class WindowEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
    QString m_downloads;
    QString m_shots;
    int m_shot = 0;

    QString path(const QString &relative) const { return m_home.filePath(relative); }

    void screenshot(const QString &step)
    {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(m_shots)
                                 .arg(++m_shot, 2, 10, QLatin1Char('0'))
                                 .arg(step);
        if (!shot.save(file))
            qWarning("could not save %s", qPrintable(file));
    }

    QString clipURL(const QString &name) const
    {
        return m_server.url("/media/" + name + ".mpd").toString();
    }

    // The ids of the application's visible windows whose title matches the pattern (xdotool
    // reads the plain title, without the application's name that Qt adds for the window
    // manager), once there is one.
    QStringList windowsTitled(const QString &pattern, int timeoutMs = 20000)
    {
        QStringList ids;
        waitFor(
            [&] {
                const std::optional<QString> found
                    = xdotool({ "search", "--onlyvisible", "--name", pattern });
                ids = found ? found->split('\n', Qt::SkipEmptyParts) : QStringList();
                return !ids.isEmpty();
            },
            timeoutMs);
        return ids;
    }

    // The application's visible windows.
    QStringList windows()
    {
        const std::optional<QString> found
            = xdotool({ "search", "--onlyvisible", "--classname", "^zelp$" });
        return found ? found->split('\n', Qt::SkipEmptyParts) : QStringList();
    }

    // Gives the window the keyboard as a window manager would. The focus first goes to the root
    // window, so the application sees it arrive even where the window already had it at the X
    // level (after a dialog closed, with no window manager to tell it).
    bool focus(const QString &windowId)
    {
        const std::optional<QString> root = xdotool({ "search", "--maxdepth", "0", "--name", "" });
        if (root && !root->isEmpty())
            xdotool({ "windowfocus", "--sync", root->section('\n', 0, 0) });
        return xdotool({ "windowfocus", "--sync", windowId }).has_value()
            && waitFor([&] { return xdotool({ "getwindowfocus" }) == windowId; }, 5000);
    }

    int historyRecords(QStringList *titles = nullptr)
    {
        const QString file = path(".local/share/Zelp/history.sqlite");
        if (!QFile::exists(file))
            return 0;
        int count = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
            db.setDatabaseName(file);
            db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000");
            if (db.open()) {
                QSqlQuery query(db);
                // The table is the history store's; whatever its name, it has the records.
                const QStringList tables = db.tables();
                for (const QString &table : tables) {
                    if (query.exec("SELECT title, status FROM " + table)) {
                        while (query.next()) {
                            ++count;
                            if (titles)
                                titles->append(
                                    query.value(0).toString() + " " + query.value(1).toString());
                        }
                    }
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("outside");
        return count;
    }

    static bool screenReaderAvailable()
    {
        return QFileInfo(QStringLiteral("/usr/libexec/at-spi-bus-launcher")).isExecutable()
            && QProcess::execute(QStringLiteral("/usr/bin/python3"),
                   { QStringLiteral("-c"), QStringLiteral("import pyatspi") })
            == 0;
    }

    static void startAccessibilityBus(QProcess &bus)
    {
        bus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
            { QStringLiteral("--launch-immediately") });
        QVERIFY(bus.waitForStarted());
    }

    static void stop(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    static void kill(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The one main window, given the keyboard focus; empty when there is none or it does not
    // take the focus.
    QString focusMainWindow()
    {
        const QStringList mains = windowsTitled(QStringLiteral("^Downloads$"));
        if (mains.size() != 1 || !focus(mains.first()))
            return QString();
        QTest::qWait(300);
        return mains.first();
    }

    // Videos under /slow/ whose segments are held back: each stays running until cancelled.
    bool slowClips(const QStringList &names)
    {
        const QString media = path("media");
        if (!DashClip::copyManifest(media, "clip", names))
            return false;
        m_server.routePrefix("/slow/", [media](const LoopbackHttpServer::Request &request) {
            LoopbackHttpServer::Response response;
            const QString name = request.path.mid(QStringLiteral("/slow/").size());
            if (name.endsWith(QLatin1String(".mpd"))) {
                QFile manifest(media + '/' + name);
                if (manifest.open(QIODevice::ReadOnly))
                    response.body = manifest.readAll();
                else
                    response.status = 404;
            } else {
                response.hold = true;
            }
            return response;
        });
        return true;
    }

    // The first run is over (a test before answered the first-run question, or this does).
    void onboarded()
    {
        QSettings settings(path(".config/Zelp/Zelp.conf"), QSettings::IniFormat);
        settings.setValue("com.zelp.hasCompletedOnboarding", true);
        settings.setValue("com.zelp.downloadLocation", m_downloads);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server (the test runs under xvfb-run)");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs xdotool");
        if (!QFileInfo(kYtdlp).isExecutable() || !QFileInfo(kFfmpeg).isExecutable())
            QSKIP("needs Debian's yt-dlp and ffmpeg in /usr/bin");
        if (ToolLocator::firstExisting(ToolLocator::denoCandidates(QString(), m_home.path())))
            QSKIP("a Deno is installed, and Debian's yt-dlp rejects the argument it brings");
        m_shots = QStringLiteral(ZELP_SCREENSHOT_DIR "/window_x11");
        QDir(m_shots).removeRecursively();
        QVERIFY(QDir().mkpath(m_shots));

        const QString media = path("media");
        QVERIFY(QDir().mkpath(media));
        QString error;
        QVERIFY2(DashClip::make(kFfmpeg, media, "clip", 2, &error), qPrintable(error));
        QVERIFY(DashClip::copyManifest(media, "clip", { "first-clip", "second-clip" }));
        QVERIFY(m_server.start());
        m_server.routeFolder("/media/", media);
        // The maker's server: this version may run; the ping is taken.
        m_server.routeBody("/server/api/version",
            R"({"latest":"1.0.0","minimum":"0.1.0","updateUrl":"https://example.org/update"})", 200,
            "application/json");
        m_server.routeBody("/server/api/ping", "{}", 200, "application/json");

        // yt-dlp where the application keeps it, so the launch check finds it and downloads
        // nothing; ffmpeg is the system's.
        QVERIFY(QDir().mkpath(path(".local/share/Zelp")));
        QVERIFY(QFile::copy(kYtdlp, path(".local/share/Zelp/yt-dlp")));
        QVERIFY(QFile::setPermissions(path(".local/share/Zelp/yt-dlp"),
            QFile::permissions(kYtdlp) | QFile::ExeOwner | QFile::ExeUser));
        QVERIFY(QDir().mkpath(path("runtime")));
        ::chmod(QFile::encodeName(path("runtime")).constData(), 0700);
        m_downloads = path("Videos/From Zelp");
        QVERIFY(QDir().mkpath(m_downloads));
    }

    // Starts the application with the run's home folder and every address on the server.
    void start(QProcess &zelp, bool accessibility = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QStringList dropped { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
            "all_proxy", "ALL_PROXY", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP" };
        for (const QString &variable : dropped)
            environment.remove(variable);
        environment.insert("HOME", m_home.path());
        // Where a test puts its stand-in for the desktop's opener (xdg-open).
        environment.insert("PATH", path("bin") + ':' + environment.value("PATH"));
        environment.insert("XDG_DATA_HOME", path(".local/share"));
        environment.insert("XDG_CONFIG_HOME", path(".config"));
        environment.insert("XDG_STATE_HOME", path(".local/state"));
        environment.insert("XDG_CACHE_HOME", path(".cache"));
        environment.insert("XDG_RUNTIME_DIR", path("runtime"));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("ZELP_GITHUB_API_URL", m_server.url("/github").toString());
        environment.insert("ZELP_OEMBED_URL", m_server.url("/oembed").toString());
        environment.insert("ZELP_THUMBNAIL_URL", m_server.url("/thumbnails").toString());
        environment.insert("ZELP_FFMPEG_URL", m_server.url("/ffmpeg/").toString());
        environment.insert("ZELP_SERVER_URL", m_server.url("/server").toString());
        if (accessibility)
            environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        zelp.setProcessEnvironment(environment);
        zelp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zelp.start(QStringLiteral(ZELP_EXECUTABLE), {});
        QVERIFY(zelp.waitForStarted());
    }

    void aPersonDownloadsTwoVideos()
    {
        QProcess zelp;
        start(zelp);
        if (QTest::currentTestFailed())
            return;
        auto stopZelp = qScopeGuard([&] { kill(zelp); });

        // The first-run question comes up over the window: a second window of the application,
        // without a title of its own.
        const QStringList mains = windowsTitled(QStringLiteral("^Downloads$"));
        QVERIFY2(mains.size() == 1, "no window");
        const QString main = mains.first();
        QStringList others;
        QVERIFY(waitFor(
            [&] {
                others = windows();
                others.removeAll(main);
                return others.size() == 1;
            },
            20000));
        const QString question = others.first();
        QTest::qWait(500);
        screenshot("first-run");

        // Return takes "Choose Folder"; the folder dialog takes a typed path.
        QVERIFY(focus(question));
        QVERIFY(xdotool({ "key", "--clearmodifiers", "Return" }));
        const QStringList pickers
            = windowsTitled(QStringLiteral("^Choose a folder for saving downloaded videos$"));
        QVERIFY2(pickers.size() == 1, "no folder dialog");
        QVERIFY(focus(pickers.first()));
        QTest::qWait(300);
        QVERIFY(xdotool({ "type", "--delay", "20", m_downloads }));
        QTest::qWait(300);
        screenshot("folder-dialog");
        QVERIFY(xdotool({ "key", "Return" }));
        QVERIFY(waitFor([&] { return windows() == QStringList { main }; }, 10000));
        QVERIFY(waitFor(
            [&] {
                QFile conf(path(".config/Zelp/Zelp.conf"));
                return conf.open(QIODevice::ReadOnly)
                    && conf.readAll().contains("hasCompletedOnboarding=true");
            },
            10000));

        // New Download, two links, Ctrl+Return.
        QVERIFY(focus(main));
        QTest::qWait(300);
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+n" }));
        QTest::qWait(300);
        QVERIFY(xdotool({ "type", "--delay", "10", clipURL("first-clip") }));
        QVERIFY(xdotool({ "key", "Return" }));
        QVERIFY(xdotool({ "type", "--delay", "10", clipURL("second-clip") }));
        QTest::qWait(300);
        screenshot("links-typed");
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+Return" }));
        QTest::qWait(1500);
        screenshot("downloading");

        // Watched from outside: both files and both records.
        const QStringList files { "first-clip_360p.mp4", "second-clip_360p.mp4" };
        const bool finished = waitFor(
            [&] {
                for (const QString &file : files) {
                    if (QFileInfo(m_downloads + "/" + file).size() <= 0)
                        return false;
                }
                return historyRecords() == 2;
            },
            120000);
        screenshot("finished");
        if (!finished) {
            // What a failed run leaves to look at: the children, the requests, the log.
            for (const ProcessTable::Process &child : ProcessTable::childrenOf(zelp.processId()))
                qWarning("child %lld: %s", child.pid, qPrintable(child.arguments.join(' ')));
            for (const ProcessTable::Process &process : processesMentioning(m_home.path()))
                qWarning("process %lld: %s", process.pid, qPrintable(process.arguments.join(' ')));
            qWarning("requests: %lld", qint64(m_server.requests().size()));
            for (const auto &request : m_server.requests())
                qWarning("  %s", qPrintable(request.path));
            QFile log(path(".local/state/Logs/Zelp/zelp.log"));
            if (log.open(QIODevice::ReadOnly))
                qWarning("%s", log.readAll().right(6000).constData());
        }
        QVERIFY2(finished,
            qPrintable(QDir(m_downloads).entryList(QDir::Files).join(", ")
                + " / records: " + QString::number(historyRecords())));

        // The children of the application while it still runs, to look for afterwards.
        const QList<ProcessTable::Process> children = ProcessTable::childrenOf(zelp.processId());

        QVERIFY(focus(main));
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+2" }));
        QTest::qWait(800);
        screenshot("history");
        QCOMPARE(windowsTitled(QStringLiteral("^History$")), QStringList { main });

        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+q" }));
        QVERIFY(zelp.waitForFinished(20000));
        QCOMPARE(zelp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zelp.exitCode(), 0);

        for (const QString &file : files)
            QVERIFY2(QFileInfo(m_downloads + "/" + file).size() > 0, qPrintable(file));
        QStringList records;
        QCOMPARE(historyRecords(&records), 2);
        records.sort();
        QCOMPARE(records, QStringList({ "first-clip completed", "second-clip completed" }));

        QFile log(path(".local/state/Logs/Zelp/zelp.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        QVERIFY2(lines.contains("yt-dlp binary verified at: " + path(".local/share/Zelp/yt-dlp")),
            qPrintable(lines));
        QVERIFY2(!lines.contains("[ERROR]"), qPrintable(lines));
        QVERIFY2(!lines.contains("ffmpeg not available"), qPrintable(lines));

        // Nothing of the application is left: not its children, nor anything working in its
        // home folder.
        for (const ProcessTable::Process &child : children)
            QVERIFY2(!ProcessTable::isAlive(child.pid), qPrintable(child.arguments.join(' ')));
        QVERIFY(waitFor([&] { return processesMentioning(m_home.path()).isEmpty(); }, 5000));
        // The version gate asked the maker's server (here the loopback one) once.
        QCOMPARE(m_server.requestCount("/server/api/version"), 1);
    }
    // A keyboard user with a screen reader: Tab into the job list, an arrow to the second of two
    // running downloads, Tab to its Cancel button, Space. The card then reads "Cancelled" and the
    // other download runs on. Read over the accessibility bus, as a screen reader reads it.
    void aKeyboardUserCancelsADownload()
    {
        if (!screenReaderAvailable())
            QSKIP("needs at-spi2-core and python3-pyatspi");
        QProcess bus;
        startAccessibilityBus(bus);
        auto stopBus = qScopeGuard([&] { stop(bus); });

        // Two videos whose segments are held back: both stay running until cancelled.
        QVERIFY(slowClips({ "slow-one", "slow-two" }));
        auto unroute = qScopeGuard([&] {
            m_server.releaseHeld();
            m_server.removeRoute("/slow/");
        });
        onboarded();

        QProcess zelp;
        start(zelp, true);
        if (QTest::currentTestFailed())
            return;
        auto stopZelp = qScopeGuard([&] { kill(zelp); });
        const QString main = focusMainWindow();
        QVERIFY2(!main.isEmpty(), "no window to focus");
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+n" }));
        QTest::qWait(300);
        QVERIFY(
            xdotool({ "type", "--delay", "10", m_server.url("/slow/slow-one.mpd").toString() }));
        QVERIFY(xdotool({ "key", "Return" }));
        QVERIFY(
            xdotool({ "type", "--delay", "10", m_server.url("/slow/slow-two.mpd").toString() }));
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+Return" }));
        // Both are running once a segment of each was asked for.
        QVERIFY(waitFor([&] { return m_server.heldPaths().size() >= 2; }, 60000));
        std::optional<ScreenReading> reading;
        QVERIFY(waitFor(
            [&] {
                reading = readScreen();
                return reading && reading->cards.size() == 2;
            },
            20000));
        const auto running = [](const QString &name) {
            return !name.endsWith(QLatin1String(", Cancelled"))
                && !name.endsWith(QLatin1String(", Queued"));
        };
        QVERIFY2(running(reading->cards.at(0)) && running(reading->cards.at(1)),
            qPrintable(reading->cards.join(" | ")));
        screenshot("two-running");

        // Tab until the focus is on a card of the job list.
        bool inList = false;
        for (int tab = 0; tab < 20 && !inList; ++tab) {
            QVERIFY(xdotool({ "key", "--clearmodifiers", "Tab" }));
            QTest::qWait(200);
            reading = readScreen();
            QVERIFY(reading);
            inList = reading->focusRole == QLatin1String("list item");
        }
        QVERIFY2(inList, qPrintable(reading->focusRole + ": " + reading->focusName));
        QCOMPARE(reading->focusName, reading->cards.at(0));

        QVERIFY(xdotool({ "key", "--clearmodifiers", "Down" }));
        QVERIFY(waitFor(
            [&] {
                reading = readScreen();
                return reading && reading->focusName == reading->cards.value(1);
            },
            10000));
        const QString second = reading->cards.at(1);
        QVERIFY(xdotool({ "key", "--clearmodifiers", "Tab" }));
        QVERIFY(waitFor(
            [&] {
                reading = readScreen();
                return reading && reading->focusRole == QLatin1String("push button");
            },
            10000));
        QCOMPARE(reading->focusName, QStringLiteral("Cancel download"));
        screenshot("cancel-focused");
        QVERIFY(xdotool({ "key", "--clearmodifiers", "space" }));

        // The second card now reads "Cancelled"; the first still runs.
        const QString title = second.section(QStringLiteral(", "), 0, 0);
        QVERIFY2(waitFor(
                     [&] {
                         reading = readScreen();
                         return reading && reading->cards.contains(title + ", Cancelled");
                     },
                     20000),
            qPrintable(reading ? reading->cards.join(" | ") : QStringLiteral("no reading")));
        QCOMPARE(reading->cards.size(), 2);
        const QString other = reading->cards.at(0) == title + ", Cancelled" ? reading->cards.at(1)
                                                                            : reading->cards.at(0);
        QVERIFY2(running(other), qPrintable(other));
        // The focus stays on the cancelled card, which has no button left.
        QCOMPARE(reading->focusName, title + ", Cancelled");
        QVERIFY(waitFor([&] { return m_server.heldPaths().size() == 1; }, 20000));
        screenshot("cancelled");

        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+q" }));
        QVERIFY(zelp.waitForFinished(20000));
        QCOMPARE(zelp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zelp.exitCode(), 0);
    }

    // Five links, three running: two quick clicks on the first card's "Cancel download", the
    // pointer resting there. The first click cancels that download; the second, a double-click's
    // second press, does nothing, though the next running card has slid under the pointer by
    // then. Only one download is cancelled, and the others run on.
    void aDoubleClickCancelsOneDownload()
    {
        if (!screenReaderAvailable())
            QSKIP("needs at-spi2-core and python3-pyatspi");
        QProcess bus;
        startAccessibilityBus(bus);
        auto stopBus = qScopeGuard([&] { stop(bus); });
        const QStringList names { "held-1", "held-2", "held-3", "held-4", "held-5" };
        QVERIFY(slowClips(names));
        auto unroute = qScopeGuard([&] {
            m_server.releaseHeld();
            m_server.removeRoute("/slow/");
        });
        onboarded();

        QProcess zelp;
        start(zelp, true);
        if (QTest::currentTestFailed())
            return;
        auto stopZelp = qScopeGuard([&] { kill(zelp); });
        QVERIFY2(!focusMainWindow().isEmpty(), "no window to focus");
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+n" }));
        QTest::qWait(300);
        for (const QString &name : names) {
            QVERIFY(xdotool(
                { "type", "--delay", "5", m_server.url("/slow/" + name + ".mpd").toString() }));
            QVERIFY(xdotool({ "key", "Return" }));
        }
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+Return" }));
        QVERIFY(waitFor([&] { return m_server.heldPaths().size() >= 3; }, 60000));

        const auto ending = [](const QStringList &cards, const QString &end) {
            return int(std::count_if(cards.cbegin(), cards.cend(),
                [&](const QString &card) { return card.endsWith(end); }));
        };
        std::optional<ScreenReading> reading;
        QVERIFY(waitFor(
            [&] {
                reading = readScreen();
                return reading && reading->cards.size() == 5
                    && ending(reading->cards, ", Queued") == 2
                    && reading->buttons.contains(qMakePair(0, QStringLiteral("Cancel download")));
            },
            30000));
        const QString first = reading->cards.at(0).section(QStringLiteral(", "), 0, 0);
        const QPoint cancel
            = reading->buttons.value(qMakePair(0, QStringLiteral("Cancel download")));
        screenshot("three-running");

        QVERIFY(xdotool(
            { "mousemove", "--sync", QString::number(cancel.x()), QString::number(cancel.y()) }));
        QTest::qWait(500);
        QVERIFY(xdotool({ "click", "--repeat", "2", "--delay", "120", "1" }));
        // The cancelled card went to the end; a queued download took its place among the runs.
        QVERIFY2(waitFor(
                     [&] {
                         reading = readScreen();
                         return reading && ending(reading->cards, ", Queued") == 1
                             && m_server.heldPaths().size() >= 3;
                     },
                     30000),
            qPrintable(reading ? reading->cards.join(" | ") : QStringLiteral("no reading")));
        QTest::qWait(1500);
        reading = readScreen();
        QVERIFY(reading);
        screenshot("one-cancelled");
        QCOMPARE(reading->cards.size(), 5);
        QCOMPARE(ending(reading->cards, ", Cancelled"), 1);
        QVERIFY2(
            reading->cards.contains(first + ", Cancelled"), qPrintable(reading->cards.join(" | ")));
        QCOMPARE(ending(reading->cards, ", Queued"), 1);
        // Three runs hold a segment each: the two that ran on and the one that took the cancelled
        // one's place (which, on a slow machine, may still be starting).
        QVERIFY2(waitFor([&] { return m_server.heldPaths().size() == 3; }, 30000),
            qPrintable(QString::number(m_server.heldPaths().size())));

        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+q" }));
        QVERIFY(zelp.waitForFinished(20000));
        QCOMPARE(zelp.exitCode(), 0);
    }

    // ",," and Ctrl+Return, twice: each time the error banner comes on screen as a notification
    // named by its text, which a screen reader announces, and the focus stays in the link field.
    void aScreenReaderHearsTheErrorBanner()
    {
        if (!screenReaderAvailable())
            QSKIP("needs at-spi2-core and python3-pyatspi");
        QProcess bus;
        startAccessibilityBus(bus);
        auto stopBus = qScopeGuard([&] { stop(bus); });
        onboarded();

        QProcess zelp;
        start(zelp, true);
        if (QTest::currentTestFailed())
            return;
        auto stopZelp = qScopeGuard([&] { kill(zelp); });
        QVERIFY2(!focusMainWindow().isEmpty(), "no window to focus");
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+n" }));
        QTest::qWait(300);
        QVERIFY(xdotool({ "type", "--delay", "20", ",," }));
        const QString field = QStringLiteral("text\tVideo URL input");
        QVERIFY2(waitFor([&] { return focusedElements().contains(field); }, 10000),
            qPrintable(focusedElements().join(" | ")));

        QProcess listener;
        listener.start(
            QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), kShowingListener });
        auto stopListener = qScopeGuard([&] { stop(listener); });
        QStringList heard;
        const auto listen = [&] {
            listener.waitForReadyRead(100);
            heard += QString::fromUtf8(listener.readAllStandardOutput())
                         .split('\n', Qt::SkipEmptyParts);
        };
        QVERIFY(waitFor(
            [&] {
                listen();
                return heard.contains("ready");
            },
            20000));
        const QString banner
            = QStringLiteral("showing\tnotification\tError: Please enter a valid URL");
        for (int time = 1; time <= 2; ++time) {
            QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+Return" }));
            QVERIFY2(waitFor(
                         [&] {
                             listen();
                             return heard.count(banner) >= time;
                         },
                         10000),
                qPrintable(heard.join(" | ")));
            screenshot(QStringLiteral("banner-%1").arg(time));
            QTest::qWait(300);
        }
        QVERIFY2(focusedElements().contains(field), qPrintable(focusedElements().join(" | ")));

        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+q" }));
        QVERIFY(zelp.waitForFinished(20000));
        QCOMPARE(zelp.exitCode(), 0);
    }

    // Four finished downloads in the history. A right click on the first card, then three quick
    // clicks on its menu's "Delete", which stands over a card's button: the record is deleted,
    // and the next card, which comes under the pointer, takes none of the later clicks. Then a
    // triple-click on each button of the card now first opens its file, or its folder, once.
    // Watched from outside: the history file and what was handed to the desktop's opener.
    void aTripleClickOnTheHistoryActsOnce()
    {
        if (!screenReaderAvailable())
            QSKIP("needs at-spi2-core and python3-pyatspi");
        QProcess bus;
        startAccessibilityBus(bus);
        auto stopBus = qScopeGuard([&] { stop(bus); });
        onboarded();

        // The opener: each address handed to it, one a line.
        const QString opened = path("opened.log");
        QFile::remove(opened);
        QVERIFY(QDir().mkpath(path("bin")));
        {
            QFile opener(path("bin/xdg-open"));
            QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
            opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
        }
        QVERIFY(QFile::setPermissions(path("bin/xdg-open"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                | QFile::ExeUser));
        auto noOpener = qScopeGuard([&] { QFile::remove(path("bin/xdg-open")); });
        const auto openedLines = [&] {
            QFile log(opened);
            if (!log.open(QIODevice::ReadOnly))
                return QStringList();
            return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        };

        // The history: four records, newest first, each file in a folder of its own.
        const QString history = path(".local/share/Zelp/history.sqlite");
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(history + suffix);
        QHash<QString, QUrl> files;
        {
            DownloadHistoryStore store(history);
            const QDateTime now = QDateTime::currentDateTime();
            for (int i = 1; i <= 4; ++i) {
                const QString title = QStringLiteral("clip-%1").arg(i);
                const QString folder = path("history/" + title);
                QVERIFY(QDir().mkpath(folder));
                QFile file(folder + "/clip.mp4");
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(1000, 'x'));
                file.close();
                files.insert(title, QUrl::fromLocalFile(file.fileName()));
                DownloadJob job;
                job.id = QUuid::createUuid();
                job.url = QStringLiteral("https://example.com/v/") + title;
                job.title = title;
                job.quality = VideoQuality::high1080p;
                job.createdAt = now.addSecs(-60 * i);
                job.completedAt = job.createdAt;
                job.status = DownloadStatus::completed(files.value(title));
                job.outputPath = files.value(title);
                store.save(job);
            }
        }
        QCOMPARE(historyRecords(), 4);

        QProcess zelp;
        start(zelp, true);
        if (QTest::currentTestFailed())
            return;
        auto stopZelp = qScopeGuard([&] { kill(zelp); });
        const QString main = focusMainWindow();
        QVERIFY2(!main.isEmpty(), "no window to focus");
        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+2" }));
        QCOMPARE(windowsTitled(QStringLiteral("^History$")), QStringList { main });

        const QString list = QStringLiteral("Download history list");
        const QString play = QStringLiteral("Play video");
        const QString reveal = QStringLiteral("Reveal in File Manager");
        std::optional<ScreenReading> reading;
        QVERIFY2(waitFor(
                     [&] {
                         reading = readScreen(list);
                         return reading && reading->cards.size() == 4
                             && reading->buttons.contains(qMakePair(1, play));
                     },
                     30000),
            qPrintable(reading
                    ? reading->cards.join(" | ") + " / " + QString::number(reading->buttons.size())
                    : QStringLiteral("no reading")));
        QVERIFY2(
            reading->cards.at(0).startsWith("clip-1, "), qPrintable(reading->cards.join(" | ")));
        const QPoint target = reading->buttons.value(qMakePair(0, play));
        screenshot("history-four");

        // The menu opens with its corner at the pointer, its only item "Delete" along its top:
        // opened a little above and before the first card's Play, "Delete" stands over it. (A
        // pop-up menu is no element of the accessibility tree, which lists windows only.)
        QVERIFY(xdotool({ "mousemove", "--sync", QString::number(target.x() - 20),
            QString::number(target.y() - 10) }));
        QVERIFY(xdotool({ "click", "3" }));
        QVERIFY(waitFor([&] { return windows().size() == 2; }, 10000));
        QTest::qWait(300);
        QVERIFY(xdotool(
            { "mousemove", "--sync", QString::number(target.x()), QString::number(target.y()) }));
        screenshot("history-menu");
        QTest::qWait(300);
        QVERIFY(xdotool({ "click", "--repeat", "3", "--delay", "120", "1" }));
        QVERIFY(waitFor([&] { return historyRecords() == 3; }, 10000));
        QVERIFY(waitFor(
            [&] {
                reading = readScreen(list);
                return reading && reading->cards.size() == 3;
            },
            10000));
        QVERIFY2(
            reading->cards.at(0).startsWith("clip-2, "), qPrintable(reading->cards.join(" | ")));
        // The second card is where the first was, under the pointer.
        QCOMPARE(reading->buttons.value(qMakePair(0, play)), target);
        QTest::qWait(1500);
        screenshot("history-deleted");
        QCOMPARE(openedLines(), QStringList());
        QCOMPARE(historyRecords(), 3);

        // A triple-click on each button of the card now first: one opening each.
        const QList<std::pair<QString, QUrl>> expected {
            { play, files.value("clip-2") },
            { reveal, QUrl::fromLocalFile(path("history/clip-2")) },
        };
        QStringList handed;
        for (const auto &[name, url] : expected) {
            const QPoint at = reading->buttons.value(qMakePair(0, name));
            QVERIFY2(!at.isNull(), qPrintable(name));
            QVERIFY(xdotool({ "mousemove", "--sync", "10", "10" }));
            QVERIFY(xdotool(
                { "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) }));
            QTest::qWait(600);
            QVERIFY(xdotool({ "click", "--repeat", "3", "--delay", "120", "1" }));
            handed << url.toString();
            QVERIFY2(waitFor([&] { return openedLines().size() >= handed.size(); }, 10000),
                qPrintable(openedLines().join(" | ")));
            QTest::qWait(1500);
            QCOMPARE(openedLines(), handed);
        }
        QCOMPARE(historyRecords(), 3);

        QVERIFY(xdotool({ "key", "--clearmodifiers", "ctrl+q" }));
        QVERIFY(zelp.waitForFinished(20000));
        QCOMPARE(zelp.exitCode(), 0);
    }
};

QTEST_MAIN(WindowEndToEndTest)
#include "tst_window_x11.moc"
