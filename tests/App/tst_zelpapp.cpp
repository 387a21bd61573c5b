/*
 * Tests how ZelpApp wires its services and handles the download history at startup. Some tests
 * build ZelpApp in-process and compare its services and view models by address. Others use runZelp
 * to start the real executable offline under a temporary data home, then read back its exit
 * status, its output and the files left in the Zelp folder. Each out-of-process test first
 * prepares that folder with garbage, a folder or a locked database. In-process tests read
 * XDG_DATA_HOME, which one test swaps and later restores.
 */
#include "AppDelegate.h"
#include "BusinessLogic/BinaryUpdater.h"
#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "Services/DownloadHistoryStore.h"
#include "Services/UpdaterManager.h"
#include "ViewModels/DownloadViewModel.h"
#include "ViewModels/FolderPicker.h"
#include "ViewModels/HistoryViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "ZelpApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
// Its chooseFolder always completes with no folder, as a cancelled dialog would, so
// contentAppeared can be called without any dialog.
class CancellingFolderPicker : public FolderPicker
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &) override
    {
        co_return std::nullopt;
    }
};

// The defaults of -1 and CrashExit survive only when the process does not finish within 90 s, so a
// timed-out run fails every NormalExit check.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Gives an empty array when the file cannot be opened, so a missing file never equals non-empty
// expected content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and every byte was written; WriteOnly truncates whatever was
// already there.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// byItself only waits for the exit; askedToQuit polls for the history and then sends SIGTERM.
enum class Ending { byItself, askedToQuit };

// The expected 16 bytes are the 15 header characters plus their terminating NUL. A shorter file,
// or the 4096-byte garbage written by one test, fails the check, so the poll waits until the
// program has written a real database.
bool holdsAnSQLiteHistory(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// Runs the program with its own data and runtime folders, offline (every address of the release
// API and the download hosts is a closed loopback port). A start that fails ends by itself; one
// that succeeds shows its window, makes its history and is then asked to quit (SIGTERM). The
// signal waits for a history SQLite can read, which the program opens only after its quit
// handling is in place: before that, SIGTERM would simply kill it.
Run runZelp(const QString &dataHome, Ending ending)
{
    // Removed when runZelp returns, which is after the process has finished or been given up on.
    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const char *variable :
        { "ZELP_GITHUB_API_URL", "ZELP_FFMPEG_URL", "ZELP_OEMBED_URL", "ZELP_THUMBNAIL_URL" })
        environment.insert(QString::fromLatin1(variable), QStringLiteral("http://127.0.0.1:9/"));
    // Keeps a value inherited from the test's own environment from reaching the program.
    environment.remove(QStringLiteral("ZELP_SERVER_URL"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELP_EXECUTABLE), {});
    Run run;
    if (ending == Ending::askedToQuit) {
        const QString history = dataHome + QStringLiteral("/Zelp/history.sqlite");
        QElapsedTimer clock;
        clock.start();
        // waitForFinished(20) serves as a 20 ms sleep that returns early if the program exits. The
        // loop gives up after 60 s, and a program that has already exited is never signalled.
        while (process.state() != QProcess::NotRunning && !holdsAnSQLiteHistory(history)
            && clock.elapsed() < 60000)
            process.waitForFinished(20);
        if (process.state() != QProcess::NotRunning) {
            // Leaves a short margin between the header appearing and the signal being sent.
            QThread::msleep(300);
            process.terminate();
        }
    }
    // Generous: under the sanitizers on a busy machine, starting and quitting can take a while.
    if (!process.waitForFinished(90000))
        return run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.standardOutput = process.readAllStandardOutput();
    // Qt's offscreen platform notes what it cannot do; only the program's own lines count.
    for (const QByteArray &line : process.readAllStandardError().split('\n')) {
        if (!line.isEmpty() && !line.startsWith("This plugin does not support"))
            run.standardError += line + '\n';
    }
    return run;
}
} // namespace

class ZelpAppTest : public QObject
{
    Q_OBJECT
private slots:
    // Every service that runs yt-dlp must point at the same path under XDG_DATA_HOME.
    void buildsEveryServiceOnceAndSharesThem()
    {
        ZelpApp app;
        const QString expected
            = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Zelp/yt-dlp"));
        QCOMPARE(app.ytdlpPath(), expected);
        QCOMPARE(app.binaryUpdater().binaryPath(), expected);
        QCOMPARE(app.processExecutor().binaryPath(), expected);
        QCOMPARE(app.playlistEnumerator().binaryPath(), expected);
        QCOMPARE(app.historyStore().filePath(), DownloadHistoryStore::defaultFilePath());

        // Nothing of the window exists before its content appears, and the delegate holds nothing.
        QVERIFY(!app.downloadViewModel());
        QVERIFY(!app.settingsViewModel());
        QVERIFY(!app.appDelegate().binaryUpdater());

        // contentAppeared creates the view models and hands the shared services to the delegate;
        // before that call both are null.
        CancellingFolderPicker picker;
        app.contentAppeared(picker);
        DownloadViewModel *downloads = app.downloadViewModel();
        HistoryViewModel *history = app.historyViewModel();
        SettingsViewModel *settings = app.settingsViewModel();
        UpdaterManager *updater = app.updaterManager();
        QVERIFY(downloads && history && settings && updater);
        QCOMPARE(app.appDelegate().binaryUpdater(), &app.binaryUpdater());
        QCOMPARE(app.appDelegate().downloadManager(), &app.downloadManager());

        // A second appearance (a window opened again) gets the same objects.
        app.contentAppeared(picker);
        QCOMPARE(app.downloadViewModel(), downloads);
        QCOMPARE(app.historyViewModel(), history);
        QCOMPARE(app.settingsViewModel(), settings);
        QCOMPARE(app.updaterManager(), updater);
    }

    // 4096 bytes with no SQLite header must be renamed to history.sqlite.damaged-<suffix>, and the
    // program must still start and quit cleanly.
    void damagedHistoryIsKeptAsideAndTheStartGoesOn()
    {
        QTemporaryDir dataHome;
        QVERIFY(QDir(dataHome.path()).mkpath(QStringLiteral("Zelp")));
        const QString historyPath = dataHome.filePath(QStringLiteral("Zelp/history.sqlite"));
        const QByteArray garbage(4096, '\x5a');
        QVERIFY(writeFile(historyPath, garbage));

        const Run run = runZelp(dataHome.path(), Ending::askedToQuit);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.isEmpty(), run.standardError.constData());

        // The damaged file is kept untouched beside a new, empty history.
        const QStringList kept = QDir(dataHome.filePath(QStringLiteral("Zelp")))
                                     .entryList({ QStringLiteral("history.sqlite.damaged-*") });
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(dataHome.filePath(QStringLiteral("Zelp/") + kept.first())), garbage);
        // A new database now sits at the original path; the explicit length keeps the NUL in the
        // comparison.
        QVERIFY(readFile(historyPath).startsWith(QByteArray("SQLite format 3\0", 16)));
    }

    // Runs in-process, so the recovery notice can be read straight from ZelpApp.
    void damagedHistoryLeavesANoticeForTheWindow()
    {
        QTemporaryDir dataHome;
        const QString historyPath = dataHome.filePath(QStringLiteral("Zelp/history.sqlite"));
        QVERIFY(QDir(dataHome.path()).mkpath(QStringLiteral("Zelp")));
        QVERIFY(writeFile(historyPath, QByteArray("id,title\n1,Clip\n")));
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // Declared before both ZelpApp objects, so the variable is restored only after they are
        // destroyed.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));

        {
            ZelpApp app;
            QVERIFY(app.historyRecoveryNotice());
            const QString kept = app.historyRecoveryNotice()->damagedFilePath;
            QVERIFY2(kept.startsWith(historyPath + QStringLiteral(".damaged-")), qPrintable(kept));
            QCOMPARE(readFile(kept), QByteArray("id,title\n1,Clip\n"));
            QCOMPARE(app.historyRecoveryNotice()->title,
                QStringLiteral("Download History Could Not Be Read"));
            QCOMPARE(app.historyRecoveryNotice()->message,
                QStringLiteral("The download history file was damaged, so Zelp started a new, "
                               "empty history. The damaged file was kept as “")
                    + kept + QStringLiteral("”."));

            // Shown once: taking it clears it.
            const auto notice = app.takeHistoryRecoveryNotice();
            QVERIFY(notice && notice->damagedFilePath == kept);
            QVERIFY(!app.historyRecoveryNotice());
            QVERIFY(!app.takeHistoryRecoveryNotice());
        }
        // The next start finds a sound history and has nothing to tell.
        ZelpApp again;
        QVERIFY(!again.historyRecoveryNotice());
    }

    // Each row puts something at the history path that SQLite cannot open.
    void unopenableHistoryStopsTheProcess_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("file locked by another program") << "locked";
    }
    void unopenableHistoryStopsTheProcess()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir dataHome;
        QVERIFY(QDir(dataHome.path()).mkpath(QStringLiteral("Zelp")));
        const QString historyPath = dataHome.filePath(QStringLiteral("Zelp/history.sqlite"));
        const QString name = QStringLiteral("locker");
        // locker is declared after this guard and so is destroyed first, leaving no live handle
        // when the connection is removed.
        const auto release = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        QSqlDatabase locker;
        if (obstacle == QLatin1String("folder")) {
            // A directory occupies the exact path the program expects for its database file.
            QVERIFY(QDir().mkpath(historyPath));
        } else {
            // A history in rollback-journal mode, held under an exclusive lock.
            locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            locker.setDatabaseName(historyPath);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("CREATE TABLE t (x TEXT)")));
            // The transaction is never committed, so the exclusive lock stays held while the
            // program runs.
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(lock.exec(QStringLiteral("INSERT INTO t VALUES ('held')")));
        }

        // A failed start exits without being signalled, so the runner only waits.
        const Run run = runZelp(dataHome.path(), Ending::byItself);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.standardError.startsWith("Failed to initialize model container: "),
            run.standardError.constData());
        // Something must follow the prefix: the reason the open failed.
        QVERIFY(
            run.standardError.size() > int(qstrlen("Failed to initialize model container: \n")));
        // The standard output must not mention a window.
        QVERIFY(!run.standardOutput.contains("window"));
        // Nothing was put aside.
        QCOMPARE(QDir(dataHome.filePath(QStringLiteral("Zelp")))
                     .entryList({ QStringLiteral("*.damaged-*") }),
            QStringList());
        // The obstacle stays where it was: the program neither removes nor replaces it.
        QVERIFY(QFileInfo::exists(historyPath));
    }

    // An empty data home must produce a database and a clean exit with code 0.
    void startsWithAFreshHistory()
    {
        QTemporaryDir dataHome;
        const Run run = runZelp(dataHome.path(), Ending::askedToQuit);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.standardError.isEmpty());
        QVERIFY(QFile::exists(dataHome.filePath(QStringLiteral("Zelp/history.sqlite"))));
    }
};

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(ZelpAppTest)
#include "tst_zelpapp.moc"
