#pragma once

#include <QByteArray>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>

class QNetworkAccessManager;
class QNetworkReply;

namespace NetworkAccess {

// The process's one network access manager. Created on first use and kept for the rest of the
// process; it lives in the application's main thread.
QNetworkAccessManager *shared();

// The manager for the maker's server alone (the version gate and the ping), long-lived like
// shared(). A request there whose answer's head never ends has its manager's connections
// cleared (see readBounded()), which must not cut off the downloads and look-ups on shared().
QNetworkAccessManager *makersServer();

// co_await NetworkAccess::replyEnd(reply) resumes once the reply has finished, or as soon as it is
// destroyed unfinished: a network access manager that goes away deletes its replies without a
// finished signal, and a coroutine awaiting the reply itself would stay suspended for ever. Test
// the reply (held in a QPointer) afterwards. The second case resumes inside that destruction: the
// coroutine must then touch nothing that may be gone, the manager and the reply included.
class ReplyEnd
{
public:
    explicit ReplyEnd(QNetworkReply *reply);
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept { }

private:
    QPointer<QNetworkReply> m_reply;
};

inline ReplyEnd replyEnd(QNetworkReply *reply)
{
    return ReplyEnd(reply);
}

// What a bounded read of an answer kept.
struct BoundedAnswer
{
    QByteArray body; // at most the limit
    bool tooLarge = false; // the body went beyond the limit, and the reply was cut off there
    // The reply ended (the deadline, a time-out, a failed connection) before the answer's head
    // had. Qt 6.4 goes on reading a head that the server never ends by itself after the reply
    // is gone; only clearing the manager's connections (clearConnectionCache()) stops that.
    // False for a reply that went with its manager.
    bool headNeverEnded = false;
};

// Awaits the end of reply while taking its body as it arrives, so that neither this code nor the
// network layer ever holds more of it than maxBytes: a longer body cuts the reply off at once.
// With maxBytes 0 nothing is kept, and the reply is cut off as soon as its body begins. It is
// also cut off once the deadline has passed since this call, however slowly the server keeps
// sending. A reply that is cut off is deleted (on a later turn of the event loop) and ends
// unanswered, as one whose manager went away: hold it in a QPointer, let the caller delete it
// only while that is set, and test the pointer afterwards, as after replyEnd().
QCoro::Task<BoundedAnswer> readBounded(
    QPointer<QNetworkReply> reply, qint64 maxBytes, std::chrono::milliseconds deadline);

} // namespace NetworkAccess
