#include "LoopbackHttpServer.h"
#include "Services/BoundedExchange.h"

#include <QCoroTask>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Answers every connection with the given raw bytes once the request's head has come, then
// closes it or leaves it open; keeps what the client sent.
class RawServer
{
public:
    RawServer(QByteArray answer, bool close)
        : m_answer(std::move(answer))
        , m_close(close)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answered] {
                m_received += socket->readAll();
                if (*answered || !m_received.contains("\r\n\r\n"))
                    return;
                *answered = true;
                socket->write(m_answer);
                if (m_close)
                    socket->disconnectFromHost();
            });
        });
    }
    bool start() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    bool m_close;
    QByteArray m_received;
};

// An https server on loopback with a certificate made for this run (127.0.0.1 as its name),
// answering every request with the given raw bytes.
class TlsServer : public QTcpServer
{
public:
    explicit TlsServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
    }
    bool start(const QString &folder)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1" });
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return false;
        QFile cert(folder + QStringLiteral("/cert.pem"));
        QFile key(folder + QStringLiteral("/key.pem"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        m_certificate = QSslCertificate(cert.readAll());
        m_key = QSslKey(key.readAll(), QSsl::Rsa);
        return !m_certificate.isNull() && !m_key.isNull() && listen(QHostAddress::LocalHost);
    }
    QSslCertificate certificate() const { return m_certificate; }
    int requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            ++m_requests;
            socket->write(m_answer);
            socket->disconnectFromHost();
        });
        socket->startServerEncryption();
    }

private:
    QByteArray m_answer;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_requests = 0;
};

QCoro::Task<BoundedExchange::Answer> exchange(BoundedExchange::Request request)
{
    co_return co_await (new BoundedExchange(std::move(request), nullptr))->ended();
}

BoundedExchange::Answer run(BoundedExchange::Request request)
{
    return QCoro::waitFor(exchange(std::move(request)));
}

} // namespace

class BoundedExchangeTest : public QObject
{
    Q_OBJECT
private slots:
    void answer_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("status"); // 0: none
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<bool>("headNeverEnded");

        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
        const QByteArray sixteen(16, 'x');
        // clang-format off
        QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\nhello" << true
            << 200 << QByteArray("hello") << true << false << false;
        QTest::newRow("length, connection left open") << ok + "Content-Length: 5\r\n\r\nhello"
            << false << 200 << QByteArray("hello") << true << false << false;
        QTest::newRow("bytes after the length ignored") << ok + "Content-Length: 2\r\n\r\nhello"
            << false << 200 << QByteArray("he") << true << false << false;
        QTest::newRow("no length: until closed") << ok + "\r\nhello" << true
            << 200 << QByteArray("hello") << true << false << false;
        QTest::newRow("shorter than its length") << ok + "Content-Length: 9\r\n\r\nhello" << true
            << 200 << QByteArray("hello") << false << false << false;
        QTest::newRow("chunked") << chunked + "3\r\nhel\r\n2;ext=1\r\nlo\r\n0\r\n\r\n" << false
            << 200 << QByteArray("hello") << true << false << false;
        QTest::newRow("chunked with a trailer") << chunked + "5\r\nhello\r\n0\r\nX-A: 1\r\n\r\n"
            << false << 200 << QByteArray("hello") << true << false << false;
        QTest::newRow("chunked, cut short") << chunked + "5\r\nhello\r\n" << true
            << 200 << QByteArray("hello") << false << false << false;
        QTest::newRow("chunk size not a number") << chunked + "zz\r\nhello\r\n0\r\n\r\n" << false
            << 200 << QByteArray() << false << false << false;
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 404 Not Found\nContent-Length: 2\n\nno")
            << true << 404 << QByteArray("no") << true << false << false;
        QTest::newRow("interim answer first")
            << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok" << false
            << 200 << QByteArray("ok") << true << false << false;
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
            << 204 << QByteArray() << true << false << false;
        QTest::newRow("exactly the limit") << ok + "Content-Length: 16\r\n\r\n" + sixteen << false
            << 200 << sixteen << true << false << false;
        QTest::newRow("length over the limit") << ok + "Content-Length: 17\r\n\r\n" + sixteen + "x"
            << false << 200 << QByteArray() << false << true << false;
        QTest::newRow("no length, over the limit") << ok + "\r\n" + sixteen + "x" << false
            << 200 << QByteArray() << false << true << false;
        QTest::newRow("chunks over the limit") << chunked + "10\r\n" + sixteen + "\r\n1\r\nx\r\n"
            << false << 200 << sixteen << false << true << false;
        QTest::newRow("two different lengths")
            << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc" << false
            << 0 << QByteArray() << false << false << false;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false
            << 0 << QByteArray() << false << false << false;
        QTest::newRow("closed without an answer") << QByteArray() << true
            << 0 << QByteArray() << false << false << true;
        QTest::newRow("closed inside the head") << ok + "Content-Le" << true
            << 0 << QByteArray() << false << false << true;
        QTest::newRow("a head longer than the limit")
            << ok + "X-Long: " + QByteArray(BoundedExchange::maxHeadBytes, 'a') << false
            << 0 << QByteArray() << false << false << true;
        // clang-format on
    }

    void answer()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, close);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, complete);
        QFETCH(bool, tooLarge);
        QFETCH(bool, headNeverEnded);
        RawServer server(raw, close);
        QVERIFY(server.start());

        BoundedExchange::Request request;
        request.url = server.url(QStringLiteral("/api/version?x=1"));
        request.maxBodyBytes = 16;
        request.deadline = 5s; // none of these waits for it
        QElapsedTimer took;
        took.start();
        const BoundedExchange::Answer answer = run(request);
        QVERIFY(took.elapsed() < 4000);

        QCOMPARE(answer.status.value_or(0), status);
        if (!tooLarge)
            QCOMPARE(answer.body, body);
        QCOMPARE(answer.complete, complete);
        QCOMPARE(answer.tooLarge, tooLarge);
        QCOMPARE(answer.headNeverEnded, headNeverEnded);
        QVERIFY2(server.received().startsWith("GET /api/version?x=1 HTTP/1.1\r\n"),
            server.received().constData());
    }

    void postCarriesItsBodyAndHeaders()
    {
        RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false);
        QVERIFY(server.start());
        BoundedExchange::Request request;
        request.url = server.url(QStringLiteral("/api/ping"));
        request.method = "POST";
        request.headers.emplaceBack("Content-Type", "application/json");
        request.body = "{\"a\":1}";
        request.deadline = 5s;
        const BoundedExchange::Answer answer = run(request);
        QCOMPARE(answer.status, std::optional<int>(200));

        QTRY_VERIFY(server.received().endsWith("{\"a\":1}"));
        const QByteArray sent = server.received();
        QVERIFY(sent.startsWith("POST /api/ping HTTP/1.1\r\n"));
        const QByteArray host = "\r\nHost: " + server.url({}).authority().toLatin1() + "\r\n";
        QVERIFY2(sent.contains(host), sent.constData());
        QVERIFY(sent.contains("\r\nContent-Type: application/json\r\n"));
        QVERIFY(sent.contains("\r\nContent-Length: 7\r\n\r\n{\"a\":1}"));
    }

    void redirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("methodAfter");
        // clang-format off
        QTest::newRow("302, GET") << 302 << QByteArray("GET") << QByteArray("GET");
        QTest::newRow("301, POST becomes GET") << 301 << QByteArray("POST") << QByteArray("GET");
        QTest::newRow("303, POST becomes GET") << 303 << QByteArray("POST") << QByteArray("GET");
        QTest::newRow("307 keeps the POST") << 307 << QByteArray("POST") << QByteArray("POST");
        QTest::newRow("308 keeps the POST") << 308 << QByteArray("POST") << QByteArray("POST");
        // clang-format on
    }

    void redirects()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, methodAfter);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.route(QStringLiteral("/from"), [status](const auto &) {
            LoopbackHttpServer::Response response;
            response.status = status;
            response.headers.emplaceBack("Location", "/to");
            return response;
        });
        server.routeBody(QStringLiteral("/to"), "arrived");

        BoundedExchange::Request request;
        request.url = server.url(QStringLiteral("/from"));
        request.method = method;
        request.body = method == "POST" ? QByteArray("{}") : QByteArray();
        request.maxBodyBytes = 64;
        request.deadline = 5s;
        const BoundedExchange::Answer answer = run(request);
        QCOMPARE(answer.status, std::optional<int>(200));
        QCOMPARE(answer.body, QByteArray("arrived"));
        QVERIFY(answer.complete);

        QCOMPARE(server.requests().size(), 2);
        const LoopbackHttpServer::Request second = server.requests().at(1);
        QCOMPARE(second.path, QStringLiteral("/to"));
        QCOMPARE(second.method, methodAfter);
        QCOMPARE(second.body, methodAfter == "POST" ? QByteArray("{}") : QByteArray());
    }

    // A redirect without end is followed only so far: no complete answer.
    void redirectsThatAreNotFollowed()
    {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.route(QStringLiteral("/loop"), [](const auto &) {
            LoopbackHttpServer::Response response;
            response.status = 302;
            response.headers.emplaceBack("Location", "/loop");
            return response;
        });
        BoundedExchange::Request request;
        request.url = server.url(QStringLiteral("/loop"));
        request.maxBodyBytes = 64;
        request.deadline = 5s;
        BoundedExchange::Answer answer = run(request);
        QVERIFY(!answer.complete);
        QCOMPARE(server.requests().size(), BoundedExchange::maxRedirects + 1);

        // A redirect to anything but a web address is not followed either.
        server.clearRequests();
        server.route(QStringLiteral("/elsewhere"), [](const auto &) {
            LoopbackHttpServer::Response response;
            response.status = 302;
            response.headers.emplaceBack("Location", "file:///etc/passwd");
            return response;
        });
        request.url = server.url(QStringLiteral("/elsewhere"));
        answer = run(request);
        QVERIFY(!answer.complete);
        QCOMPARE(server.requests().size(), 1);
    }

    // An exchange that goes with its parent ends at once, with no answer.
    void parentGoneEndsTheExchange()
    {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.route(QStringLiteral("/hang"), [](const auto &) {
            LoopbackHttpServer::Response response;
            response.hang = true;
            return response;
        });
        auto parent = std::make_unique<QObject>();
        BoundedExchange::Request request;
        request.url = server.url(QStringLiteral("/hang"));
        request.deadline = 10s;
        std::optional<BoundedExchange::Answer> answer;
        auto wait = [](BoundedExchange *exchange,
                        std::optional<BoundedExchange::Answer> *out) -> QCoro::Task<> {
            *out = co_await exchange->ended();
        };
        QCoro::Task<> task = wait(new BoundedExchange(request, parent.get()), &answer);
        QTRY_COMPARE(server.requestCount(QStringLiteral("/hang")), 1);
        QVERIFY(!answer);
        parent.reset();
        QVERIFY(answer);
        QCOMPARE(answer->status, std::nullopt);
        QVERIFY(!answer->complete);
    }
    // https: the server's certificate is verified, and a redirect from https to plain http is
    // not followed.
    void https_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("toPlainHttp");
        QTest::addColumn<int>("status"); // 0: none
        QTest::newRow("trusted certificate") << true << false << 200;
        QTest::newRow("untrusted certificate") << false << false << 0;
        QTest::newRow("redirect to plain http") << true << true << 302;
    }

    void https()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, toPlainHttp);
        QFETCH(int, status);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        RawServer plain("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain", true);
        QVERIFY(plain.start());
        const QByteArray answer = toPlainHttp
            ? "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/x").toEncoded()
                + "\r\nContent-Length: 0\r\n\r\n"
            : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure");
        TlsServer server(answer);
        QTemporaryDir folder;
        QVERIFY(server.start(folder.path()));

        const QSslConfiguration standard = QSslConfiguration::defaultConfiguration();
        const auto restore
            = qScopeGuard([&standard] { QSslConfiguration::setDefaultConfiguration(standard); });
        if (trusted) {
            QSslConfiguration trusting = standard;
            trusting.addCaCertificate(server.certificate());
            QSslConfiguration::setDefaultConfiguration(trusting);
        }

        BoundedExchange::Request request;
        request.url
            = QUrl(QStringLiteral("https://127.0.0.1:%1/api/version").arg(server.serverPort()));
        request.maxBodyBytes = 64;
        request.deadline = 5s;
        const BoundedExchange::Answer result = run(request);
        QCOMPARE(result.status.value_or(0), status);
        QCOMPARE(result.complete, status == 200);
        QCOMPARE(result.body, status == 200 ? QByteArray("secure") : QByteArray());
        QCOMPARE(server.requests(), trusted ? 1 : 0);
        QCOMPARE(plain.received(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(BoundedExchangeTest)
#include "tst_boundedexchange.moc"
