#pragma once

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

} // namespace NetworkAccess
