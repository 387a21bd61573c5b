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
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
class CancellingFolderPicker : public FolderPicker
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &) override { co_return std::nullopt; }
};

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray standardOutput;
    QByteArray standardError;
};

Run runZelp(const QString &dataHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELP_EXECUTABLE), {});
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}
} // namespace

class ZelpAppTest : public QObject
{
    Q_OBJECT
private slots:
    void buildsEveryServiceOnceAndSharesThem()
    {
        ZelpApp app;
        const QString expected = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Zelp/yt-dlp"));
        QCOMPARE(app.ytdlpPath(), expected);
        QCOMPARE(app.binaryUpdater().binaryPath(), expected);
        QCOMPARE(app.processExecutor().binaryPath(), expected);
        QCOMPARE(app.playlistEnumerator().binaryPath(), expected);
        QCOMPARE(app.historyStore().filePath(), DownloadHistoryStore::defaultFilePath());

        // Nothing of the window exists before its content appears, and the delegate holds nothing.
        QVERIFY(!app.downloadViewModel());
        QVERIFY(!app.settingsViewModel());
        QVERIFY(!app.appDelegate().binaryUpdater());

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

    void unreadableHistoryStopsTheProcess()
    {
        QTemporaryDir dataHome;
        QVERIFY(QDir(dataHome.path()).mkpath(QStringLiteral("Zelp")));
        const QString historyPath = dataHome.filePath(QStringLiteral("Zelp/history.sqlite"));
        QFile damaged(historyPath);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        const QByteArray garbage(4096, '\x5a');
        damaged.write(garbage);
        damaged.close();

        const Run run = runZelp(dataHome.path());
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.standardError.startsWith("Failed to initialize model container: "), run.standardError.constData());
        QVERIFY(run.standardError.size() > int(qstrlen("Failed to initialize model container: \n")));
        QVERIFY(!run.standardOutput.contains("window"));

        // The damaged file is reported, never overwritten.
        QFile after(historyPath);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), garbage);
    }

    void startsWithAFreshHistory()
    {
        QTemporaryDir dataHome;
        const Run run = runZelp(dataHome.path());
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.standardError.isEmpty());
        QVERIFY(QFile::exists(dataHome.filePath(QStringLiteral("Zelp/history.sqlite"))));
    }
};

QTEST_GUILESS_MAIN(ZelpAppTest)
#include "tst_zelpapp.moc"
