#include "BusinessLogic/VideoThumbnail.h"

#include <QtTest>

#include <optional>

class VideoThumbnailTest : public QObject
{
    Q_OBJECT

private slots:
    void thumbnails_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("thumbnail"); // empty: none
        const QString abc = "https://i.ytimg.com/vi/abc123/hqdefault.jpg";
        QTest::newRow("watch link") << "https://www.youtube.com/watch?v=abc123&t=5" << abc;
        QTest::newRow("upper-case host") << "https://WWW.YOUTUBE.COM/watch?list=x&v=abc123" << abc;
        QTest::newRow("mobile subdomain") << "https://m.youtube.com/watch?v=abc123" << abc;
        QTest::newRow("no-cookie embed")
            << "https://www.youtube-nocookie.com/watch?v=abc123" << abc;
        QTest::newRow("first v wins") << "https://youtube.com/watch?v=abc123&v=zzz" << abc;
        QTest::newRow("shorts with trailing slash") << "https://youtube.com/shorts/abc123/" << abc;
        QTest::newRow("shorts") << "https://www.youtube.com/shorts/abc123?feature=share" << abc;
        QTest::newRow("short link") << "https://youtu.be/abc123" << abc;
        QTest::newRow("short link keeps a further slash")
            << "https://youtu.be/abc123/x"
            << "https://i.ytimg.com/vi/abc123/x/hqdefault.jpg";
        QTest::newRow("main domain without v") << "https://www.youtube.com/watch?list=x"
                                               << "";
        QTest::newRow("main domain without query") << "https://www.youtube.com/channel/x"
                                                   << "";
        QTest::newRow("empty v") << "https://www.youtube.com/watch?v="
                                 << "";
        QTest::newRow("v without value") << "https://www.youtube.com/watch?v"
                                         << "";
        QTest::newRow("V is another name") << "https://www.youtube.com/watch?V=abc123"
                                           << "";
        QTest::newRow("empty shorts") << "https://www.youtube.com/shorts/"
                                      << "";
        QTest::newRow("empty short link") << "https://youtu.be/"
                                          << "";
        // A host that names the site only once decoded: full-width letters, an IDNA label
        // (www.\u00e9youtube.com).
        QTest::newRow("full-width host") << QString::fromUtf8(
            "https://www.\uff59\uff4f\uff55\uff54\uff55\uff42\uff45.com/"
            "watch?v=abc123") << abc;
        QTest::newRow("IDNA label") << "https://www.xn--youtube-9xa.com/watch?v=abc123" << abc;
        QTest::newRow("other site") << "https://vimeo.com/watch?v=abc123"
                                    << "";
        QTest::newRow("other site, escaped") << "https://vimeo.com/watch?v=abc%31"
                                             << "";
        QTest::newRow("no host") << "/watch?v=abc123"
                                 << "";
        QTest::newRow("not a link") << "youtube.com watch v abc"
                                    << "";
    }

    void thumbnails()
    {
        QFETCH(QString, url);
        QFETCH(QString, thumbnail);
        const std::optional<QUrl> expected
            = thumbnail.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(thumbnail));
        QCOMPARE(VideoThumbnail::thumbnailURL(url, QUrl("https://i.ytimg.com")), expected);
    }

    // The image host comes from the caller (a loopback host in tests).
    void thumbnailHostIsTheCallers()
    {
        QCOMPARE(
            VideoThumbnail::thumbnailURL("https://youtu.be/abc", QUrl("http://127.0.0.1:8080/")),
            QUrl("http://127.0.0.1:8080/vi/abc/hqdefault.jpg"));
    }
};

QTEST_GUILESS_MAIN(VideoThumbnailTest)
#include "tst_videothumbnail.moc"
