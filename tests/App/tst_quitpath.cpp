// A whole application process (tests/support/apps/zelp_probe.cpp) under the signals that end it:
// SIGTERM, SIGINT and SIGHUP quit it like Quit, which stops its yt-dlp (a download's, or the
// version query's); SIGKILL cannot be handled, and then the kernel tells each child's supervisor,
// which ends everything the child started.

#include "FakeYtDlp.h"
#include "ProcessTable.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class QuitPathTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeYtDlp> m_fake;
    std::unique_ptr<QProcess> m_probe;

    QString pidFile() const { return m_dir->filePath("ytdlp.pid"); }
    QString grandchildPidFile() const { return m_dir->filePath("grandchild.pid"); }
    QString logFile() const { return m_dir->filePath("state/Logs/Zelp/zelp.log"); }
    QString downloads() const { return m_dir->filePath("home/Downloads"); }

    // Starts the probe in a home of its own, with the fake as its yt-dlp: the download (or the
    // version query) writes its id and sleeps; a metadata lookup answers at once. A stubborn
    // yt-dlp ignores SIGTERM and has started a child that ignores it too (as an ffmpeg may).
    void startProbe(const QStringList &arguments, bool stubborn = false)
    {
        const QString dataHome = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(dataHome + "/Zelp"));
        if (!QFileInfo::exists(dataHome + "/Zelp/yt-dlp"))
            QVERIFY(QFile::link(FakeYtDlp::programPath(), dataHome + "/Zelp/yt-dlp"));
        // A download begins its file in a folder of its own, in the download folder where an
        // older one lies.
        QVERIFY(QDir().mkpath(downloads()));
        QFile older(downloads() + "/clip.f1.mp4.part");
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.close();
        QFile::remove(pidFile());
        QStringList script { "if-arg --no-download out {\"title\":\"Clip\"}",
            "if-arg --no-download exit 0", "if-arg --newline file clip.f2.mp4.part",
            "if-arg --newline file clip.f2.mp4.ytdl" };
        if (stubborn)
            script << "ignore-term"
                   << "grandchild " + grandchildPidFile();
        script << "pid " + pidFile() << "sleep 30000";
        m_fake->setScript(script);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_dir->filePath("home"));
        environment.insert("XDG_DATA_HOME", dataHome);
        environment.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
        environment.insert("XDG_STATE_HOME", m_dir->filePath("state"));
        environment.insert("XDG_CACHE_HOME", m_dir->filePath("cache"));
        m_probe = std::make_unique<QProcess>();
        m_probe->setProcessEnvironment(environment);
        m_probe->start(TestSupport::programPath("zelp_probe"), arguments);
        QVERIFY2(m_probe->waitForStarted(), qPrintable(m_probe->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(ProcessTable::readPid(pidFile()) > 0, 10000);
        const qint64 ytdlp = ProcessTable::readPid(pidFile());
        // The probe's one child is yt-dlp's supervisor.
        QTRY_COMPARE(ProcessTable::childrenOf(m_probe->processId()).size(), 1);
        m_supervisor = ProcessTable::childrenOf(m_probe->processId()).first().pid;
        QVERIFY(ProcessTable::childrenOf(m_supervisor).size() == 1);
        QCOMPARE(ProcessTable::childrenOf(m_supervisor).first().pid, ytdlp);
    }

    qint64 m_supervisor = 0;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_fake = std::make_unique<FakeYtDlp>(m_dir->path());
    }

    void cleanup()
    {
        // Whatever a failed test left running goes with it.
        for (const qint64 pid : { ProcessTable::readPid(pidFile()),
                 ProcessTable::readPid(grandchildPidFile()), m_supervisor }) {
            if (pid > 0 && ProcessTable::isAlive(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
        m_supervisor = 0;
        if (m_probe && m_probe->state() != QProcess::NotRunning) {
            m_probe->kill();
            m_probe->waitForFinished();
        }
        m_probe.reset();
        m_fake.reset();
        m_dir.reset();
    }

    void quitSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("logLine");
        const QStringList download { "download", "https://v.test/clip" };
        const QString cancelled = "App terminating - cancelling 1 active download(s)";
        QTest::newRow("SIGTERM") << SIGTERM << download << cancelled;
        QTest::newRow("SIGINT") << SIGINT << download << cancelled;
        QTest::newRow("SIGHUP") << SIGHUP << download << cancelled;
        QTest::newRow("SIGTERM during the version query")
            << SIGTERM << QStringList { "version" } << QString();
    }

    // The signal quits the event loop; on the way out the running download is cancelled (or
    // the version query ended), its yt-dlp stopped and its unfinished files removed while the
    // application still runs, and the process exits normally. Under the sanitizers that exit
    // also shows nothing of the query left allocated.
    void quitSignals()
    {
        QFETCH(int, signalNumber);
        QFETCH(QStringList, arguments);
        QFETCH(QString, logLine);
        startProbe(arguments);
        const qint64 ytdlp = ProcessTable::readPid(pidFile());
        if (arguments.first() == "download") {
            const QStringList runs = TestSupport::runFolders(downloads());
            QCOMPARE(runs.size(), 1);
            QVERIFY(QFile::exists(downloads() + "/" + runs.first() + "/clip.f2.mp4.part"));
        }

        QCOMPARE(::kill(pid_t(m_probe->processId()), signalNumber), 0);
        QVERIFY(m_probe->waitForFinished(15000));
        const QByteArray errors = m_probe->readAllStandardError();
        QVERIFY2(m_probe->exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(m_probe->exitCode() == 0, errors.constData());
        QCOMPARE(
            m_probe->readAllStandardOutput(), QByteArray("running jobs: 0, children left: 0\n"));
        QVERIFY(!ProcessTable::isAlive(ytdlp));
        QCOMPARE(
            QDir(downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "clip.f1.mp4.part" });

        if (!logLine.isEmpty()) {
            QFile log(logFile());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.readAll().contains(logLine.toUtf8()));
        }
    }

    void childrenDieWithTheApplication_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("download") << QStringList { "download", "https://v.test/clip" };
        QTest::newRow("version query") << QStringList { "version" };
    }

    // SIGKILL leaves the application no way out of its own: the kernel tells the supervisor,
    // which kills yt-dlp and the child yt-dlp started, both deaf to SIGTERM.
    void childrenDieWithTheApplication()
    {
        QFETCH(QStringList, arguments);
        startProbe(arguments, true);
        const qint64 ytdlp = ProcessTable::readPid(pidFile());
        const qint64 grandchild = ProcessTable::readPid(grandchildPidFile());
        QVERIFY(grandchild > 0);
        QVERIFY(ProcessTable::isAlive(grandchild));

        QCOMPARE(::kill(pid_t(m_probe->processId()), SIGKILL), 0);
        QVERIFY(m_probe->waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(ytdlp), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(grandchild), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(m_supervisor), 5000);

        // What the killed download left in its folder goes when the application starts again;
        // nothing else in the download folder does.
        if (arguments.first() == "download") {
            QCOMPARE(TestSupport::runFolders(downloads()).size(), 1);
            m_probe.reset();
            startProbe({ "version" });
            QTRY_COMPARE_WITH_TIMEOUT(TestSupport::runFolders(downloads()), QStringList(), 10000);
            QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList { "clip.f1.mp4.part" });
        }
    }
};

QTEST_GUILESS_MAIN(QuitPathTest)
#include "tst_quitpath.moc"
