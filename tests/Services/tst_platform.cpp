/*
 * Tests the service endpoints, platform folders, platform-specific texts and the build's version.
 * Endpoints::defaults gives fixed public addresses, fromEnvironment overrides single members from
 * environment variables and keeps the defaults for the rest, and isSecureAddress accepts https
 * with a host, or plain http only to loopback. PlatformPaths are checked against the XDG
 * variables, and PlatformProfile texts are compared word for word for each platform.
 */
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformProfile.h"
#include "Services/AppVersionProvider.h"
#include "Services/Endpoints.h"

#include <QtTest>

class PlatformTest : public QObject
{
    Q_OBJECT
private slots:
    void endpointDefaults()
    {
        // Only these four default members are pinned here.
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
        // Both variables are removed before the comparisons, so e must already hold what they
        // said.
        const Endpoints e = Endpoints::fromEnvironment();
        qunsetenv("ZELP_GITHUB_API_URL");
        qunsetenv("ZELP_SERVER_URL");
        QCOMPARE(e.gitHubAPIBase, QUrl("http://127.0.0.1:1234"));
        QCOMPARE(e.serverURL, QUrl("http://127.0.0.1:5678"));
        // A member with no variable set keeps its default.
        QCOMPARE(e.oEmbedURL, Endpoints::defaults().oEmbedURL);
    }

    void secureAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("secure");
        QTest::newRow("https") << "https://api.github.com/repos" << true;
        QTest::newRow("https, capitals") << "HTTPS://GitHub.com/x" << true;
        QTest::newRow("https with a port") << "https://z.example:8443/api" << true;
        QTest::newRow("https without a host") << "https:///api" << false;
        QTest::newRow("plain http elsewhere") << "http://github.com/x" << false;
        QTest::newRow("http, 127.0.0.1") << "http://127.0.0.1:4321/x" << true;
        QTest::newRow("http, elsewhere in 127/8") << "http://127.1.2.3/x" << true;
        QTest::newRow("http, ::1") << "http://[::1]:4321/x" << true;
        QTest::newRow("http, localhost") << "http://LocalHost:4321/x" << true;
        QTest::newRow("http, a name starting like localhost")
            << "http://localhost.example.com/x" << false;
        QTest::newRow("http, a name starting like 127.0.0.1")
            << "http://127.0.0.1.example.com/x" << false;
        QTest::newRow("http, a private address") << "http://192.168.1.1/x" << false;
        QTest::newRow("a file") << "file:///usr/bin/yt-dlp" << false;
        QTest::newRow("ftp") << "ftp://example.com/yt-dlp" << false;
        QTest::newRow("data") << "data:text/plain,x" << false;
        QTest::newRow("relative") << "/usr/bin/yt-dlp" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("does not parse") << "https://exa mple/x" << false;
    }
    void secureAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, secure);
        // With StrictMode, a malformed address such as the one with a space in the last row
        // becomes an invalid QUrl, which must be refused.
        QCOMPARE(Endpoints::isSecureAddress(QUrl(address, QUrl::StrictMode)), secure);
    }

    void foldersFollowTheXdgVariables()
    {
        const QByteArray home = qgetenv("HOME");
        // The run is expected to set XDG_DATA_HOME and XDG_STATE_HOME, and each base must equal
        // its variable.
        QCOMPARE(PlatformPaths::applicationSupportBase(), qEnvironmentVariable("XDG_DATA_HOME"));
        QCOMPARE(PlatformPaths::libraryBase(), qEnvironmentVariable("XDG_STATE_HOME"));
        // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require, and
        // $HOME/.local/state is used instead.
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
        // On Linux the text names the data folder, adding the path in parentheses only when one is
        // known; on macOS the folder passed in does not appear in the text.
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
        // The standard provider gives the short version from the build, expected here to be 1.0.0.
        QCOMPARE(AppVersionProvider::standard().shortVersion(), std::optional<QString>("1.0.0"));
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
