/*
 * Tests VersionGateManager, which asks the server's /api/version for the latest and minimum
 * versions and returns the update address only when the running version is older than the minimum.
 * check() runs one request to completion under a guard against hangs. The tests fix how versions
 * compare, how the endpoint follows from the server address, which answers count, the size bound,
 * transport failures, cache use and the shared instance. Failures are expected to give nullopt
 * and, where a MessageCatcher is in place, to leave it empty.
 */
#include "EndlessAnswers.h"
#include "FixedVersionProvider.h"
#include "LoopbackHttpServer.h"
#include "MessageCatcher.h"
#include "Services/VersionGateManager.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// JSON written with single quotes, to keep the bodies below readable.
QByteArray json(const char *text)
{
    // Every single quote becomes a double quote, so bodies written this way cannot hold a literal
    // apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Its minimum of 2.0.0 is above the default running version 1.4.0, so this body requires an update
// and yields its updateUrl.
const QByteArray requiredUpdateBody
    = json("{'latest':'3.0.0','minimum':'2.0.0','updateUrl':'https://example.com/download'}");

Endpoints serverAt(const QUrl &server)
{
    Endpoints endpoints;
    endpoints.serverURL = server;
    return endpoints;
}

} // namespace

class VersionGateTest : public QObject
{
    Q_OBJECT
private:
    LoopbackHttpServer m_server;
    QNetworkAccessManager m_network;
    FixedVersionProvider m_version { QStringLiteral("1.4.0") };

    std::optional<QUrl> check(const Endpoints &endpoints, const AppVersionProvider &version,
        std::chrono::milliseconds timeout = 2s)
    {
        // Each call builds a fresh gate, and its task is awaited before the gate goes out of
        // scope.
        VersionGateManager gate(endpoints, &m_network, version, timeout);
        QCoro::Task<std::optional<QUrl>> task = gate.checkForRequiredUpdate();
        // Far beyond the time-outs used here, far below the 10 s default: a gate that ignores
        // its time-out fails rather than hangs.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(
            &guard, &QTimer::timeout, [] { qFatal("the version check did not finish"); });
        guard.start(5s);
        return QCoro::waitFor(task);
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        // Each test sets its own /api/version answer, so none is left over from the previous one.
        m_server.removeRoute(QStringLiteral("/api/version"));
    }

    void isVersionOlderThan_data()
    {
        // clang-format off
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("older");

        // The rows define the comparison: split on dots, drop every piece that is not a whole
        // signed 64-bit ASCII decimal (empty, letters, spaces, exponents, other digits, out of
        // range), then compare the remaining numbers in order, counting missing ones as 0. For
        // example, "abc.3" against "4" drops abc, leaving 3 against 4, so it is older; and
        // "1.2.3-beta" drops "3-beta", giving 1.2.0 against 1.2.3, so it is older too.
        QTest::newRow("2 < 10 numerically") << "1.2" << "1.10" << true;
        QTest::newRow("10 > 9 numerically") << "1.10" << "1.9" << false;
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << false;
        QTest::newRow("missing positions count 0") << "1.0" << "1.0.0" << false;
        QTest::newRow("longer list equal when padded") << "1.0.0" << "1.0" << false;
        QTest::newRow("missing patch is older") << "1.0" << "1.0.1" << true;
        QTest::newRow("newer patch against shorter") << "1.0.1" << "1.0" << false;
        QTest::newRow("pre-release piece dropped") << "1.2.3-beta" << "1.2.3" << true;
        QTest::newRow("empty against 1") << "" << "1" << true;
        QTest::newRow("letters against 0") << "abc" << "0" << false;
        QTest::newRow("empty against empty") << "" << "" << false;
        QTest::newRow("dropped piece moves the rest up") << "abc.3" << "4" << true;
        QTest::newRow("moved-up piece compared first") << "x.5" << "4" << false;
        QTest::newRow("leading dot") << ".1.2" << "1.3" << true;
        QTest::newRow("trailing dot") << "1.2." << "1.2" << false;
        QTest::newRow("doubled dot") << "1..2" << "1.3" << true;
        QTest::newRow("plus sign") << "+2" << "1" << false;
        QTest::newRow("minus sign") << "1.-1" << "1" << true;
        QTest::newRow("lone sign dropped") << "-.5" << "4" << false;
        QTest::newRow("leading zeros") << "1.05" << "1.5" << false;
        QTest::newRow("space dropped") << "1. 9" << "1.1" << true;
        QTest::newRow("exponent dropped") << "1e3" << "2" << true;
        QTest::newRow("non-ASCII digit dropped") << QString::fromUtf8("1.\u0663") << "1.1" << true;
        QTest::newRow("full-width digit dropped") << QString::fromUtf8("\uff15") << "1" << true;
        QTest::newRow("largest 64-bit") << "9223372036854775807" << "9223372036854775806" << false;
        QTest::newRow("64-bit overflow dropped") << "1.9223372036854775808.1" << "1.2" << true;
        QTest::newRow("smallest 64-bit") << "-9223372036854775808" << "-9223372036854775807"
                                         << true;
        QTest::newRow("below smallest dropped") << "-9223372036854775809" << "-1" << false;
        // clang-format on
    }

    void isVersionOlderThan()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, older);
        // True when a is older than b.
        QCOMPARE(VersionGateManager::isVersion(a, b), older);
    }

    void endpointFromServerAddress_data()
    {
        // clang-format off
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("endpoint");

        // The endpoint is "api/version" resolved under the server's path, keeping any path prefix
        // and port and adding the missing slash. An address with no host, a relative one, a file
        // one or plain http away from loopback gives no endpoint.
        QTest::newRow("not configured") << "" << "";
        QTest::newRow("host only") << "https://z.example" << "https://z.example/api/version";
        QTest::newRow("trailing slash") << "https://z.example/" << "https://z.example/api/version";
        QTest::newRow("path prefix") << "https://e.org/zelp/" << "https://e.org/zelp/api/version";
        QTest::newRow("port") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080/api/version";
        QTest::newRow("no host") << "https:///api" << "";
        QTest::newRow("relative") << "zelp.example" << "";
        QTest::newRow("file scheme") << "file:///srv/zelp" << "";
        QTest::newRow("plain http elsewhere") << "http://z.example" << "";
        // clang-format on
    }

    void endpointFromServerAddress()
    {
        QFETCH(QString, server);
        QFETCH(QString, endpoint);
        VersionGateManager gate(serverAt(QUrl(server)), &m_network, m_version);
        // value_or maps "no endpoint" to an empty URL, which matches the empty rows.
        QCOMPARE(gate.endpoint().value_or(QUrl()), QUrl(endpoint));
    }

    void answer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("updatePage");

        const QByteArray valid
            = json("{'latest':'3','minimum':'2.0','updateUrl':'https://e.org/u'}");
        const QString page = QStringLiteral("https://e.org/u");
        // clang-format off
        QTest::newRow("older than minimum") << 200 << valid << "1.4.0" << page;
        QTest::newRow("equal to minimum") << 200 << valid << "2.0.0" << "";
        QTest::newRow("newer than minimum") << 200 << valid << "2.0.1" << "";
        QTest::newRow("newer than latest") << 200 << valid << "9" << "";
        // The status code does not matter: a 500 or 404 whose body is valid still counts.
        QTest::newRow("status 500 with a valid body") << 500 << valid << "1.4.0" << page;
        QTest::newRow("status 404 with a valid body") << 404 << valid << "1.4.0" << page;
        QTest::newRow("other members ignored")
            << 200 << json("{'x':[1],'latest':'3','minimum':'2','updateUrl':'https://e.org/u'}")
            << "1.4.0" << page;
        // latest, minimum and updateUrl must each be present as strings; if one is missing, a
        // number or null, the answer gives no update.
        QTest::newRow("no latest")
            << 200 << json("{'minimum':'2','updateUrl':'https://e.org/u'}") << "1.4.0" << "";
        QTest::newRow("no minimum")
            << 200 << json("{'latest':'3','updateUrl':'https://e.org/u'}") << "1.4.0" << "";
        QTest::newRow("no update address")
            << 200 << json("{'latest':'3','minimum':'2'}") << "1.4.0" << "";
        QTest::newRow("minimum is a number")
            << 200 << json("{'latest':'3','minimum':2,'updateUrl':'https://e.org/u'}")
            << "1.4.0" << "";
        QTest::newRow("latest is null")
            << 200 << json("{'latest':null,'minimum':'2','updateUrl':'https://e.org/u'}")
            << "1.4.0" << "";
        // The body must be exactly one JSON object with nothing after it.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>maintenance</html>") << "1.4.0" << "";
        QTest::newRow("JSON array") << 200 << QByteArray("[" + valid + "]") << "1.4.0" << "";
        QTest::newRow("trailing garbage") << 200 << QByteArray(valid + "x") << "1.4.0" << "";
        QTest::newRow("empty body") << 200 << QByteArray() << "1.4.0" << "";
        // updateUrl must parse and be an absolute web address; an empty, relative, file or
        // malformed one gives no update.
        QTest::newRow("address does not parse")
            << 200 << json("{'latest':'3','minimum':'2','updateUrl':'http://e .org'}")
            << "1.4.0" << "";
        QTest::newRow("empty address")
            << 200 << json("{'latest':'3','minimum':'2','updateUrl':''}") << "1.4.0" << "";
        QTest::newRow("relative address")
            << 200 << json("{'latest':'3','minimum':'2','updateUrl':'download'}") << "1.4.0" << "";
        QTest::newRow("not a web address")
            << 200 << json("{'latest':'3','minimum':'2','updateUrl':'file:///bin/sh'}")
            << "1.4.0" << "";
        // clang-format on
    }

    void answer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, running);
        QFETCH(QString, updatePage);
        m_server.routeBody(QStringLiteral("/api/version"), body, status, "application/json");

        const FixedVersionProvider version(running);
        const MessageCatcher messages;
        const std::optional<QUrl> result = check(serverAt(m_server.url()), version);

        QCOMPARE(result.has_value(), !updatePage.isEmpty());
        if (result)
            QCOMPARE(*result, QUrl(updatePage));
        QCOMPARE(messages.caught(), QStringList());

        // Each check sends exactly one GET with an empty body.
        QCOMPARE(m_server.requests().size(), 1);
        const LoopbackHttpServer::Request request = m_server.requests().constFirst();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/api/version"));
        QVERIFY(request.body.isEmpty());
    }

    // An answer beyond 64 KiB is a bad answer, like one that does not decode.
    void answerSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("used");
        QTest::newRow("exactly the limit") << VersionGateManager::maxAnswerBytes << true;
        QTest::newRow("one byte over") << VersionGateManager::maxAnswerBytes + 1 << false;
        QTest::newRow("a megabyte") << qint64(1024 * 1024) << false;
    }

    void answerSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, used);
        // Valid JSON of exactly that size: blanks after the object.
        QByteArray body = requiredUpdateBody;
        // Pads with blanks up to the row's size; this needs size to be at least the body's own
        // length.
        body.append(QByteArray(size - body.size(), ' '));
        m_server.routeBody(QStringLiteral("/api/version"), body, 200, "application/json");
        const std::optional<QUrl> result = check(serverAt(m_server.url()), m_version);
        QCOMPARE(result.has_value(), used);
    }

    // A server that never stops answering (fast, or a byte at a time so that the silence
    // time-out never fires, or with a head that never ends) costs neither memory nor more than
    // the time-out: the check answers none and the connection is closed.
    void endlessAnswerIsBounded_data() { EndlessAnswers::addRows(); }

    void endlessAnswerIsBounded()
    {
        QFETCH(int, trickleMs);
        QFETCH(bool, inTheHead);
        QFETCH(bool, silent);
        m_server.route(
            QStringLiteral("/api/version"), [trickleMs, inTheHead, silent](const auto &) {
                return EndlessAnswers::response(requiredUpdateBody, trickleMs, inTheHead, silent);
            });
        // Taken before the check so that the server can be shown below to have sent more, unless
        // the row is silent.
        const qint64 sentBefore = m_server.endlessBytesSent();
        // The application's thread is never held: the longest gap between two turns of its
        // event loop stays far below the time-out (a generous bound, for loaded machines).
        EndlessAnswers::Watch watch;

        const MessageCatcher messages;
        // The 600 ms time-out sits above the 400 ms bound on the longest event-loop turn.
        QCOMPARE(check(serverAt(m_server.url()), m_version, 600ms), std::nullopt);
        watch.stop();
        QTRY_COMPARE(m_server.endlessAnswersOpen(), 0);
        QVERIFY(silent || m_server.endlessBytesSent() > sentBefore);
        QVERIFY2(watch.longestTurnMs() < 400,
            qPrintable(QStringLiteral("held for %1 ms").arg(watch.longestTurnMs())));
        QVERIFY2(watch.grownBytes() < 32 * 1024 * 1024,
            qPrintable(QStringLiteral("grew by %1 bytes").arg(watch.grownBytes())));
        QCOMPARE(messages.caught(), QStringList());
    }

    void serverPathPrefixIsKept()
    {
        // Routed only under the prefix, so a request that dropped "/zelp/" would find no answer.
        m_server.routeBody(QStringLiteral("/zelp/api/version"), requiredUpdateBody);
        const std::optional<QUrl> result
            = check(serverAt(m_server.url(QStringLiteral("/zelp/"))), m_version);
        // Removed before the comparison so that a failure here cannot leave the route for later
        // tests, since init() clears only /api/version.
        m_server.removeRoute(QStringLiteral("/zelp/api/version"));
        QCOMPARE(result, std::optional<QUrl>(QUrl("https://example.com/download")));
    }

    void transportFailureMeansNoUpdate_data()
    {
        // clang-format off
        QTest::addColumn<QString>("failure");
        QTest::newRow("no answer within the time-out") << "hang";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("server down") << "down";
        QTest::newRow("answer cut short") << "short";
        // clang-format on
    }

    void transportFailureMeansNoUpdate()
    {
        QFETCH(QString, failure);
        QUrl server = m_server.url();
        if (failure == QLatin1String("down")) {
            LoopbackHttpServer gone;
            QVERIFY(gone.start());
            server = gone.url();
        } else if (failure == QLatin1String("short")) {
            // A raw server that promises more body than it sends, then closes.
            auto *raw = new QTcpServer(this);
            // Parented to the test object, so it keeps listening until the test case ends.
            QVERIFY(raw->listen(QHostAddress::LocalHost));
            connect(raw, &QTcpServer::newConnection, raw, [raw] {
                QTcpSocket *socket = raw->nextPendingConnection();
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The head promises 500 bytes but far fewer follow before the close, so the
                    // reply ends in an error; the gate must not use the partial body, even though
                    // it is a valid required-update answer.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + requiredUpdateBody);
                    socket->disconnectFromHost();
                });
            });
            server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(raw->serverPort()));
        } else {
            m_server.route(QStringLiteral("/api/version"), [failure](const auto &) {
                LoopbackHttpServer::Response response;
                response.body = requiredUpdateBody;
                response.hang = failure == QLatin1String("hang");
                response.dropConnection = failure == QLatin1String("drop");
                return response;
            });
        }

        const MessageCatcher messages;
        // The 200 ms time-out keeps the hang row short.
        QCOMPARE(check(serverAt(server), m_version, 200ms), std::nullopt);
        QCOMPARE(messages.caught(), QStringList());
    }

    // A network access manager that goes away (after the gate, as a window's scene tears down)
    // deletes the unanswered request without finishing it: the check ends there and then with
    // no update required, its frame freed rather than left waiting for ever.
    void networkGoneEndsTheCheck()
    {
        // The request is never answered, so only the manager's deletion can end the check.
        m_server.route(QStringLiteral("/api/version"), [](const auto &) {
            LoopbackHttpServer::Response response;
            response.hang = true;
            return response;
        });
        // Its destructor runs only when the coroutine frame is destroyed, which makes freed count
        // frame releases.
        struct FrameGuard
        {
            int *freed;
            ~FrameGuard() { ++*freed; }
        };
        int freed = 0;
        bool answered = false;
        // Preset to a non-empty value so that nullopt afterwards shows the result was really
        // written.
        std::optional<QUrl> answer = QUrl(QStringLiteral("https://example.com/none"));
        // A lambda coroutine's captures live in the closure, not in the frame, and the closure
        // here is a temporary, so everything is passed as parameters, which are kept in the frame.
        auto watch = [](VersionGateManager *gate, int *freed, bool *answered,
                         std::optional<QUrl> *answer) -> QCoro::Task<> {
            const FrameGuard guard { freed };
            *answer = co_await gate->checkForRequiredUpdate();
            *answered = true;
        };
        const MessageCatcher messages;
        auto network = std::make_unique<QNetworkAccessManager>();
        {
            VersionGateManager gate(serverAt(m_server.url()), network.get(), m_version, 10s);
            // Not kept: a task nobody holds frees its frame when it ends.
            watch(&gate, &freed, &answered, &answer);
            // Waits until the request has reached the server.
            QTRY_COMPARE(m_server.requestCount(QStringLiteral("/api/version")), 1);
        }
        // Destroying the gate alone leaves the task suspended on the pending reply, with its frame
        // still alive.
        QVERIFY(!answered);
        QCOMPARE(freed, 0);

        // Deleting the manager must resume the check with nullopt and let its frame end.
        network.reset();
        QVERIFY(answered);
        QCOMPARE(answer, std::nullopt);
        QCOMPARE(freed, 1);
        QCOMPARE(messages.caught(), QStringList());
    }

    void noRequestWithoutVersionOrServer_data()
    {
        // clang-format off
        QTest::addColumn<bool>("hasVersion");
        QTest::addColumn<bool>("hasServer");
        QTest::newRow("no application version") << false << true;
        QTest::newRow("no server address") << true << false;
        // clang-format on
    }

    void noRequestWithoutVersionOrServer()
    {
        QFETCH(bool, hasVersion);
        QFETCH(bool, hasServer);
        m_server.routeBody(QStringLiteral("/api/version"), requiredUpdateBody);
        const FixedVersionProvider version(
            hasVersion ? std::optional<QString>("0.1") : std::nullopt);
        QCOMPARE(check(serverAt(hasServer ? m_server.url() : QUrl()), version), std::nullopt);
        // The 50 ms wait lets a request sent late still reach the server before the count is
        // taken.
        QTest::qWait(50);
        QCOMPARE(m_server.requests().size(), 0);
    }

    void cacheIsNeitherReadNorWritten()
    {
        QTemporaryDir cacheFolder;
        QVERIFY(cacheFolder.isValid());
        QNetworkAccessManager cachingNetwork;
        // The cache is owned by cachingNetwork.
        auto *cache = new QNetworkDiskCache(&cachingNetwork);
        cache->setCacheDirectory(cacheFolder.path());
        cachingNetwork.setCache(cache);

        QByteArray body = requiredUpdateBody;
        // body is captured by reference, so changing it later changes what later requests receive.
        m_server.route(QStringLiteral("/api/version"), [&body](const auto &) {
            LoopbackHttpServer::Response response;
            response.body = body;
            response.headers.append(
                qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
            response.headers.append(
                qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=3600")));
            return response;
        });
        const QUrl endpoint = m_server.url(QStringLiteral("/api/version"));
        VersionGateManager gate(serverAt(m_server.url()), &cachingNetwork, m_version, 2s);

        // The gate's own answers are not stored...
        QVERIFY(QCoro::waitFor(gate.checkForRequiredUpdate()).has_value());
        // After the gate's request there is no cache entry for the endpoint.
        QVERIFY(!cache->metaData(endpoint).isValid());

        // ...and a fresh answer that another request left in the cache is not used.
        std::unique_ptr<QNetworkReply> plain(cachingNetwork.get(QNetworkRequest(endpoint)));
        QTRY_VERIFY(plain->isFinished());
        QVERIFY(cache->metaData(endpoint).isValid());
        // The new body's minimum of 1.0.0 is below 1.4.0, so nullopt proves the gate asked the
        // server again instead of reusing the cached body, which would require an update.
        body = json("{'latest':'3.0.0','minimum':'1.0.0','updateUrl':'https://e.org/u'}");
        QCOMPARE(QCoro::waitFor(gate.checkForRequiredUpdate()), std::nullopt);
        // Three requests reached the server: the gate's, the plain one, then the gate's again.
        QCOMPARE(m_server.requests().size(), 3);
    }

    void sharedGateUsesTheEnvironmentsServer()
    {
        // Minimum 99 is above the version the standard provider reports, so an update is required.
        m_server.routeBody(QStringLiteral("/api/version"),
            json("{'latest':'99','minimum':'99','updateUrl':'https://example.com/new'}"));
        qputenv("ZELP_SERVER_URL", m_server.url().toEncoded());
        // The variable is removed right after, so the server address must be read when shared()
        // first builds the gate.
        VersionGateManager &gate = VersionGateManager::shared();
        qunsetenv("ZELP_SERVER_URL");

        QCOMPARE(&VersionGateManager::shared(), &gate);
        QCOMPARE(
            gate.endpoint(), std::optional<QUrl>(m_server.url(QStringLiteral("/api/version"))));
        QCOMPARE(QCoro::waitFor(gate.checkForRequiredUpdate()),
            std::optional<QUrl>(QUrl("https://example.com/new")));
    }
};

QTEST_GUILESS_MAIN(VersionGateTest)
#include "tst_versiongate.moc"
