#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QNetworkCacheMetaData>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;
class QThread;

// Fetches thumbnails for the cards on the process's one network manager: a memory cache of
// decoded images, a disk cache in a folder it is given (the application gives the one under the
// user's cache location), a few requests at a time in order of asking, and nothing for images no
// card wants any more. The disk cache is read and written on
// a thread of its own: keeping it within its size walks every stored file, which would stall
// the window in the middle of a scroll.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    enum class Phase { empty, loading, success, failure };

    // Images are kept at most this large: the card's 120 x 68 thumbnail at a device-pixel
    // ratio of 2. Larger images are scaled to cover it and cut to its centre.
    static constexpr QSize maxImageSize { 240, 136 };
    // An answer larger than this is abandoned and counts as a failure.
    static constexpr qint64 maxBodyBytes = 8 * 1024 * 1024;

    // Images are kept in memory only.
    explicit ThumbnailLoader(
        QNetworkAccessManager &network, QObject *parent = nullptr, int maxConcurrentRequests = 4);
    // Images are also kept on disk in `diskCacheFolder` (created when missing); none when empty.
    ThumbnailLoader(QNetworkAccessManager &network, const QString &diskCacheFolder,
        QObject *parent = nullptr, int maxConcurrentRequests = 4);
    ~ThumbnailLoader() override;

    // The application's disk cache: "thumbnails" under the user's cache location; empty when
    // there is no such location.
    static QString defaultDiskCacheFolder();

    // success: the image is in memory; failure: the last fetch failed; loading: asked for and not
    // yet answered; empty: never asked for (or dropped from memory).
    Phase phase(const QUrl &url) const;
    // The decoded image, or a null image unless phase() is success.
    QImage image(const QUrl &url) const;

    // Asks for the image unless it is in memory, failed, or already asked for. Only http and
    // https addresses are fetched; any other fails at once (finished() follows on the next turn).
    void request(const QUrl &url);
    // Forgets waiting requests and aborts running ones whose address is not in `wanted`: the
    // cards that asked for them have scrolled away. Those go back to empty, so a card that comes
    // back asks again.
    void retainOnly(const QSet<QUrl> &wanted);

signals:
    // The image at `url` arrived (phase success) or could not be had (phase failure).
    void finished(const QUrl &url);

private:
    void startWaiting();
    void handleReply(QNetworkReply *reply, const QUrl &url);
    // Runs `work` with the disk cache on its thread; later calls run after earlier ones.
    void onDisk(std::function<void(QNetworkDiskCache &)> work);
    void lookUpOnDisk(const QUrl &url);
    void foundOnDisk(const QUrl &url, const QByteArray &data);
    // `store` is set for an image that came from the network and may be kept on disk.
    void decode(
        const QUrl &url, const QByteArray &data, const std::optional<QNetworkCacheMetaData> &store);
    void enqueue(const QUrl &url);

    QNetworkAccessManager &m_network;
    const int m_maxConcurrent;
    // Decoding has threads of its own: the raster engine hands large fills to the global pool
    // and waits for them, so a frame must never queue behind a burst of decodes there.
    QThreadPool m_decoders;
    QThread *m_diskThread = nullptr;
    QNetworkDiskCache *m_diskCache = nullptr; // lives on m_diskThread; used only there
    QSet<QUrl> m_lookingUp;
    QCache<QUrl, QImage> m_images;
    QSet<QUrl> m_failed;
    std::deque<QUrl> m_waiting;
    QSet<QUrl> m_waitingSet;
    QHash<QUrl, QPointer<QNetworkReply>> m_running;
    QSet<QUrl> m_decoding;
};
