#include "Services/AppVersionProvider.h"
#include "Services/Endpoints.h"
#include "Services/PlatformPaths.h"
#include "Services/PlatformProfile.h"

#include <QtTest>

class PlatformTest : public QObject
{
    Q_OBJECT
private slots:
    void endpointDefaults()
    {
        const Endpoints e = Endpoints::defaults();
        QCOMPARE(e.gitHubAPIBase, QUrl("https://api.github.com"));
        QCOMPARE(e.oEmbedURL, QUrl("https://www.youtube.com/oembed"));
        QCOMPARE(e.thumbnailHost, QUrl("https://i.ytimg.com"));
        QCOMPARE(e.ffmpegReleaseFolder,
            QUrl("https://github.com/yt-dlp/FFmpeg-Builds/releases/download/latest/"));
    }

    void environmentOverridesEndpoints()
    {
        qputenv("ZELP_GITHUB_API_URL", "http://127.0.0.1:1234");
        qputenv("ZELP_SERVER_URL", "http://127.0.0.1:5678");
        const Endpoints e = Endpoints::fromEnvironment();
        qunsetenv("ZELP_GITHUB_API_URL");
        qunsetenv("ZELP_SERVER_URL");
        QCOMPARE(e.gitHubAPIBase, QUrl("http://127.0.0.1:1234"));
        QCOMPARE(e.serverURL, QUrl("http://127.0.0.1:5678"));
        QCOMPARE(e.oEmbedURL, Endpoints::defaults().oEmbedURL);
    }

    void foldersFollowTheXdgVariables()
    {
        const QByteArray home = qgetenv("HOME");
        QCOMPARE(PlatformPaths::applicationSupportBase(), qEnvironmentVariable("XDG_DATA_HOME"));
        QCOMPARE(PlatformPaths::libraryBase(), qEnvironmentVariable("XDG_STATE_HOME"));
        qputenv("XDG_STATE_HOME", "relative/ignored");
        QCOMPARE(PlatformPaths::libraryBase(), QString::fromLocal8Bit(home) + "/.local/state");
    }

    // Texts that name a place or a prompt of the system: each platform names its own.
    void applicationFolderTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString linuxFolder = "/home/a/.local/share/Zelp";
        QTest::newRow("permission, macOS")
            << PlatformProfile::permissionDeniedText(Platform::macOS, "/Users/a/Zelp")
            << "Permission denied. Please grant Zelp access to the Application Support directory.";
        QTest::newRow("permission, Linux")
            << PlatformProfile::permissionDeniedText(Platform::Linux, linuxFolder)
            << "Permission denied. Please grant Zelp access to its data folder "
               "(/home/a/.local/share/Zelp).";
        QTest::newRow("permission, Linux, folder unknown")
            << PlatformProfile::permissionDeniedText(Platform::Linux, QString())
            << "Permission denied. Please grant Zelp access to its data folder.";
        QTest::newRow("not found, macOS") << PlatformProfile::applicationFolderNotFoundText(
            Platform::macOS) << "Could not locate Application Support directory";
        QTest::newRow("not found, Linux") << PlatformProfile::applicationFolderNotFoundText(
            Platform::Linux) << "Could not locate the data folder (~/.local/share)";
        QTest::newRow("cookie note, macOS")
            << PlatformProfile::cookiePromptNote(Platform::macOS)
            << QString::fromUtf8("Click \"Always Allow\" if prompted — required to use your "
                                 "browser cookies for seamless downloads.");
        QTest::newRow("cookie note, Linux")
            << PlatformProfile::cookiePromptNote(Platform::Linux)
            << QString::fromUtf8("Enter your keyring password if prompted — required to use "
                                 "your browser cookies for seamless downloads.");
    }
    void applicationFolderTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void versionComesFromTheBuild()
    {
        QCOMPARE(AppVersionProvider::standard().shortVersion(), std::optional<QString>("1.0.0"));
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
