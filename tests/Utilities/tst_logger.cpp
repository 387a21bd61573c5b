#include "Utilities/Logger.h"

#include <QtTest>

#include <mutex>
#include <thread>

namespace {

const char *const childModeVariable = "ZELP_TST_LOGGER_CHILD";
const QString failureLine
    = QStringLiteral("Failed to initialize logger: could not access logs directory\n");
// A complete line; the time must be ASCII digits in the 24-hour form.
const QRegularExpression linePattern(QStringLiteral(
    R"(^\[([0-9]{4}-[0-9]{2}-[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{3})\] \[(DEBUG|INFO|WARNING|ERROR)\] \[([^\]:]*):([0-9]+)\] (.*) - (.*)$)"));

// The test binary started again as a separate "run" of the application: it logs
// ZELP_TST_LOG_COUNT lines of ZELP_TST_LOG_MESSAGE and returns without flushing, the way the
// application ends. It names the log file on standard error; standard output stays the logger's.
int childMain()
{
    const QString message = qEnvironmentVariable("ZELP_TST_LOG_MESSAGE");
    const int count = qEnvironmentVariableIntValue("ZELP_TST_LOG_COUNT");
    for (int i = 0; i < count; ++i)
        Logger::shared().log(message + QLatin1Char(' ') + QString::number(i),
            Logger::LogLevel::info, "/src/Child.cpp", "childMain", 7);
    std::fputs(qPrintable(Logger::shared().logFilePath() + QLatin1Char('\n')), stderr);
    return 0;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct ChildRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

ChildRun runChild(const QString &stateHome, const QString &message, int count,
    const QString &timeZone = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childModeVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    env.insert(QStringLiteral("ZELP_TST_LOG_MESSAGE"), message);
    env.insert(QStringLiteral("ZELP_TST_LOG_COUNT"), QString::number(count));
    if (!timeZone.isEmpty())
        env.insert(QStringLiteral("TZ"), timeZone);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), {});
    ChildRun run;
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class LoggerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_state;
    QString m_logFile;

    // The lines of this process's log that carry the marker, in file order.
    QStringList linesWith(const QString &marker)
    {
        Logger::shared().flush();
        QStringList found;
        for (const QString &line : readLines(m_logFile))
            if (line.contains(marker))
                found << line;
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_state.isValid());
        // Set before the logger's first use, which reads it.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        m_logFile = m_state.path() + QStringLiteral("/Logs/Zelp/zelp.log");
        QCOMPARE(Logger::shared().logFilePath(), m_logFile);
    }

    void writesTheLineFormat()
    {
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        Logger::shared().log(QStringLiteral("x"), Logger::LogLevel::warning,
            "/Users/dev/Zelp/BusinessLogic/DownloadManager", "submitBatch(urls:quality:format:)",
            263);
        Logger::shared().flush();
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

        QFile file(m_logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.endsWith('\n'));
        const QString last = readLines(m_logFile).constLast();
        const QRegularExpressionMatch match = linePattern.match(last);
        QVERIFY2(match.hasMatch(), qPrintable(last));
        QCOMPARE(last.mid(match.capturedEnd(1)),
            QStringLiteral("] [WARNING] [DownloadManager:263] "
                           "submitBatch(urls:quality:format:) - x"));
        // Local time of writing, to the millisecond.
        const QDateTime written
            = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(written.isValid());
        QVERIFY2(written >= before && written <= after, qPrintable(match.captured(1)));
    }

    void macrosRecordTheCallSite()
    {
        const int line = __LINE__ + 1;
        ZLOG_ERROR(QStringLiteral("macro marker"));
        const QStringList lines = linesWith(QStringLiteral("macro marker"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(QStringLiteral("] [ERROR] [tst_logger.cpp:%1] "
                                                      "macrosRecordTheCallSite - macro marker")
                                           .arg(line)));
    }

    void levelTexts_data()
    {
        QTest::addColumn<Logger::LogLevel>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("debug") << Logger::LogLevel::debug << "DEBUG";
        QTest::newRow("info") << Logger::LogLevel::info << "INFO";
        QTest::newRow("warning") << Logger::LogLevel::warning << "WARNING";
        QTest::newRow("error") << Logger::LogLevel::error << "ERROR";
    }

    void levelTexts()
    {
        QFETCH(Logger::LogLevel, level);
        QFETCH(QString, text);
        const QString marker = QStringLiteral("level marker ") + text;
        Logger::shared().log(marker, level, "Level.cpp", "levels", 1);
        const QStringList lines = linesWith(marker);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(
                     QStringLiteral("] [") + text + QStringLiteral("] [Level.cpp:1] levels - ")),
            qPrintable(lines.first()));
    }

    void formatLine_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        const QDateTime afternoon(QDate(2024, 3, 5), QTime(15, 4, 5, 7));
        const QDateTime morning(QDate(1999, 12, 31), QTime(0, 0, 0, 0));
        QTest::newRow("24-hour, padded milliseconds")
            << afternoon << "/a/b/File.cpp"
            << "[2024-03-05 15:04:05.007] [INFO] [File.cpp:42] f - m\n";
        QTest::newRow("midnight") << morning << "File.cpp"
                                  << "[1999-12-31 00:00:00.000] [INFO] [File.cpp:42] f - m\n";
        QTest::newRow("relative path")
            << afternoon << "src/Utilities/Logger.cpp"
            << "[2024-03-05 15:04:05.007] [INFO] [Logger.cpp:42] f - m\n";
        QTest::newRow("trailing slash") << afternoon << "/a/Folder/"
                                        << "[2024-03-05 15:04:05.007] [INFO] [Folder:42] f - m\n";
    }

    void formatLine()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // A language whose own digits are not ASCII must not change the time's digits.
        const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
        QVERIFY(arabic.toString(5) != QStringLiteral("5"));
        QLocale::setDefault(arabic);
        const QString line = Logger::formatLine(
            time, Logger::LogLevel::info, file, QStringLiteral("f"), 42, QStringLiteral("m"));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(line, expected);
    }

    void linesKeepCallOrderAcrossThreads()
    {
        // Calls are serialised by the test so their order is known; the file must keep it.
        constexpr int threads = 8;
        constexpr int perThread = 250;
        std::mutex order;
        int next = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int i = 0; i < perThread; ++i) {
                    std::lock_guard lock(order);
                    Logger::shared().log(QStringLiteral("ordered %1").arg(next++),
                        Logger::LogLevel::debug, "Order.cpp", "worker", 3);
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();

        const QStringList lines = linesWith(QStringLiteral("] worker - ordered "));
        QCOMPARE(lines.size(), threads * perThread);
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(linePattern.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            QVERIFY2(
                lines[i].endsWith(QStringLiteral(" - ordered %1").arg(i)), qPrintable(lines[i]));
        }
    }

    void multiLineMessageIsWrittenAsItIs()
    {
        Logger::shared().log(QStringLiteral("first\nsecond\n\nthird – ünïcode"),
            Logger::LogLevel::info, "Multi.cpp", "multi", 9);
        Logger::shared().flush();
        const QStringList lines = readLines(m_logFile);
        QVERIFY(lines.size() >= 4);
        const QStringList tail = lines.mid(lines.size() - 4);
        QVERIFY2(tail[0].endsWith(QStringLiteral("] [INFO] [Multi.cpp:9] multi - first")),
            qPrintable(tail[0]));
        QCOMPARE(tail.mid(1), QStringList({ "second", "", "third – ünïcode" }));
    }

    // Links lose their password wherever they stand in a message; nothing else changes.
    void linkPasswordsAreLeftOut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user and password")
            << "Failed to submit download for URL https://user:secret@example.com/v/1: x"
            << "Failed to submit download for URL https://user@example.com/v/1: x";
        QTest::newRow("no path, followed by text")
            << "Extracted metadata for https://user:secret@example.com: title=T"
            << "Extracted metadata for https://user@example.com: title=T";
        QTest::newRow("empty user") << "ftp://:secret@host/f"
                                    << "ftp://@host/f";
        QTest::newRow("password holding '@' and ':'") << "https://user:se:c@ret@example.com/x?a=b"
                                                      << "https://user@example.com/x?a=b";
        QTest::newRow("port and IPv6 host kept") << "http://user:secret@[::1]:8080/x"
                                                 << "http://user@[::1]:8080/x";
        QTest::newRow("every link of a multi-line text")
            << "ERROR: https://a:one@h1/x\nsee HTTPS://b:two@h2?u=https://c:three@h3#f"
            << "ERROR: https://a@h1/x\nsee HTTPS://b@h2?u=https://c@h3#f";
        QTest::newRow("password holding a backslash") << "https://user:pa\\ss@example.com/x"
                                                      << "https://user@example.com/x";
        QTest::newRow("user without password kept") << "https://user@example.com/x"
                                                    << "https://user@example.com/x";
        QTest::newRow("port without user kept") << "https://example.com:8443/a@b:c"
                                                << "https://example.com:8443/a@b:c";
        QTest::newRow("'@' after the authority kept") << "https://example.com/x?mail=a:b@c"
                                                      << "https://example.com/x?mail=a:b@c";
        QTest::newRow("'@' beyond white space kept") << "https://example.com:80 and user:x@y"
                                                     << "https://example.com:80 and user:x@y";
        QTest::newRow("no link") << "a:b@c"
                                 << "a:b@c";
    }

    void linkPasswordsAreLeftOut()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(Logger::safeMessage(message), expected);
    }

    // A message longer than twice the kept part keeps its start and its end and says how much
    // of it was left out; a character is never cut in half.
    void longMessagesAreCut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const qsizetype kept = Logger::keptHeadAndTail;
        const QString head(kept, u'h');
        const QString tail(kept, u't');
        const QString smile = QString::fromUtf16(u"\U0001F600");
        QTest::newRow("at the limit, whole") << head + tail << head + tail;
        QTest::newRow("one more") << head + "x" + tail
                                  << head + " [... 1 characters left out ...] " + tail;
        QTest::newRow("ten million more") << head + QString(10'000'000, u'x')
                + tail << head + " [... 10000000 characters left out ...] " + tail;
        QTest::newRow("pair across the head's end") << head.first(kept - 1) + smile + "x"
                + tail << head.first(kept - 1) + " [... 3 characters left out ...] " + tail;
        QTest::newRow("pair across the tail's start")
            << head + "x" + smile + tail.first(kept - 1)
            << head + " [... 3 characters left out ...] " + tail.first(kept - 1);
        // A password is left out before the cut, so no part of it stays behind the note.
        QTest::newRow("password at the cut")
            << head.first(kept - 12) + "https://u:" + QString(100, u's') + "@host/" + tail
            << head.first(kept - 12) + "https://u@ho [... 3 characters left out ...] " + tail;
    }

    void longMessagesAreCut()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(Logger::safeMessage(message), expected);
    }

    // What reaches the file: the line is safe, and the file only grows at its end.
    void theFileGetsTheSafeLine()
    {
        Logger::shared().flush();
        QFile file(m_logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        const QString output = "ERROR: https://user:secret@example.com/v " + QString(10 << 20, u'x')
            + "\nERROR: last words";
        Logger::shared().log("failed: " + output, Logger::LogLevel::warning, "Run.cpp", "run", 5);
        Logger::shared().flush();

        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        QVERIFY(after.startsWith(before));
        const QString added = QString::fromUtf8(after.sliced(before.size()));
        QVERIFY2(added.size() < 2 * Logger::keptHeadAndTail + 200, qPrintable(added.left(300)));
        QVERIFY(added.contains("] [WARNING] [Run.cpp:5] run - failed: ERROR: "
                               "https://user@example.com/v xxx"));
        QVERIFY(added.contains(" characters left out ...] xxx"));
        QVERIFY(added.endsWith("xxx\nERROR: last words\n"));
        QVERIFY(!added.contains("secret"));
    }

    void runsAppendToTheSameFile()
    {
        QTemporaryDir state;
        QVERIFY(state.isValid());
        const QString folder = state.path() + QStringLiteral("/Logs/Zelp");
        QVERIFY(QDir().mkpath(folder));
        const QString logFile = folder + QStringLiteral("/zelp.log");
        {
            QFile earlier(logFile);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("an earlier line\n");
        }

        const ChildRun first = runChild(state.path(), QStringLiteral("run one"), 3);
        QCOMPARE(first.exitStatus, QProcess::NormalExit);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, QByteArray());
        QCOMPARE(first.err.trimmed(), QFile::encodeName(logFile));
        // The second run ends with many lines still queued, in a zone 5:30 east of UTC.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const ChildRun second
            = runChild(state.path(), QStringLiteral("run two"), 2000, QStringLiteral("ZLT-5:30"));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QCOMPARE(second.exitStatus, QProcess::NormalExit);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QByteArray());

        const QStringList lines = readLines(logFile);
        QCOMPARE(lines.size(), 1 + 3 + 2000);
        QCOMPARE(lines[0], QStringLiteral("an earlier line"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(lines[1 + i].endsWith(
                QStringLiteral("] [INFO] [Child.cpp:7] childMain - run one %1").arg(i)));
        for (int i = 0; i < 2000; ++i)
            QVERIFY(lines[4 + i].endsWith(QStringLiteral(" - run two %1").arg(i)));

        const QRegularExpressionMatch match = linePattern.match(lines.constLast());
        QVERIFY2(match.hasMatch(), qPrintable(lines.constLast()));
        QDateTime written
            = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        written.setOffsetFromUtc(5 * 3600 + 30 * 60);
        QVERIFY2(written >= before && written <= after, qPrintable(match.captured(1)));
    }

    void unusableLogFolder_data()
    {
        QTest::addColumn<QString>("stateBelow");
        QTest::addColumn<bool>("logFileIsFolder");
        QTest::addColumn<QByteArray>("expectedOut");
        QTest::addColumn<QString>("expectedPath");
        // The folder cannot be created: the one line, once, however many lines are logged.
        QTest::newRow("folder below a regular file")
            << "blocker/state" << false << failureLine.toUtf8() << "/dev/null";
        // The folder exists but the file cannot be opened: silence.
        QTest::newRow("log file is a folder")
            << "state" << true << QByteArray() << "state/Logs/Zelp/zelp.log";
    }

    void unusableLogFolder()
    {
        QFETCH(QString, stateBelow);
        QFETCH(bool, logFileIsFolder);
        QFETCH(QByteArray, expectedOut);
        QFETCH(QString, expectedPath);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        {
            QFile blocker(root.filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        if (logFileIsFolder)
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("state/Logs/Zelp/zelp.log"))));

        const ChildRun run = runChild(root.filePath(stateBelow), QStringLiteral("lost"), 100);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expectedOut);
        const QString path = expectedPath.startsWith(QLatin1Char('/'))
            ? expectedPath
            : root.filePath(expectedPath);
        QCOMPARE(QString::fromLocal8Bit(run.err.trimmed()), path);

        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            QVERIFY2(entry.isDir() || entry.fileName() == QStringLiteral("blocker"),
                qPrintable(entry.filePath()));
        }
        QCOMPARE(QFileInfo(root.filePath(QStringLiteral("blocker"))).size(), 0);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(childModeVariable))
        return childMain();
    QCoreApplication app(argc, argv);
    LoggerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logger.moc"
