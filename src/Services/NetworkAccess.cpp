#include "Services/NetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

namespace NetworkAccess {

QNetworkAccessManager *makersServer()
{
    static QNetworkAccessManager *const manager = [] {
        auto *created = new QNetworkAccessManager;
        if (const QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return manager;
}

QNetworkAccessManager *shared()
{
    // Never deleted: it must outlive every coroutine that still holds a reply from it.
    static QNetworkAccessManager *const manager = [] {
        auto *created = new QNetworkAccessManager;
        if (const QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return manager;
}

ReplyEnd::ReplyEnd(QNetworkReply *reply)
    : m_reply(reply)
{
}

bool ReplyEnd::await_ready() const noexcept
{
    return !m_reply || m_reply->isFinished();
}

void ReplyEnd::await_suspend(std::coroutine_handle<> waiter)
{
    // Both signals may come (finished, then the reply's deletion): only the first resumes, and
    // the connections go with it, since the frame they would resume may be gone by the second.
    struct Wait
    {
        std::coroutine_handle<> waiter;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
    };
    const auto wait = std::make_shared<Wait>();
    wait->waiter = waiter;
    const auto resume = [wait] {
        QObject::disconnect(wait->finished);
        QObject::disconnect(wait->destroyed);
        if (const std::coroutine_handle<> h = std::exchange(wait->waiter, {}))
            h.resume();
    };
    wait->finished = QObject::connect(m_reply, &QNetworkReply::finished, resume);
    wait->destroyed = QObject::connect(m_reply, &QObject::destroyed, resume);
}

QCoro::Task<BoundedAnswer> readBounded(
    QPointer<QNetworkReply> reply, qint64 maxBytes, std::chrono::milliseconds deadline)
{
    struct Reading
    {
        BoundedAnswer answer;
        bool cut = false;
    };
    const auto reading = std::make_shared<Reading>();
    if (!reply)
        co_return reading->answer;
    QNetworkReply *const r = reply.data();
    // Taken from the reply as it comes, so its own buffer never grows either. A reply is cut off
    // by deleting it: aborting one that carries an error status already makes Qt warn. The
    // connections and the timer have the reply as their context: they end with it.
    const auto take = [r, reading, maxBytes] {
        while (!reading->cut && r->isOpen() && r->bytesAvailable() > 0) {
            const QByteArray chunk = r->read(maxBytes - reading->answer.body.size() + 1);
            if (chunk.isEmpty())
                return;
            if (reading->answer.body.size() + chunk.size() > maxBytes) {
                reading->cut = true;
                reading->answer.tooLarge = maxBytes > 0;
                r->deleteLater();
                return;
            }
            reading->answer.body += chunk;
        }
    };
    QObject::connect(r, &QIODevice::readyRead, r, take);
    QTimer::singleShot(deadline, r, [r, reading] {
        reading->cut = true;
        reading->answer.headNeverEnded
            = !r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        r->deleteLater();
    });
    take();
    co_await replyEnd(r);
    // Qt's own transfer time-out may have ended the reply first; either way, what counts is
    // whether its head ever ended. A reply that is gone was cut off above (and noted there) or
    // went with its manager.
    if (reply) {
        take();
        reading->answer.headNeverEnded
            = !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    co_return reading->answer;
}

} // namespace NetworkAccess
