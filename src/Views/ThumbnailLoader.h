#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches thumbnails for the cards on the process's one network manager: a memory cache of
// decoded images, a disk cache under the cache location, a few requests at a time in order of
// asking, and nothing for images no card wants any more.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    enum class Phase { empty, loading, success, failure };

    explicit ThumbnailLoader(QNetworkAccessManager &network, QObject *parent = nullptr,
        int maxConcurrentRequests = 4);
    ~ThumbnailLoader() override;

    // success: the image is in memory; failure: the last fetch failed; loading: asked for and not
    // yet answered; empty: never asked for (or dropped from memory).
    Phase phase(const QUrl &url) const;
    // The decoded image, or a null image unless phase() is success.
    QImage image(const QUrl &url) const;

    // Asks for the image unless it is in memory, failed, or already asked for.
    void request(const QUrl &url);
    // Forgets waiting requests and aborts running ones whose address is not in `wanted`: the
    // cards that asked for them have scrolled away.
    void retainOnly(const QSet<QUrl> &wanted);

signals:
    // The image at `url` arrived (phase success) or could not be had (phase failure).
    void finished(const QUrl &url);

private:
    void startWaiting();
    void handleReply(QNetworkReply *reply, const QUrl &url);

    QNetworkAccessManager &m_network;
    const int m_maxConcurrent;
    QCache<QUrl, QImage> m_images;
    QSet<QUrl> m_failed;
    std::deque<QUrl> m_waiting;
    QSet<QUrl> m_waitingSet;
    QHash<QUrl, QPointer<QNetworkReply>> m_running;
};
