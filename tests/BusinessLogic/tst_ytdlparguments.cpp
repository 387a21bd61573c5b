#include "BusinessLogic/YtdlpArguments.h"
#include "YtdlpCommandLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class YtdlpArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    // Options and found tools in their places, built without a child.
    void argumentTail_data()
    {
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<DownloadOptions>("options");
        QTest::addColumn<std::optional<QString>>("ffmpeg");
        QTest::addColumn<std::optional<QString>>("deno");
        QTest::addColumn<std::optional<int>>("item");
        QTest::addColumn<QStringList>("tail");

        DownloadOptions full;
        full.subtitleLanguage = "en";
        full.subtitleFormat = SubtitleFormat::vtt;
        full.cookieBrowser = CookieBrowser::firefox;
        QTest::newRow("subtitles, cookies, ffmpeg")
            << DownloadFormat::mp4 << full << std::optional<QString>("/usr/bin/ffmpeg")
            << std::optional<QString>() << std::optional<int>()
            << QStringList { "--write-subs", "--sub-langs", "en", "--convert-subs", "vtt",
                   "--cookies-from-browser", "firefox", "--ffmpeg-location", "/usr/bin",
                   "--no-playlist", "--playlist-items", "1", "--", "URL" };
        QTest::newRow("mp3 takes no subtitles")
            << DownloadFormat::mp3 << full << std::optional<QString>() << std::optional<QString>()
            << std::optional<int>()
            << QStringList { "--cookies-from-browser", "firefox", "--no-playlist",
                   "--playlist-items", "1", "--", "URL" };

        DownloadOptions chrome;
        chrome.cookieBrowser = CookieBrowser::chrome; // no profile in the test's home
        QTest::newRow("browser not installed")
            << DownloadFormat::mp4 << chrome << std::optional<QString>() << std::optional<QString>()
            << std::optional<int>()
            << QStringList { "--no-playlist", "--playlist-items", "1", "--", "URL" };

        const QString home = QDir::homePath();
        QTest::newRow("deno under home")
            << DownloadFormat::mp4 << DownloadOptions {}
            << std::optional<QString>("/opt/homebrew/bin/ffmpeg")
            << std::optional<QString>(home + "/.deno/bin/deno") << std::optional<int>()
            << QStringList { "--ffmpeg-location", "/opt/homebrew/bin", "--js-runtimes",
                   "deno:" + home + "/.deno/bin/deno", "--no-playlist", "--playlist-items", "1",
                   "--", "URL" };
        // One item of a playlist page, with everything else as it is.
        QTest::newRow("playlist item")
            << DownloadFormat::mp4 << full << std::optional<QString>("/usr/bin/ffmpeg")
            << std::optional<QString>() << std::optional<int>(7)
            << QStringList { "--write-subs", "--sub-langs", "en", "--convert-subs", "vtt",
                   "--cookies-from-browser", "firefox", "--ffmpeg-location", "/usr/bin",
                   "--playlist-items", "7", "--", "URL" };
    }

    void argumentTail()
    {
        QFETCH(DownloadFormat, format);
        QFETCH(DownloadOptions, options);
        QFETCH(std::optional<QString>, ffmpeg);
        QFETCH(std::optional<QString>, deno);
        QFETCH(std::optional<int>, item);
        QFETCH(QStringList, tail);

        touch(QDir::homePath() + "/.mozilla/firefox/profiles.ini");
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/.config/google-chrome"));
        const QStringList arguments = YtdlpArguments::downloadArguments(
            "URL", VideoQuality::high1080p, format, options, ffmpeg, deno, item);
        const QStringList base = format == DownloadFormat::mp3
            ? audioBase(kFileNameTemplate)
            : videoBase(kSelector1080, kFileNameTemplate);
        QCOMPARE(arguments, base + tail);
    }
};

QTEST_GUILESS_MAIN(YtdlpArgumentsTest)
#include "tst_ytdlparguments.moc"
