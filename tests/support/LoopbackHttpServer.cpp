#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace {
using Header = QPair<QByteArray, QByteArray>;
} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            handleConnection(socket);
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackHttpServer::route(const QString &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void LoopbackHttpServer::routeBody(
    const QString &path, const QByteArray &body, int status, const QByteArray &contentType)
{
    route(path, [body, status, contentType](const Request &) {
        Response r;
        r.status = status;
        r.body = body;
        r.headers.append(Header("Content-Type", contentType));
        return r;
    });
}

namespace {
using Header = QPair<QByteArray, QByteArray>;

LoopbackHttpServer::Response fileResponse(const LoopbackHttpServer::Request &request,
    const QString &filePath, const QByteArray &contentType)
{
    LoopbackHttpServer::Response r;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        r.status = 404;
        return r;
    }
    const QByteArray all = file.readAll();
    r.headers.append(Header("Content-Type", contentType));
    r.headers.append(Header("Accept-Ranges", "bytes"));
    const QByteArray range = request.headers.value("range");
    static const QRegularExpression rangeExpression(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto match = rangeExpression.match(QString::fromLatin1(range).trimmed());
    if (!range.isEmpty() && match.hasMatch() && !all.isEmpty()) {
        const qint64 size = all.size();
        qint64 first = match.captured(1).isEmpty() ? -1 : match.captured(1).toLongLong();
        qint64 last = match.captured(2).isEmpty() ? size - 1 : match.captured(2).toLongLong();
        if (first < 0) { // suffix range
            first = qMax<qint64>(0, size - last);
            last = size - 1;
        }
        last = qMin(last, size - 1);
        if (first > last) {
            r.status = 416;
            r.headers.append(Header("Content-Range", "bytes */" + QByteArray::number(size)));
            return r;
        }
        r.status = 206;
        r.body = all.mid(first, last - first + 1);
        r.headers.append({ "Content-Range",
            "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/"
                + QByteArray::number(size) });
        return r;
    }
    r.body = all;
    return r;
}

QByteArray contentTypeFor(const QString &path)
{
    if (path.endsWith(QLatin1String(".mpd")))
        return "application/dash+xml";
    if (path.endsWith(QLatin1String(".mp4")) || path.endsWith(QLatin1String(".m4s")))
        return "video/mp4";
    if (path.endsWith(QLatin1String(".m4a")))
        return "audio/mp4";
    if (path.endsWith(QLatin1String(".json")))
        return "application/json";
    if (path.endsWith(QLatin1String(".html")))
        return "text/html";
    return "application/octet-stream";
}
} // namespace

void LoopbackHttpServer::routeFile(
    const QString &path, const QString &filePath, const QByteArray &contentType)
{
    route(path, [filePath, contentType](const Request &request) {
        return fileResponse(request, filePath, contentType);
    });
}

void LoopbackHttpServer::routePrefix(const QString &prefix, Handler handler)
{
    m_prefixes.append({ prefix, std::move(handler) });
}

void LoopbackHttpServer::routeFolder(const QString &prefix, const QString &folder)
{
    m_folders.append({ prefix, folder });
}

void LoopbackHttpServer::removeRoute(const QString &path)
{
    m_routes.remove(path);
}

int LoopbackHttpServer::requestCount(const QString &path) const
{
    int count = 0;
    for (const Request &r : m_requests)
        count += r.path == path ? 1 : 0;
    return count;
}

QByteArray LoopbackHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void LoopbackHttpServer::handleConnection(QTcpSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { tryHandle(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttpServer::tryHandle(QTcpSocket *socket)
{
    if (socket->property("handled").toBool())
        return;
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(
                line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    const int question = target.indexOf('?');
    request.path = QString::fromUtf8(
        QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question)));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    request.url = url(QString::fromUtf8(target));
    socket->setProperty("handled", true);

    if (m_recordsRequests)
        m_requests.append(request);
    emit requestReceived(request.path);
    const Response response = dispatch(request);
    if (response.hang)
        return;

    if (response.hold) {
        m_held.append({ socket, request.path, response });
        return;
    }
    if (response.delayMs > 0)
        QTimer::singleShot(
            response.delayMs, socket, [this, socket, response] { send(socket, response); });
    else
        send(socket, response);
}

void LoopbackHttpServer::send(QTcpSocket *socket, const Response &response)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    if (response.endless || response.endlessHead) {
        sendEndless(socket, response);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto &header : response.headers) {
        out += header.first + ": " + header.second + "\r\n";
        hasType = hasType || header.first.toLower() == "content-type";
    }
    if (!hasType)
        out += "Content-Type: application/octet-stream\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
}

void LoopbackHttpServer::sendEndless(QTcpSocket *socket, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (response.endlessHead)
        head += "X-Filler: ";
    else
        head += "Connection: close\r\n\r\n" + response.body;
    socket->write(head);
    ++m_endlessAnswersOpen;
    connect(socket, &QObject::destroyed, this, [this] { --m_endlessAnswersOpen; });

    if (response.trickleMs > 0) {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->write(" ");
            ++m_endlessBytesSent;
        });
        timer->start(response.trickleMs);
        return;
    }
    // Refilled only when the last block has left, so the server never buffers more than one.
    static const QByteArray block(64 * 1024, ' ');
    const auto refill = [this, socket] {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
            return;
        socket->write(block);
        m_endlessBytesSent += block.size();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

QStringList LoopbackHttpServer::heldPaths()
{
    m_held.removeIf([](const Held &held) {
        return !held.socket || held.socket->state() != QAbstractSocket::ConnectedState;
    });
    QStringList paths;
    for (const Held &held : std::as_const(m_held))
        paths.append(held.path);
    return paths;
}

int LoopbackHttpServer::releaseHeld()
{
    const QList<Held> held = std::exchange(m_held, {});
    int sent = 0;
    for (const Held &entry : held) {
        if (!entry.socket || entry.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        send(entry.socket, entry.response);
        ++sent;
    }
    return sent;
}

LoopbackHttpServer::Response LoopbackHttpServer::dispatch(const Request &request)
{
    const auto it = m_routes.constFind(request.path);
    if (it != m_routes.constEnd())
        return it.value()(request);
    for (const auto &[prefix, handler] : m_prefixes) {
        if (request.path.startsWith(prefix))
            return handler(request);
    }
    for (const auto &[prefix, folder] : m_folders) {
        if (!request.path.startsWith(prefix))
            continue;
        const QString relative = request.path.mid(prefix.size());
        const QString filePath = QDir::cleanPath(folder + QLatin1Char('/') + relative);
        if (!filePath.startsWith(QDir::cleanPath(folder) + QLatin1Char('/')))
            break;
        if (QFileInfo(filePath).isFile())
            return fileResponse(request, filePath, contentTypeFor(filePath));
    }
    Response notFound;
    notFound.status = 404;
    notFound.body = "not found";
    return notFound;
}
