#include "Services/AppVersionProvider.h"
#include "Services/Endpoints.h"
#include "Services/PlatformPaths.h"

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

    void versionComesFromTheBuild()
    {
        QCOMPARE(AppVersionProvider::standard().shortVersion(), std::optional<QString>("1.0.0"));
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
