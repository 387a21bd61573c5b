#include "Services/BoundedExchange.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <utility>

namespace {

constexpr qsizetype maxLineBytes = 1024;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

BoundedExchange::BoundedExchange(Request request, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_answer.headNeverEnded = m_stage == Stage::head;
        finish();
    });
    m_deadline.start(m_request.deadline);
    connectTo(m_request.url);
}

BoundedExchange::~BoundedExchange()
{
    // The socket is a child, and would otherwise report its closing to this half-gone object.
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket.data();
    }
    if (!m_finished) {
        m_finished = true;
        m_answer = Answer();
        if (Ended *awaiting = std::exchange(m_awaiting, nullptr)) {
            awaiting->m_answer = Answer();
            std::exchange(m_waiter, {}).resume();
        }
    }
}

void BoundedExchange::connectTo(const QUrl &url)
{
    m_url = url;
    m_stage = Stage::head;
    m_pending.clear();
    m_remaining.reset();
    m_answer = Answer();
    const bool secure = url.scheme() == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty()
        || (!secure && url.scheme() != QLatin1String("http"))) {
        QTimer::singleShot(0, this, &BoundedExchange::finish);
        return;
    }

    QByteArray target
        = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray message = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: "
        + url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1()
        + "\r\nConnection: close\r\nUser-Agent: Mozilla/5.0\r\n";
    for (const auto &[name, value] : std::as_const(m_request.headers))
        message += name + ": " + value + "\r\n";
    if (m_request.method != "GET" || !m_request.body.isEmpty())
        message += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
    message += "\r\n" + m_request.body;

    QTcpSocket *socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    const auto send = [socket, message] { socket->write(message); };
    connect(socket, &QTcpSocket::readyRead, this, &BoundedExchange::readAvailable);
    connect(socket, &QTcpSocket::disconnected, this, &BoundedExchange::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &BoundedExchange::onDisconnected);
    if (secure) {
        // Certificate errors are not ignored: the handshake fails and the socket reports it.
        auto *tls = static_cast<QSslSocket *>(socket);
        connect(tls, &QSslSocket::encrypted, this, send);
        tls->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        connect(socket, &QTcpSocket::connected, this, send);
        socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}

void BoundedExchange::readAvailable()
{
    QTcpSocket *const socket = m_socket;
    while (!m_finished && socket == m_socket && socket->bytesAvailable() > 0) {
        QByteArray data = socket->read(maxHeadBytes);
        while (!data.isEmpty() && !m_finished && socket == m_socket) {
            if (m_stage == Stage::head) {
                if (!takeHead(data))
                    return;
            } else {
                takeBody(data);
            }
        }
    }
}

void BoundedExchange::onDisconnected()
{
    if (m_finished)
        return;
    QTcpSocket *const socket = m_socket;
    readAvailable();
    if (m_finished || socket != m_socket)
        return;
    // Without a length, the body is whatever came before the server closed.
    if (m_stage == Stage::body && !m_remaining)
        m_answer.complete = true;
    m_answer.headNeverEnded = m_stage == Stage::head;
    finish();
}

bool BoundedExchange::takeHead(QByteArray &data)
{
    m_pending += data;
    data.clear();
    qsizetype end = -1;
    qsizetype endLength = 0;
    for (const QByteArray &ending : { QByteArray("\n\r\n"), QByteArray("\n\n") }) {
        const qsizetype at = m_pending.indexOf(ending);
        if (at >= 0 && (end < 0 || at < end)) {
            end = at;
            endLength = ending.size();
        }
    }
    if (end < 0) {
        if (m_pending.size() > maxHeadBytes) {
            m_answer.headNeverEnded = true;
            finish();
            return false;
        }
        return true;
    }
    if (end + endLength > maxHeadBytes) {
        m_answer.headNeverEnded = true;
        finish();
        return false;
    }
    data = m_pending.mid(end + endLength);
    const QList<QByteArray> lines = m_pending.left(end).split('\n');
    m_pending.clear();

    const QByteArray statusLine = lines.constFirst().trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool numeric = false;
    const int status
        = parts.size() >= 2 && parts.at(1).size() == 3 ? parts.at(1).toInt(&numeric) : 0;
    if (!statusLine.startsWith("HTTP/1.") || !numeric || status < 100) {
        finish();
        return false;
    }

    std::optional<qint64> length;
    bool chunked = false;
    QByteArray location;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || (length && *length != n)) {
                finish();
                return false;
            }
            length = n;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().contains("chunked");
        } else if (name == "location") {
            location = value;
        }
    }

    // An interim answer ("100 Continue") is followed by the real one.
    if (status < 200 && status != 101)
        return true;
    m_answer.status = status;

    if (isRedirect(status) && !location.isEmpty()) {
        const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
        const bool allowed = m_redirects < maxRedirects
            && (target.scheme() == QLatin1String("https")
                || (target.scheme() == QLatin1String("http")
                    && m_url.scheme() == QLatin1String("http")));
        if (!allowed) {
            finish();
            return false;
        }
        ++m_redirects;
        if (status == 303 || ((status == 301 || status == 302) && m_request.method == "POST")) {
            m_request.method = "GET";
            m_request.body.clear();
            m_request.headers.removeIf([](const auto &header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        connectTo(target);
        return false;
    }

    if (m_request.maxBodyBytes == 0 || status == 204 || status == 304) {
        m_answer.complete = status == 204 || status == 304;
        finish();
        return false;
    }
    if (chunked) {
        m_stage = Stage::chunkSize;
    } else {
        m_stage = Stage::body;
        m_remaining = length;
        if (length && *length > m_request.maxBodyBytes) {
            m_answer.tooLarge = true;
            finish();
            return false;
        }
        if (length == 0) {
            m_answer.complete = true;
            finish();
            return false;
        }
    }
    return true;
}

void BoundedExchange::takeBody(QByteArray &data)
{
    // A line of the chunked framing: false until it has ended.
    const auto line = [this, &data](QByteArray &out) {
        const qsizetype at = data.indexOf('\n');
        if (at < 0) {
            m_pending += data;
            data.clear();
            if (m_pending.size() > maxLineBytes)
                finish();
            return false;
        }
        out = (m_pending + data.left(at)).trimmed();
        data.remove(0, at + 1);
        m_pending.clear();
        return true;
    };

    while (!data.isEmpty() && !m_finished) {
        QByteArray text;
        switch (m_stage) {
        case Stage::head:
            return;
        case Stage::body:
        case Stage::chunkData: {
            const qsizetype n = m_remaining ? qsizetype(std::min<qint64>(*m_remaining, data.size()))
                                            : data.size();
            append(data.left(n));
            data.remove(0, n);
            if (m_finished || !m_remaining)
                break;
            *m_remaining -= n;
            if (*m_remaining == 0) {
                if (m_stage == Stage::body) {
                    m_answer.complete = true;
                    finish();
                } else {
                    m_stage = Stage::chunkEnd;
                }
            }
            break;
        }
        case Stage::chunkSize: {
            if (!line(text))
                break;
            bool ok = false;
            const qsizetype extension = text.indexOf(';');
            const qint64 size
                = (extension < 0 ? text : text.left(extension)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                finish();
            } else if (size == 0) {
                m_stage = Stage::trailer;
            } else if (size > m_request.maxBodyBytes - m_answer.body.size()) {
                m_answer.tooLarge = true;
                finish();
            } else {
                m_remaining = size;
                m_stage = Stage::chunkData;
            }
            break;
        }
        case Stage::chunkEnd:
            if (!line(text))
                break;
            if (!text.isEmpty())
                finish();
            else
                m_stage = Stage::chunkSize;
            break;
        case Stage::trailer:
            if (!line(text))
                break;
            if (text.isEmpty()) {
                m_answer.complete = true;
                finish();
            }
            break;
        }
    }
}

void BoundedExchange::append(const QByteArray &bytes)
{
    if (m_answer.body.size() + bytes.size() > m_request.maxBodyBytes) {
        m_answer.tooLarge = true;
        finish();
        return;
    }
    m_answer.body += bytes;
}

void BoundedExchange::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    deleteLater();
    if (Ended *awaiting = std::exchange(m_awaiting, nullptr)) {
        awaiting->m_answer = m_answer;
        std::exchange(m_waiter, {}).resume();
    }
}

BoundedExchange::Ended::Ended(BoundedExchange *exchange)
    : m_exchange(exchange)
{
}

bool BoundedExchange::Ended::await_ready() noexcept
{
    // Ended before it was awaited: the exchange stays until its deletion runs.
    if (!m_exchange->m_finished)
        return false;
    m_answer = m_exchange->m_answer;
    return true;
}

void BoundedExchange::Ended::await_suspend(std::coroutine_handle<> waiter)
{
    m_exchange->m_waiter = waiter;
    m_exchange->m_awaiting = this;
}

BoundedExchange::Answer BoundedExchange::Ended::await_resume()
{
    return std::move(m_answer);
}
