#include "Services/NetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <memory>
#include <utility>

namespace NetworkAccess {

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

} // namespace NetworkAccess
