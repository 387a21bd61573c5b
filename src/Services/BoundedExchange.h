#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <optional>

class QTcpSocket;

// One small HTTP/1.1 request and its answer, read here with every part bounded: the head, the
// body, and the time all of it (redirects included) may take. Qt's HTTP layer reads an answer's
// head for as long as the server sends it, on its own thread, after the reply is gone, and only
// a blocking clearing of its connections stops that; here a bad answer is ended by closing the
// socket, at once. Meant for the maker's server's two requests, not as a general client.
//
// https is verified as by Qt's defaults; redirects are followed like Qt's default policy (no
// https to http, at most a few). There is no cache. The object deletes itself once it ended, and
// goes with its parent should that go first.
class BoundedExchange : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxHeadBytes = 16 * 1024;
    static constexpr int maxRedirects = 10;

    struct Answer
    {
        std::optional<int> status; // of the last head read; none when no head ended
        QByteArray body; // at most maxBodyBytes
        bool complete = false; // the whole body arrived (not only the bounded start of it)
        bool tooLarge = false; // the body went beyond maxBodyBytes
        bool headNeverEnded = false; // ended (deadline, closed, too long) inside a head
    };

    struct Request
    {
        QUrl url;
        QByteArray method = "GET";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // With 0 the exchange ends as soon as the head has (the body is not read).
        qint64 maxBodyBytes = 0;
        std::chrono::milliseconds deadline { 10000 };
    };

    // Starts at once; parent: what the exchange goes with (may be null).
    BoundedExchange(Request request, QObject *parent);
    ~BoundedExchange() override;

    // co_await exchange->ended(): the answer, once the exchange ended; an empty answer when it
    // went with its parent. The exchange must not be touched afterwards.
    class Ended
    {
    public:
        explicit Ended(BoundedExchange *exchange);
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Answer await_resume();

    private:
        friend class BoundedExchange;
        BoundedExchange *m_exchange;
        Answer m_answer;
    };
    Ended ended() { return Ended(this); }

private:
    enum class Stage { head, body, chunkSize, chunkData, chunkEnd, trailer };

    void connectTo(const QUrl &url);
    void readAvailable();
    void onDisconnected();
    // Returns false when the exchange ended or moved on (a redirect).
    bool takeHead(QByteArray &data);
    void takeBody(QByteArray &data);
    void append(const QByteArray &bytes);
    void finish();

    Request m_request;
    QUrl m_url;
    int m_redirects = 0;
    QPointer<QTcpSocket> m_socket;
    QTimer m_deadline;
    Stage m_stage = Stage::head;
    QByteArray m_pending; // a head or a chunk line not yet ended
    std::optional<qint64> m_remaining; // body or chunk bytes still to come, when known
    Answer m_answer;
    bool m_finished = false;
    std::coroutine_handle<> m_waiter;
    Ended *m_awaiting = nullptr;
};
