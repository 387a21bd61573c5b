// Children run under zelp-supervisor. A run must read exactly as the program run by QProcess
// alone (output, exit status, death by signal, failed launches); the program and all it starts
// share one process group that the supervisor leads; what the program leaves running when it
// ends goes with it.

#include "BusinessLogic/ChildProcess.h"

#include "ProcessTable.h"
#include "TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

struct Outcome
{
    int status = 0;
    bool launchFailed = false;
    QString launchError;
    QByteArray output;
    QByteArray error;
};

Outcome runSupervised(const QString &program, const QStringList &arguments)
{
    ChildProcess child(program, arguments);
    Outcome outcome;
    outcome.status = TaskRunner::run(child.run());
    outcome.launchFailed = child.launchFailed();
    outcome.launchError = child.launchError();
    outcome.output = child.standardOutput();
    outcome.error = child.standardError();
    return outcome;
}

// The same program started by QProcess itself, read the way ChildProcess reads a run.
Outcome runAlone(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForStarted()) {
        outcome.status = -1;
        outcome.launchFailed = true;
        outcome.launchError = process.errorString();
        return outcome;
    }
    process.waitForFinished(30000);
    outcome.status = process.exitStatus() == QProcess::CrashExit && process.exitCode() == 0
        ? -1
        : process.exitCode();
    outcome.output = process.readAllStandardOutput();
    outcome.error = process.readAllStandardError();
    return outcome;
}

qint64 readPid(const QString &path)
{
    return ProcessTable::readPid(path);
}

} // namespace

class ChildProcessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { m_dir.reset(); }

    void runsUnderTheSupervisor()
    {
        // The build puts a copy beside the tests, as the installation puts one for Zelp.
        QCOMPARE(ChildProcess::supervisorProgram(),
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/zelp-supervisor"));

        const QString pidFile = m_dir->filePath("pid");
        ChildProcess child("/bin/sh", { "-c", "echo $$ > " + pidFile + "; exec sleep 600" });
        bool ended = false;
        [](ChildProcess &child, bool &ended) -> QCoro::Task<void> {
            co_await child.run();
            ended = true;
        }(child, ended);
        QVERIFY(child.supervised());
        QTRY_VERIFY(readPid(pidFile) > 0);
        const qint64 program = readPid(pidFile);
        const qint64 supervisor = child.processId();

        const QList<ProcessTable::Process> children = ProcessTable::childrenOf(supervisor);
        QCOMPARE(children.size(), 1);
        QCOMPARE(children.first().pid, program);
        QCOMPARE(::getpgid(pid_t(supervisor)), pid_t(supervisor));
        QCOMPARE(::getpgid(pid_t(program)), pid_t(supervisor));
        const QList<ProcessTable::Process> mine = ProcessTable::childrenOf(::getpid());
        const auto entry = std::find_if(mine.begin(), mine.end(),
            [&](const ProcessTable::Process &p) { return p.pid == supervisor; });
        QVERIFY(entry != mine.end());
        QCOMPARE(entry->arguments.first(), ChildProcess::supervisorProgram());

        child.stop(std::chrono::milliseconds(0));
        QTRY_VERIFY(ended);
        QVERIFY(!ProcessTable::isAlive(program));
    }

    void readsAsTheProgramAlone_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const auto shell = [](const QString &script) {
            return QStringList { "-c", script, "sh", "a b", "", "c" };
        };
        QTest::newRow("output, errors, status 0")
            << "/bin/sh" << shell("printf 'out\\nline'; printf 'err' >&2; printf '[%s]' \"$@\"");
        QTest::newRow("status 3") << "/bin/sh" << shell("echo bye; exit 3");
        QTest::newRow("status 255") << "/bin/sh" << shell("exit 255");
        QTest::newRow("killed by SIGKILL") << "/bin/sh" << shell("echo last; kill -KILL $$");
        QTest::newRow("killed by SIGTERM") << "/bin/sh" << shell("kill -TERM $$");
        QTest::newRow("killed by SIGUSR1") << "/bin/sh" << shell("kill -USR1 $$");
        QTest::newRow("standard input is empty") << "/bin/sh" << shell("cat; echo done");
        QTest::newRow("program found in PATH") << "sh" << shell("echo found");
        QTest::newRow("no such program") << "/nonexistent/zelp-program" << QStringList();
        QTest::newRow("a folder") << "/tmp" << QStringList();
        QTest::newRow("no execute bit") << "@plain" << QStringList();
        QTest::newRow("not a program") << "@junk" << QStringList();
        QTest::newRow("bare name not in PATH") << "zelp-no-such-program" << QStringList();
    }

    void readsAsTheProgramAlone()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        if (program.startsWith('@')) {
            const QString path = m_dir->filePath(program.mid(1));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(program == "@junk" ? QByteArray("\x7f"
                                                       "ELF\x02junk")
                                          : "echo hi\n");
            file.close();
            QVERIFY(file.setPermissions(program == "@junk" ? QFile::ReadOwner | QFile::WriteOwner
                        | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                                                           : QFile::ReadOwner | QFile::WriteOwner));
            program = path;
        }
        const Outcome alone = runAlone(program, arguments);
        const Outcome supervised = runSupervised(program, arguments);
        QCOMPARE(supervised.launchFailed, alone.launchFailed);
        QCOMPARE(supervised.launchError, alone.launchError);
        QCOMPARE(supervised.status, alone.status);
        QCOMPARE(supervised.output, alone.output);
        QCOMPARE(supervised.error, alone.error);
    }

    // A program that ends and leaves a child running (one that ignores SIGTERM, even) leaves
    // nothing: the run's group is emptied before the run reports.
    void leftoversEndWithTheProgram()
    {
        const QString pidFile = m_dir->filePath("leftover.pid");
        const Outcome outcome = runSupervised("/bin/sh",
            { "-c", "trap '' TERM; sleep 600 & echo $! > " + pidFile + "; echo started" });
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.output, QByteArray("started\n"));
        const qint64 leftover = readPid(pidFile);
        QVERIFY(leftover > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(leftover), 3000);
    }

    // A supervisor killed outright (by anyone) takes its program along; the run reads as killed.
    void programDiesWithItsSupervisor()
    {
        const QString pidFile = m_dir->filePath("pid");
        ChildProcess child("/bin/sh", { "-c", "echo $$ > " + pidFile + "; exec sleep 600" });
        std::optional<int> status;
        [](ChildProcess &child, std::optional<int> &status) -> QCoro::Task<void> {
            status = co_await child.run();
        }(child, status);
        QTRY_VERIFY(readPid(pidFile) > 0);
        const qint64 program = readPid(pidFile);
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QTRY_VERIFY(status.has_value());
        QCOMPARE(*status, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(program), 3000);
    }

    // Started for a parent that is no longer its parent (it died before the supervisor ran),
    // the supervisor runs nothing.
    void runsNothingForAnotherParent()
    {
        const QString marker = m_dir->filePath("ran");
        QProcess process;
        process.start(ChildProcess::supervisorProgram(),
            { QString::number(::getpid() == 1 ? 2 : 1), "-", "/bin/sh", "-c", "touch " + marker });
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGKILL);
        QVERIFY(!QFile::exists(marker));
    }
};

QTEST_GUILESS_MAIN(ChildProcessTest)
#include "tst_childprocess.moc"
