// The real zelp on an X server (Xvfb) whose history cannot be opened: it writes the reason on
// standard error, shows it in a dialog, and ends with a failure status once the dialog is closed
// (by X input, as a person would).

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

std::optional<QString> xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class StartFailureWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server (the test runs under xvfb-run)");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs xdotool");
    }

    void reasonIsShownBeforeTheProcessEnds()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A folder where the history file belongs.
        QVERIFY(QDir().mkpath(home.filePath(".local/share/Zelp/history.sqlite")));
        QVERIFY(QDir().mkpath(home.filePath("runtime")));
        ::chmod(QFile::encodeName(home.filePath("runtime")).constData(), 0700);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_STATE_HOME", home.filePath(".local/state"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.remove("ZELP_SERVER_URL");
        QProcess zelp;
        zelp.setProcessEnvironment(environment);
        zelp.start(QStringLiteral(ZELP_EXECUTABLE), {});
        QVERIFY2(zelp.waitForStarted(), qPrintable(zelp.errorString()));
        const auto stop = qScopeGuard([&zelp] {
            if (zelp.state() != QProcess::NotRunning) {
                zelp.kill();
                zelp.waitForFinished();
            }
        });

        QString dialog;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(dialog = xdotool({ "search", "--onlyvisible", "--name", "Zelp Could Not Start" })
                           .value_or(QString()))
                 .isEmpty(),
            20000);
        // The line is on standard error already, while the dialog waits.
        QCOMPARE(zelp.state(), QProcess::Running);
        const QByteArray errorOutput = zelp.readAllStandardError();
        QVERIFY2(errorOutput.contains("Failed to initialize model container: "),
            errorOutput.constData());
        QVERIFY(errorOutput.contains("history.sqlite"));

        // Closed with the keyboard: its one button is the default.
        dialog = dialog.section('\n', 0, 0);
        QVERIFY(xdotool({ "windowfocus", "--sync", dialog }));
        QVERIFY(xdotool({ "key", "Return" }));
        QVERIFY(zelp.waitForFinished(15000));
        QCOMPARE(zelp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zelp.exitCode(), 1);
    }
};

QTEST_MAIN(StartFailureWindowTest)
#include "tst_startfailure_x11.moc"
