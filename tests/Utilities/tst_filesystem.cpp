#include "Utilities/FileSystemError.h"
#include "Utilities/FileSystemManager.h"
#include "Utilities/PathValidator.h"
#include "Utilities/SystemError.h"

#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const asNobodyVariable = "ZELP_TST_VALIDATE_AS_NOBODY";
constexpr int cannotDropPrivileges = 77;

// Root may write into any folder, whatever its mode; the not-writable answer is checked by
// running the validator again as the unprivileged user "nobody".
int validateAsNobody()
{
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        return cannotDropPrivileges;
    const QString path = qEnvironmentVariable(asNobodyVariable);
    std::fputs(qPrintable(PathValidator::validate(path).value_or(QString())), stdout);
    return 0;
}

void makeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("content");
}

} // namespace

class FileSystemTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QByteArray m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_home = qgetenv("HOME");
    }

    void cleanup()
    {
        qputenv("HOME", m_home);
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("unused-data"))));
        qputenv(
            "XDG_STATE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("unused-state"))));
    }

    void applicationFolderIsCreatedOnceAndReturnedAgain()
    {
        const QString data = m_root.filePath(QStringLiteral("app/deep/data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString folder = FileSystemManager::applicationSupportDirectory();
        QCOMPARE(folder, data + QStringLiteral("/Zelp"));
        QVERIFY(QFileInfo(folder).isDir());

        makeFile(folder + QStringLiteral("/yt-dlp"));
        QCOMPARE(FileSystemManager::applicationSupportDirectory(), folder);
        QVERIFY(QFileInfo(folder + QStringLiteral("/yt-dlp")).isFile());
    }

    void existingFileIsReturnedAsItIs()
    {
        const QString data = m_root.filePath(QStringLiteral("file-data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QVERIFY(QDir().mkpath(data));
        makeFile(data + QStringLiteral("/Zelp"));
        QCOMPARE(FileSystemManager::applicationSupportDirectory(), data + QStringLiteral("/Zelp"));
        QVERIFY(QFileInfo(data + QStringLiteral("/Zelp")).isFile());
        QCOMPARE(QFileInfo(data + QStringLiteral("/Zelp")).size(), 7);
    }

    void logFolderFollowsTheStateHome_data()
    {
        QTest::addColumn<QString>("stateHome"); // empty: unset
        QTest::addColumn<QString>("expected"); // relative to the test's root
        QTest::newRow("XDG_STATE_HOME") << "/state"
                                        << "state/Logs/Zelp";
        QTest::newRow("unset") << ""
                               << "home/.local/state/Logs/Zelp";
        QTest::newRow("relative is ignored") << "relative/state"
                                             << "home/.local/state/Logs/Zelp";
    }

    void logFolderFollowsTheStateHome()
    {
        QFETCH(QString, stateHome);
        QFETCH(QString, expected);
        const QString root = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()));
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        if (stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else if (stateHome.startsWith(QLatin1Char('/')))
            qputenv("XDG_STATE_HOME", QFile::encodeName(root + stateHome));
        else
            qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));

        const QString folder = FileSystemManager::logsDirectory();
        QCOMPARE(folder, root + QLatin1Char('/') + expected);
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
    }

    void folderThatCannotBeCreatedThrowsTheSystemError_data()
    {
        QTest::addColumn<bool>("logs");
        QTest::newRow("application folder") << false;
        QTest::newRow("log folder") << true;
    }

    void folderThatCannotBeCreatedThrowsTheSystemError()
    {
        QFETCH(bool, logs);
        const QString blocker = m_root.filePath(QStringLiteral("blocker-") + QString::number(logs));
        makeFile(blocker);
        qputenv(logs ? "XDG_STATE_HOME" : "XDG_DATA_HOME",
            QFile::encodeName(blocker + QStringLiteral("/below")));
        try {
            logs ? FileSystemManager::logsDirectory()
                 : FileSystemManager::applicationSupportDirectory();
            QFAIL("no error was thrown");
        } catch (const FileSystemError &error) {
            QFAIL(qPrintable(QStringLiteral("FileSystemError: ") + error.description()));
        } catch (const SystemError &error) {
            QVERIFY2(error.description().contains(blocker + QStringLiteral("/below")),
                qPrintable(error.description()));
            QVERIFY2(error.description().contains(QStringLiteral("Not a directory")),
                qPrintable(error.description()));
        }
        QVERIFY(QFileInfo(blocker).isFile());
    }

    void validate_data()
    {
        QTest::addColumn<QString>("path"); // relative to the test's root; "" stays empty
        QTest::addColumn<QString>("expected"); // "" for a usable folder, else the text's head
        QTest::newRow("usable folder") << "valid/folder"
                                       << "";
        QTest::newRow("link to a folder") << "valid/link-to-folder"
                                          << "";
        QTest::newRow("missing, parent exists") << "valid/missing"
                                                << "Directory does not exist: ";
        QTest::newRow("missing parent") << "valid/gone/missing"
                                        << "Directory does not exist: ";
        QTest::newRow("dangling link") << "valid/dangling"
                                       << "Directory does not exist: ";
        QTest::newRow("regular file") << "valid/file"
                                      << "Path is not a directory: ";
        QTest::newRow("link to a file") << "valid/link-to-file"
                                        << "Path is not a directory: ";
        QTest::newRow("empty path") << ""
                                    << "Directory does not exist: ";
    }

    void validate()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QString base = m_root.filePath(QStringLiteral("valid"));
        if (!QFileInfo::exists(base)) {
            QVERIFY(QDir().mkpath(base + QStringLiteral("/folder with space")));
            QVERIFY(QDir().mkpath(base + QStringLiteral("/folder")));
            makeFile(base + QStringLiteral("/file"));
            QVERIFY(QFile::link(
                base + QStringLiteral("/folder"), base + QStringLiteral("/link-to-folder")));
            QVERIFY(QFile::link(
                base + QStringLiteral("/file"), base + QStringLiteral("/link-to-file")));
            QVERIFY(
                QFile::link(base + QStringLiteral("/nowhere"), base + QStringLiteral("/dangling")));
        }
        const QString full = path.isEmpty() ? QString() : m_root.filePath(path);
        const std::optional<QString> answer = PathValidator::validate(full);
        if (expected.isEmpty())
            QCOMPARE(answer, std::nullopt);
        else
            QCOMPARE(answer, std::optional<QString>(expected + full));
        QCOMPARE(PathValidator::validate(QUrl::fromLocalFile(full)), answer);
    }

    void fileUrlIsValidatedByItsLocalPath()
    {
        const QString folder = m_root.filePath(QStringLiteral("url folder/ü"));
        QCOMPARE(PathValidator::validate(QUrl::fromLocalFile(folder)),
            std::optional<QString>(QStringLiteral("Directory does not exist: ") + folder));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(PathValidator::validate(QUrl::fromLocalFile(folder)), std::nullopt);
    }

    void readOnlyFolderIsNotWritable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("usable");
        QTest::newRow("read-only") << 0555 << false;
        QTest::newRow("open to all") << 0777 << true;
    }

    void readOnlyFolderIsNotWritable()
    {
        QFETCH(int, mode);
        QFETCH(bool, usable);
        // A folder of its own in /tmp so that "nobody" can reach it.
        QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zelp-validate-XXXXXX"));
        QVERIFY(root.isValid());
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
        const QString folder = root.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
        const QString expected
            = usable ? QString() : QStringLiteral("Directory is not writable: ") + folder;

        if (::geteuid() != 0) {
            QCOMPARE(PathValidator::validate(folder).value_or(QString()), expected);
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(asNobodyVariable), folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() == cannotDropPrivileges)
            QSKIP("running as root without the right to become \"nobody\"");
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected);
        // Root itself may write there; the answer follows the process's own rights.
        QCOMPARE(PathValidator::validate(folder), std::nullopt);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(asNobodyVariable))
        return validateAsNobody();
    QCoreApplication app(argc, argv);
    FileSystemTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filesystem.moc"
