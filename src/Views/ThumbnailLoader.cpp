#include "Views/ThumbnailLoader.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// About 125 thumbnails at the largest size: well over ten screens of cards.
constexpr qsizetype memoryCacheBytes = 16 * 1024 * 1024;
constexpr qint64 diskCacheBytes = 100 * 1024 * 1024;
constexpr int transferTimeoutMs = 20000;
constexpr int maxRedirects = 5;

// The size an image of `size` is scaled to so that it covers maxImageSize; never enlarged.
QSize coveringSize(const QSize &size)
{
    const QSize bound = ThumbnailLoader::maxImageSize;
    const double factor
        = std::max(double(bound.width()) / size.width(), double(bound.height()) / size.height());
    if (factor >= 1)
        return size;
    return { std::max(bound.width(), int(std::lround(size.width() * factor))),
        std::max(bound.height(), int(std::lround(size.height() * factor))) };
}

QRect centreCut(const QSize &size)
{
    const QSize cut = size.boundedTo(ThumbnailLoader::maxImageSize);
    return { QPoint((size.width() - cut.width()) / 2, (size.height() - cut.height()) / 2), cut };
}

// Runs on a worker thread. Readers that can decode at a smaller size (JPEG) do so, which is
// most of the cost for a full-size video frame.
QImage decodeThumbnail(QByteArray data)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        const QSize scaled = coveringSize(full);
        if (scaled != full)
            reader.setScaledSize(scaled);
        const QRect cut = centreCut(scaled);
        if (cut.size() != scaled)
            reader.setScaledClipRect(cut);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A reader that ignored the size hints, or could not tell the size beforehand.
    if (image.width() > ThumbnailLoader::maxImageSize.width()
        || image.height() > ThumbnailLoader::maxImageSize.height()) {
        const QSize scaled = coveringSize(image.size());
        if (scaled != image.size())
            image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = image.copy(centreCut(image.size()));
    }
    return image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Stops a reply that is still under way. One that already failed is on its way to finished():
// aborting it would report a second error (Qt warns about that), and one that finished has
// nothing left to stop.
void stopIfRunning(QNetworkReply *reply)
{
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
}

// Lets go of a fetch nobody waits for. Deleting the reply cancels its transfer on Qt's network
// thread. It is not aborted first: a failure that thread already sent on would then arrive as
// a second error (the reply cannot tell yet), which Qt warns about.
void drop(QNetworkReply *reply, QObject *receiver)
{
    reply->disconnect(receiver);
    reply->deleteLater();
}

} // namespace

ThumbnailLoader::ThumbnailLoader(
    QNetworkAccessManager &network, QObject *parent, int maxConcurrentRequests)
    : ThumbnailLoader(network, QString(), parent, maxConcurrentRequests)
{
}

ThumbnailLoader::ThumbnailLoader(QNetworkAccessManager &network, const QString &diskCacheFolder,
    QObject *parent, int maxConcurrentRequests)
    : QObject(parent)
    , m_network(network)
    , m_maxConcurrent(std::max(1, maxConcurrentRequests))
    , m_images(memoryCacheBytes)
{
    m_decoders.setMaxThreadCount(2);
    // A cache of our own rather than one set on the shared manager: there it would also keep
    // the tool downloads and API answers that go through that manager.
    if (!diskCacheFolder.isEmpty()) {
        m_diskThread = new QThread(this);
        m_diskThread->setObjectName(QStringLiteral("Thumbnail disk cache"));
        m_diskCache = new QNetworkDiskCache;
        m_diskCache->moveToThread(m_diskThread);
        m_diskThread->start(QThread::LowPriority);
        // The cache makes its folders when it is given them: on its own thread, so that the
        // window does not wait on the disk.
        onDisk([diskCacheFolder](QNetworkDiskCache &cache) {
            cache.setCacheDirectory(diskCacheFolder);
            cache.setMaximumCacheSize(diskCacheBytes);
        });
    }
}

QString ThumbnailLoader::defaultDiskCacheFolder()
{
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cacheRoot.isEmpty() ? QString() : cacheRoot + QStringLiteral("/thumbnails");
}

ThumbnailLoader::~ThumbnailLoader()
{
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_running)) {
        if (reply)
            drop(reply, this);
    }
    // Images on their way to the disk are written before the loader goes: the thread's work
    // runs in order, so once a call made now has run, all earlier ones have.
    if (m_diskThread) {
        QMetaObject::invokeMethod(
            m_diskCache, [] {}, Qt::BlockingQueuedConnection);
        m_diskThread->quit();
        m_diskThread->wait();
        delete m_diskCache;
    }
}

void ThumbnailLoader::onDisk(std::function<void(QNetworkDiskCache &)> work)
{
    if (!m_diskCache)
        return;
    QMetaObject::invokeMethod(
        m_diskCache, [cache = m_diskCache, work = std::move(work)] { work(*cache); });
}

void ThumbnailLoader::lookUpOnDisk(const QUrl &url)
{
    m_lookingUp.insert(url);
    onDisk([this, url](QNetworkDiskCache &cache) {
        QByteArray data;
        if (const std::unique_ptr<QIODevice> stored(cache.data(url)); stored)
            data = stored->read(maxBodyBytes + 1);
        if (data.size() > maxBodyBytes) {
            cache.remove(url);
            data.clear();
        }
        // The loader waits for this thread before it goes, so it is still there to hear.
        QMetaObject::invokeMethod(
            this, [this, url, data] { foundOnDisk(url, data); }, Qt::QueuedConnection);
    });
}

void ThumbnailLoader::foundOnDisk(const QUrl &url, const QByteArray &data)
{
    // Not wanted any more: a card that comes back asks again.
    if (!m_lookingUp.remove(url))
        return;
    if (data.isEmpty())
        enqueue(url);
    else
        decode(url, data, std::nullopt);
}

ThumbnailLoader::Phase ThumbnailLoader::phase(const QUrl &url) const
{
    if (m_images.contains(url))
        return Phase::success;
    if (m_failed.contains(url))
        return Phase::failure;
    if (m_lookingUp.contains(url) || m_waitingSet.contains(url) || m_running.contains(url)
        || m_decoding.contains(url))
        return Phase::loading;
    return Phase::empty;
}

QImage ThumbnailLoader::image(const QUrl &url) const
{
    const QImage *image = m_images.object(url);
    return image ? *image : QImage();
}

void ThumbnailLoader::request(const QUrl &url)
{
    if (phase(url) != Phase::empty)
        return;
    if (!isFetchable(url)) {
        m_failed.insert(url);
        QMetaObject::invokeMethod(
            this, [this, url] { emit finished(url); }, Qt::QueuedConnection);
        return;
    }
    if (m_diskCache)
        lookUpOnDisk(url);
    else
        enqueue(url);
}

void ThumbnailLoader::enqueue(const QUrl &url)
{
    m_waiting.push_back(url);
    m_waitingSet.insert(url);
    startWaiting();
}

void ThumbnailLoader::retainOnly(const QSet<QUrl> &wanted)
{
    m_lookingUp.removeIf([&](const QUrl &url) { return !wanted.contains(url); });
    std::erase_if(m_waiting, [&](const QUrl &url) {
        if (wanted.contains(url))
            return false;
        m_waitingSet.remove(url);
        return true;
    });
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        const QPointer<QNetworkReply> reply = it.value();
        it = m_running.erase(it);
        if (reply)
            drop(reply, this);
    }
    startWaiting();
}

void ThumbnailLoader::startWaiting()
{
    while (m_running.size() < m_maxConcurrent && !m_waiting.empty()) {
        const QUrl url = m_waiting.front();
        m_waiting.pop_front();
        m_waitingSet.remove(url);

        QNetworkRequest request(url);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(maxRedirects);
        // A server that stops answering must not hold a place in the queue for ever.
        request.setTransferTimeout(transferTimeoutMs);
        QNetworkReply *reply = m_network.get(request);
        m_running.insert(url, reply);
        connect(
            reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
                if (received > maxBodyBytes || total > maxBodyBytes)
                    stopIfRunning(reply);
            });
        connect(
            reply, &QNetworkReply::finished, this, [this, reply, url] { handleReply(reply, url); });
    }
}

void ThumbnailLoader::handleReply(QNetworkReply *reply, const QUrl &url)
{
    reply->deleteLater();
    m_running.remove(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool received = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (received) {
        QNetworkCacheMetaData metaData;
        metaData.setUrl(url);
        // Only what a reader of the stored copy needs; cookies and the like stay off the disk.
        metaData.setRawHeaders({ { "Content-Type", reply->rawHeader("Content-Type") } });
        metaData.setSaveToDisk(!reply->rawHeader("Cache-Control").toLower().contains("no-store"));
        decode(url, reply->readAll(), metaData);
    } else {
        m_failed.insert(url);
    }
    startWaiting();
    if (!received)
        emit finished(url);
}

void ThumbnailLoader::decode(
    const QUrl &url, const QByteArray &data, const std::optional<QNetworkCacheMetaData> &store)
{
    m_decoding.insert(url);
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, url, data, store] {
        watcher->deleteLater();
        m_decoding.remove(url);
        const QImage image = watcher->result();
        if (image.isNull() && !store) {
            // The stored copy no longer decodes: drop it and fetch the image again.
            onDisk([url](QNetworkDiskCache &cache) { cache.remove(url); });
            enqueue(url);
            return;
        }
        if (image.isNull()) {
            m_failed.insert(url);
        } else {
            m_images.insert(url, new QImage(image), image.sizeInBytes());
            if (m_diskCache && store && store->saveToDisk()) {
                onDisk([store = *store, data](QNetworkDiskCache &cache) {
                    if (QIODevice *device = cache.prepare(store)) {
                        if (device->write(data) == data.size())
                            cache.insert(device);
                        else
                            cache.remove(store.url());
                    }
                });
            }
        }
        emit finished(url);
    });
    watcher->setFuture(QtConcurrent::run(&m_decoders, decodeThumbnail, data));
}
