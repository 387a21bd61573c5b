#include "LoopbackHttpServer.h"
#include "Views/ThumbnailLoader.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using Phase = ThumbnailLoader::Phase;
using Header = QPair<QByteArray, QByteArray>;

// Blue with a red rectangle over the middle half in both directions, so a cut that is not
// centred shows blue in the middle.
QByteArray encodedImage(const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(
        QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), Qt::red);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

LoopbackHttpServer::Response imageResponse(
    const QByteArray &bytes, const QByteArray &cacheControl = "max-age=3600")
{
    LoopbackHttpServer::Response response;
    response.body = bytes;
    response.headers.append(Header("Content-Type", "image/jpeg"));
    if (!cacheControl.isEmpty())
        response.headers.append(Header("Cache-Control", cacheControl));
    return response;
}

void routeHeldImages(LoopbackHttpServer &server, const QStringList &paths)
{
    const QByteArray bytes = encodedImage(QSize(320, 180), "JPG");
    for (const QString &path : paths) {
        server.route(path, [bytes](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response response = imageResponse(bytes);
            response.hold = true;
            return response;
        });
    }
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Hands the test every reply that reports an error, before the reply finishes.
class ErrorWatchingNetwork : public QNetworkAccessManager
{
public:
    std::function<void(QNetworkReply *)> onError;

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, data);
        connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
            if (onError)
                onError(reply);
        });
        return reply;
    }
};

enum class Serve { notFound, serverError, garbage, emptyBody, dropped, oversized, notFetched };

} // namespace

Q_DECLARE_METATYPE(Serve)
Q_DECLARE_METATYPE(ThumbnailLoader::Phase)

class ThumbnailLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loadsAndBoundsTheImage_data();
    void loadsAndBoundsTheImage();
    void failureIsFinal_data();
    void failureIsFinal();
    void runsAtMostNAtATimeInOrder_data();
    void runsAtMostNAtATimeInOrder();
    void retainOnlyDropsAndAbortsTheUnwanted();
    void droppingAFailedFetchAbortsNothing();
    void diskCacheServesAFreshLoader_data();
    void diskCacheServesAFreshLoader();
    void withoutAFolderNothingIsWritten();

private:
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QTemporaryDir m_home;
};

namespace {

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

void ThumbnailLoaderTest::initTestCase()
{
    // The cache location points into a folder of this run's own, so that a loader writing there
    // is seen, and never into the user's.
    QVERIFY(m_home.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
    QVERIFY(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(m_home.path()));
}

void ThumbnailLoaderTest::init()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start());
    m_network = std::make_unique<QNetworkAccessManager>();
}

void ThumbnailLoaderTest::loadsAndBoundsTheImage_data()
{
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<QSize>("expectedSize");

    QTest::newRow("full HD frame")
        << QSize(1920, 1080) << QByteArray("JPG") << false << QSize(240, 136);
    QTest::newRow("4:3 frame") << QSize(480, 360) << QByteArray("JPG") << false << QSize(240, 136);
    QTest::newRow("smaller than the bound, not enlarged")
        << QSize(120, 90) << QByteArray("PNG") << false << QSize(120, 90);
    QTest::newRow("wide strip") << QSize(2000, 200) << QByteArray("PNG") << false
                                << QSize(240, 136);
    QTest::newRow("narrow and tall")
        << QSize(100, 400) << QByteArray("PNG") << false << QSize(100, 136);
    QTest::newRow("after a redirect")
        << QSize(320, 180) << QByteArray("JPG") << true << QSize(240, 136);
}

void ThumbnailLoaderTest::loadsAndBoundsTheImage()
{
    QFETCH(QSize, sourceSize);
    QFETCH(QByteArray, format);
    QFETCH(bool, redirected);
    QFETCH(QSize, expectedSize);

    const QByteArray bytes = encodedImage(sourceSize, format.constData());
    m_server->route(QStringLiteral("/vi/abc/hqdefault.jpg"),
        [bytes](const LoopbackHttpServer::Request &) { return imageResponse(bytes); });
    m_server->route(QStringLiteral("/moved"), [this](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.status = 302;
        response.headers.append(
            Header("Location", m_server->url(QStringLiteral("/vi/abc/hqdefault.jpg")).toEncoded()));
        return response;
    });
    const QUrl url = m_server->url(
        redirected ? QStringLiteral("/moved") : QStringLiteral("/vi/abc/hqdefault.jpg"));

    ThumbnailLoader loader(*m_network);
    QSignalSpy finished(&loader, &ThumbnailLoader::finished);
    QCOMPARE(loader.phase(url), Phase::empty);
    loader.request(url);
    QCOMPARE(loader.phase(url), Phase::loading);
    QVERIFY(loader.image(url).isNull());
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toUrl(), url);
    QCOMPARE(loader.phase(url), Phase::success);

    const QImage image = loader.image(url);
    QCOMPARE(image.size(), expectedSize);
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    QVERIFY2(centre.red() > 200 && centre.blue() < 60, qPrintable(centre.name()));
    QCOMPARE(m_server->requestCount(QStringLiteral("/vi/abc/hqdefault.jpg")), 1);

    // Asked again: straight from memory, no second fetch and no second signal.
    loader.request(url);
    QCOMPARE(loader.phase(url), Phase::success);
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(QStringLiteral("/vi/abc/hqdefault.jpg")), 1);
    QCOMPARE(finished.size(), 1);
}

void ThumbnailLoaderTest::failureIsFinal_data()
{
    QTest::addColumn<Serve>("serve");
    QTest::addColumn<QString>("address"); // empty: the server's "/t"

    QTest::newRow("404") << Serve::notFound << QString();
    QTest::newRow("500") << Serve::serverError << QString();
    QTest::newRow("not an image") << Serve::garbage << QString();
    QTest::newRow("empty body") << Serve::emptyBody << QString();
    QTest::newRow("connection dropped") << Serve::dropped << QString();
    QTest::newRow("too large") << Serve::oversized << QString();
    QTest::newRow("file address") << Serve::notFetched << QStringLiteral("file:///etc/hostname");
    QTest::newRow("ftp address") << Serve::notFetched << QStringLiteral("ftp://127.0.0.1/t.jpg");
    QTest::newRow("data address") << Serve::notFetched
                                  << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    QTest::newRow("no address") << Serve::notFetched << QString();
}

void ThumbnailLoaderTest::failureIsFinal()
{
    QFETCH(Serve, serve);
    QFETCH(QString, address);

    m_server->route(QStringLiteral("/t"), [serve](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response = imageResponse(encodedImage(QSize(320, 180), "JPG"));
        switch (serve) {
        case Serve::notFound:
            response.status = 404;
            break;
        case Serve::serverError:
            response.status = 500;
            break;
        case Serve::garbage:
            response.body = "<html>this is not an image</html>";
            break;
        case Serve::emptyBody:
            response.body.clear();
            break;
        case Serve::dropped:
            response.dropConnection = true;
            break;
        case Serve::oversized:
            response.body = QByteArray(ThumbnailLoader::maxBodyBytes + 1, '\xff');
            break;
        case Serve::notFetched:
            break;
        }
        return response;
    });
    const QUrl url = serve == Serve::notFetched ? QUrl(address) : m_server->url("/t");

    ThumbnailLoader loader(*m_network);
    QSignalSpy finished(&loader, &ThumbnailLoader::finished);
    loader.request(url);
    if (serve == Serve::notFetched)
        QCOMPARE(loader.phase(url), Phase::failure);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toUrl(), url);
    QCOMPARE(loader.phase(url), Phase::failure);
    QVERIFY(loader.image(url).isNull());
    // The network manager itself resends once over a fresh connection that was dropped.
    const qsizetype fetches = m_server->requests().size();
    QVERIFY(serve == Serve::notFetched ? fetches == 0 : fetches >= 1);

    // A failed address is not asked for again.
    loader.request(url);
    QTest::qWait(50);
    QCOMPARE(loader.phase(url), Phase::failure);
    QCOMPARE(m_server->requests().size(), fetches);
    QCOMPARE(finished.size(), 1);
}

void ThumbnailLoaderTest::runsAtMostNAtATimeInOrder_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

void ThumbnailLoaderTest::runsAtMostNAtATimeInOrder()
{
    QFETCH(int, limit);

    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths.append(QStringLiteral("/t%1.jpg").arg(i));
    routeHeldImages(*m_server, paths);

    ThumbnailLoader loader(*m_network, nullptr, limit);
    QSignalSpy finished(&loader, &ThumbnailLoader::finished);
    for (const QString &path : std::as_const(paths))
        loader.request(m_server->url(path));

    for (qsizetype first = 0; first < paths.size(); first += limit) {
        const QStringList batch = paths.mid(first, limit);
        QTRY_COMPARE(sorted(m_server->heldPaths()), sorted(batch));
        QTest::qWait(30); // nothing beyond the limit follows
        QCOMPARE(m_server->requests().size(), first + batch.size());
        for (qsizetype i = first + batch.size(); i < paths.size(); ++i)
            QCOMPARE(loader.phase(m_server->url(paths.at(i))), Phase::loading);
        QCOMPARE(m_server->releaseHeld(), int(batch.size()));
    }
    QTRY_COMPARE(finished.size(), paths.size());
    for (const QString &path : std::as_const(paths))
        QCOMPARE(loader.phase(m_server->url(path)), Phase::success);
    if (limit == 1) {
        QStringList order;
        for (const QList<QVariant> &signal : std::as_const(finished))
            order.append(signal.first().toUrl().path());
        QCOMPARE(order, paths);
    }
}

void ThumbnailLoaderTest::retainOnlyDropsAndAbortsTheUnwanted()
{
    const QStringList paths { "/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg" };
    routeHeldImages(*m_server, paths);
    auto url = [this](const QString &path) { return m_server->url(path); };

    ThumbnailLoader loader(*m_network, nullptr, 2);
    QSignalSpy finished(&loader, &ThumbnailLoader::finished);
    for (const QString &path : paths)
        loader.request(url(path));
    QTRY_COMPARE(m_server->heldPaths(), (QStringList { "/a.jpg", "/b.jpg" }));

    // a runs and c, e wait: all three scrolled away.
    loader.retainOnly({ url("/b.jpg"), url("/d.jpg") });
    for (const char *path : { "/a.jpg", "/c.jpg", "/e.jpg" })
        QCOMPARE(loader.phase(url(QString::fromLatin1(path))), Phase::empty);
    QCOMPARE(loader.phase(url("/b.jpg")), Phase::loading);
    QCOMPARE(loader.phase(url("/d.jpg")), Phase::loading);
    // The aborted fetch gave its place to the next wanted one.
    QTRY_COMPARE(m_server->heldPaths(), (QStringList { "/b.jpg", "/d.jpg" }));
    QCOMPARE(m_server->releaseHeld(), 2);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(loader.phase(url("/b.jpg")), Phase::success);
    QCOMPARE(loader.phase(url("/d.jpg")), Phase::success);
    QCOMPARE(m_server->requestCount("/c.jpg"), 0);
    QCOMPARE(m_server->requestCount("/e.jpg"), 0);
    QCOMPARE(loader.phase(url("/a.jpg")), Phase::empty);

    // A card that scrolls back asks again, and this time gets it.
    loader.request(url("/a.jpg"));
    QCOMPARE(loader.phase(url("/a.jpg")), Phase::loading);
    QTRY_COMPARE(m_server->heldPaths(), QStringList { "/a.jpg" });
    m_server->releaseHeld();
    QTRY_COMPARE(loader.phase(url("/a.jpg")), Phase::success);
    QCOMPARE(m_server->requestCount("/a.jpg"), 2);
    QCOMPARE(finished.size(), 3);
}

// A fetch that failed but has not finished yet is dropped without an abort: aborting it would
// make the reply report a second error, which Qt warns about.
void ThumbnailLoaderTest::droppingAFailedFetchAbortsNothing()
{
    m_server->routeBody(QStringLiteral("/missing.jpg"), "no such image", 404, "text/plain");
    const QUrl url = m_server->url(QStringLiteral("/missing.jpg"));
    ErrorWatchingNetwork network;
    ThumbnailLoader loader(network);
    bool failed = false;
    network.onError = [&](QNetworkReply *reply) {
        QVERIFY(!reply->isFinished());
        failed = true;
        loader.retainOnly({});
    };
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QNetworkReply")));
    loader.request(url);
    QTRY_VERIFY(failed);
    QCOMPARE(loader.phase(url), Phase::empty);
    network.onError = nullptr;
    loader.request(url);
    QTRY_COMPARE(loader.phase(url), Phase::failure);
}

void ThumbnailLoaderTest::diskCacheServesAFreshLoader_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<Phase>("offline");

    QTest::newRow("cacheable") << QByteArray("public, max-age=7200") << Phase::success;
    QTest::newRow("no freshness given, kept anyway") << QByteArray() << Phase::success;
    QTest::newRow("expired, kept anyway") << QByteArray("max-age=0") << Phase::success;
    QTest::newRow("no-store") << QByteArray("private, no-store") << Phase::failure;
}

void ThumbnailLoaderTest::diskCacheServesAFreshLoader()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(Phase, offline);

    const QByteArray bytes = encodedImage(QSize(480, 360), "JPG");
    m_server->route(QStringLiteral("/vi/xyz/hqdefault.jpg"),
        [bytes, cacheControl](
            const LoopbackHttpServer::Request &) { return imageResponse(bytes, cacheControl); });
    const QUrl url = m_server->url(QStringLiteral("/vi/xyz/hqdefault.jpg"));
    QTemporaryDir folder;
    const QString cache = folder.filePath(QStringLiteral("thumbnails"));
    {
        ThumbnailLoader loader(*m_network, cache);
        QSignalSpy finished(&loader, &ThumbnailLoader::finished);
        loader.request(url);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(loader.phase(url), Phase::success);
    }
    QCOMPARE(m_server->requestCount(QStringLiteral("/vi/xyz/hqdefault.jpg")), 1);
    QCOMPARE(filesUnder(cache).isEmpty(), offline != Phase::success);

    // Nothing listens at the address any more; only the disk can answer.
    m_server.reset();
    QNetworkAccessManager network;
    ThumbnailLoader loader(network, cache);
    QSignalSpy finished(&loader, &ThumbnailLoader::finished);
    loader.request(url);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(loader.phase(url), offline);
    if (offline == Phase::success)
        QCOMPARE(loader.image(url).size(), QSize(240, 136));
}

// A loader given no folder keeps its images in memory: nothing lands under the cache location
// (the user's, outside of tests), and a second loader fetches again.
void ThumbnailLoaderTest::withoutAFolderNothingIsWritten()
{
    const QByteArray bytes = encodedImage(QSize(480, 360), "JPG");
    m_server->route(
        QStringLiteral("/vi/mem/hqdefault.jpg"), [bytes](const LoopbackHttpServer::Request &) {
            return imageResponse(bytes, "public, max-age=7200");
        });
    const QUrl url = m_server->url(QStringLiteral("/vi/mem/hqdefault.jpg"));
    for (int run = 1; run <= 2; ++run) {
        ThumbnailLoader loader(*m_network);
        loader.request(url);
        QTRY_COMPARE(loader.phase(url), Phase::success);
        QCOMPARE(m_server->requestCount(QStringLiteral("/vi/mem/hqdefault.jpg")), run);
    }
    QCOMPARE(filesUnder(m_home.path()), QStringList());
}

QTEST_MAIN(ThumbnailLoaderTest)
#include "tst_thumbnailloader.moc"
