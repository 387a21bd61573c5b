#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for tests. Routes match the request path exactly;
// unknown paths answer 404. Every request is recorded.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QString path; // without the query
        QString query; // the raw query, without "?"
        QUrl url; // the full address as the server saw it
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0; // wait this long before answering
        bool hang = false; // never answer (the client must time out)
        bool dropConnection = false; // close the connection without an answer
        bool hold = false; // keep the answer until releaseHeld()
        // After body, blanks without end and without a length, as fast as the client takes
        // them (the server's own buffer stays small); with trickleMs, one blank every trickleMs.
        bool endless = false;
        int trickleMs = 0;
        // The same without end inside a header line, so the answer's head never ends.
        bool endlessHead = false;
    };

    using Handler = std::function<Response(const Request &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Starts listening on a free loopback port; false when that fails.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QUrl url(const QString &path = QString()) const;

    void route(const QString &path, Handler handler);
    void routeBody(const QString &path, const QByteArray &body, int status = 200,
        const QByteArray &contentType = "application/octet-stream");
    // Serves a file from disk, honouring single byte ranges ("Range: bytes=a-b").
    void routeFile(const QString &path, const QString &filePath,
        const QByteArray &contentType = "application/octet-stream");
    // Answers every path that starts with the prefix and has no route of its own.
    void routePrefix(const QString &prefix, Handler handler);
    // Serves every file below a folder under the given path prefix (e.g. "/media/").
    void routeFolder(const QString &prefix, const QString &folder);
    void removeRoute(const QString &path);

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // A server that answers many requests need not remember them (on by default).
    void setRecordsRequests(bool records) { m_recordsRequests = records; }

    // Paths of the held requests whose client is still connected, in order of arrival.
    QStringList heldPaths();
    // Sends the answers held so far; returns how many went out.
    int releaseHeld();

    static QByteArray reasonPhrase(int status);

    // Bytes of endless answers sent so far, and endless answers still being sent.
    qint64 endlessBytesSent() const { return m_endlessBytesSent; }
    int endlessAnswersOpen() const { return m_endlessAnswersOpen; }

signals:
    void requestReceived(const QString &path);

private:
    void handleConnection(QTcpSocket *socket);
    void tryHandle(QTcpSocket *socket);
    Response dispatch(const Request &request);
    void send(QTcpSocket *socket, const Response &response);
    void sendEndless(QTcpSocket *socket, const Response &response);

    struct Held
    {
        QPointer<QTcpSocket> socket;
        QString path;
        Response response;
    };

    QTcpServer m_server;
    QHash<QString, Handler> m_routes;
    QList<QPair<QString, Handler>> m_prefixes;
    QList<QPair<QString, QString>> m_folders;
    QList<Request> m_requests;
    bool m_recordsRequests = true;
    QList<Held> m_held;
    qint64 m_endlessBytesSent = 0;
    int m_endlessAnswersOpen = 0;
};
