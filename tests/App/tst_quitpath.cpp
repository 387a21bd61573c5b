// A whole application process (tests/support/apps/zelp_probe.cpp) under the signals that end it:
// SIGTERM, SIGINT and SIGHUP quit it like Quit, which stops its yt-dlp; SIGKILL cannot be
// handled, and then the kernel ends the children.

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
    QString logFile() const { return m_dir->filePath("state/Logs/Zelp/zelp.log"); }
    QString downloads() const { return m_dir->filePath("home/Downloads"); }

    // Starts the probe in a home of its own, with the fake as its yt-dlp: the download (or the
    // version query) writes its id and sleeps; a metadata lookup answers at once.
    void startProbe(const QStringList &arguments)
    {
        const QString dataHome = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(dataHome + "/Zelp"));
        QVERIFY(QFile::link(FakeYtDlp::programPath(), dataHome + "/Zelp/yt-dlp"));
        // The download begins its file in the download folder, where an older one lies.
        QVERIFY(QDir().mkpath(downloads()));
        QFile older(downloads() + "/clip.f1.mp4.part");
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.close();
        m_fake->setScript(
            { "if-arg --no-download out {\"title\":\"Clip\"}", "if-arg --no-download exit 0",
                "if-arg --newline out [zelp] Output: " + downloads() + "/clip.mp4",
                "if-arg --newline file clip.f2.mp4.part", "if-arg --newline file clip.f2.mp4.ytdl",
                "pid " + pidFile(), "sleep 30000" });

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
        QTRY_COMPARE(ProcessTable::childrenOf(m_probe->processId()).size(), 1);
        QCOMPARE(ProcessTable::childrenOf(m_probe->processId()).first().pid, ytdlp);
    }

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
        if (const qint64 ytdlp = ProcessTable::readPid(pidFile());
            ytdlp > 0 && ProcessTable::isAlive(ytdlp))
            ::kill(pid_t(ytdlp), SIGKILL);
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
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    // The signal quits the event loop; on the way out the running download is cancelled, its
    // yt-dlp stopped and its unfinished files removed while the application still runs, and the
    // process exits normally.
    void quitSignals()
    {
        QFETCH(int, signalNumber);
        startProbe({ "download", "https://v.test/clip" });
        const qint64 ytdlp = ProcessTable::readPid(pidFile());
        QVERIFY(QFile::exists(downloads() + "/clip.f2.mp4.part"));

        QCOMPARE(::kill(pid_t(m_probe->processId()), signalNumber), 0);
        QVERIFY(m_probe->waitForFinished(15000));
        QCOMPARE(m_probe->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_probe->exitCode(), 0);
        QCOMPARE(
            m_probe->readAllStandardOutput(), QByteArray("running jobs: 0, children left: 0\n"));
        QVERIFY(!ProcessTable::isAlive(ytdlp));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList { "clip.f1.mp4.part" });

        QFile log(logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("App terminating - cancelling 1 active download(s)"));
    }

    void childrenDieWithTheApplication_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("download") << QStringList { "download", "https://v.test/clip" };
        QTest::newRow("version query") << QStringList { "version" };
    }

    // SIGKILL leaves the application no way out of its own: the kernel ends its children.
    void childrenDieWithTheApplication()
    {
        QFETCH(QStringList, arguments);
        startProbe(arguments);
        const qint64 ytdlp = ProcessTable::readPid(pidFile());

        QCOMPARE(::kill(pid_t(m_probe->processId()), SIGKILL), 0);
        QVERIFY(m_probe->waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(ytdlp), 5000);
    }
};

QTEST_GUILESS_MAIN(QuitPathTest)
#include "tst_quitpath.moc"
