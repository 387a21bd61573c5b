// The download manager's two notices through the freedesktop notification layer, on a session
// bus of the test's own (dbus-run-session) with a fake notification service.

#include "FakeNotificationService.h"
#include "ManagerHarness.h"
#include "Services/FreedesktopNotificationCenter.h"

#include <QDBusConnectionInterface>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

QString link(int n)
{
    return QStringLiteral("https://v.test/") + QString::number(n);
}

const QStringList kRateLimited { QStringLiteral("if-arg --no-download exit 1"),
    QStringLiteral("err ERROR: [youtube] x: HTTP Error 429: Too Many Requests"),
    QStringLiteral("exit 1") };

} // namespace

Q_DECLARE_METATYPE(FakeNotificationService::Behaviour)

class DownloadManagerDbusTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeNotificationService> m_service;

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("No session bus; this test runs inside dbus-run-session.");
        if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
            QSKIP("A notification service already runs on this bus; run inside dbus-run-session.");
    }

    void init() { m_service = std::make_unique<FakeNotificationService>(); }
    void cleanup() { m_service.reset(); }

    // Each rate-limited failure posts a notice of its own.
    void rateLimitNotices()
    {
        QVERIFY(m_service->start());
        FreedesktopNotificationCenter center;
        ManagerHarness h(&center);
        h.fake().setScript(kRateLimited);
        const QList<QUuid> ids = h.submitBatch({ link(1), link(2) });
        for (const QUuid &id : ids)
            QVERIFY(h.waitUntilFinished(id));
        QTRY_COMPARE(m_service->calls().size(), 2);

        for (const FakeNotificationService::Call &call : m_service->calls()) {
            QCOMPARE(call.appName, QStringLiteral("Zelp"));
            QCOMPARE(call.summary, QStringLiteral("YouTube Rate Limit"));
            QCOMPARE(call.body,
                QStringLiteral("Too many downloads in a short time. Please wait 15-30 minutes "
                               "before trying again."));
            QCOMPARE(call.replacesId, 0u);
            QCOMPARE(call.hints.value("sound-name"), QVariant("message-new-instant"));
        }
        QCOMPARE(m_service->openNotifications().size(), 2);
        QCOMPARE(m_service->serverInformationRequests(), 2);
        QVERIFY(h.drain());
    }

    // The playlist notice carries the group's counts; a second group's notice is its own.
    void playlistNotice()
    {
        QVERIFY(m_service->start());
        FreedesktopNotificationCenter center;
        ManagerHarness h(&center);
        QStringList script;
        for (int n = 1; n <= 3; ++n) {
            script << QStringLiteral(
                "if-arg --flat-playlist out {\"url\":\"%1\",\"title\":\"E%2\"}")
                          .arg(link(n))
                          .arg(n);
        }
        script << "if-arg --flat-playlist exit 0"
               << "if-arg " + link(2) + " exit 1"
               << "if-arg --newline file media.mp4";
        h.fake().setScript(script);

        const auto first = h.submitPlaylist("https://v.test/a");
        QVERIFY(first.value);
        QTRY_COMPARE(m_service->calls().size(), 1);
        QCOMPARE(m_service->calls()[0].summary, QStringLiteral("Playlist Download Complete"));
        QCOMPARE(
            m_service->calls()[0].body, QStringLiteral("2 of 3 videos downloaded successfully."));
        QCOMPARE(h.manager().playlistGroup(first.value->id)->failedCount, 1);

        const auto second = h.submitPlaylist("https://v.test/b");
        QVERIFY(second.value);
        QTRY_COMPARE(m_service->calls().size(), 2);
        QCOMPARE(m_service->calls()[1].replacesId, 0u);
        QCOMPARE(m_service->openNotifications().size(), 2);
        QVERIFY(h.drain());
    }

    void unavailableServiceChangesNothing_data()
    {
        QTest::addColumn<FakeNotificationService::Behaviour>("behaviour");
        QTest::addColumn<bool>("running");
        QTest::newRow("no service") << FakeNotificationService::Behaviour::answer << false;
        QTest::newRow("service fails") << FakeNotificationService::Behaviour::fail << true;
        QTest::newRow("service hangs") << FakeNotificationService::Behaviour::hang << true;
    }

    // Notices that cannot be delivered cost nothing: jobs finish as ever, the next ones too.
    void unavailableServiceChangesNothing()
    {
        QFETCH(FakeNotificationService::Behaviour, behaviour);
        QFETCH(bool, running);
        m_service->setBehaviour(behaviour);
        if (running)
            QVERIFY(m_service->start());
        FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), 300ms);
        ManagerHarness h(&center);
        h.fake().setScript(kRateLimited);
        const QUuid limited = h.submit(link(1));
        QVERIFY(h.waitUntilFinished(limited));

        h.fake().setScript(
            QStringList { "if-arg --no-download exit 1", "if-arg --newline file media.mp4" });
        const QList<QUuid> next = h.submitBatch({ link(2), link(3), link(4), link(5) });
        for (const QUuid &id : next) {
            QVERIFY(h.waitUntilFinished(id));
            QVERIFY(h.publishedFor(id).last().status.isCompleted());
        }
        QCOMPARE(h.store().fetchAll().size(), 5);
        QTest::qWait(400); // the hanging call's time-out passes
        QVERIFY(h.drain());
    }
};

QTEST_GUILESS_MAIN(DownloadManagerDbusTest)
#include "tst_downloadmanager_dbus.moc"
