/*
 * Exercises FreedesktopNotificationCenter against a FakeNotificationService on the test's own
 * session bus. init gives each test a fresh fake, and centerFor sets the fake's behaviour, starts
 * it and builds a center to match a ServiceState. Each test drives the center's coroutines through
 * finishWithin and then checks what the fake recorded. The cases cover authorization per service
 * state, the immediate requestAuthorization result, Notify arguments and hints, replacement by
 * identifier (including overlapping requests), quiet failure with recovery, and destroying the
 * center mid-call. initTestCase skips everything when no session bus exists or another
 * notification service already holds the name.
 */
#include "FakeNotificationService.h"
#include "Services/FreedesktopNotificationCenter.h"

#include <QCoro/QCoroTask>
#include <QDBusConnectionInterface>
#include <QtTest>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Each value picks one branch of centerFor. answering, failing and hanging start the fake with the
// matching behaviour, absent leaves it stopped, and noBus gives the center a connection that
// cannot reach any bus.
enum class ServiceState { answering, failing, hanging, absent, noBus };

// Call time-out for the hanging and noBus centers, so a call that gets no reply gives up well
// inside the 3000–4000 ms waits given to finishWithin.
constexpr auto shortTimeout = 300ms;

// Runs the task on the event loop for at most `ms`; nothing when it has not finished by then.
template <typename T> std::optional<T> finishWithin(QCoro::Task<T> task, int ms)
{
    // Shared ownership keeps the slot alive for the coroutine below even after finishWithin has
    // returned on a time-out; a local optional would leave it writing to a dead stack frame.
    auto result = std::make_shared<std::optional<T>>();
    // Coroutine parameters are moved into its frame, so the task and the result pointer outlive
    // this call; the returned Task is dropped on purpose and only the shared slot reports
    // completion.
    [](QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result) -> QCoro::Task<> {
        *result = co_await task;
    }(std::move(task), result);
    // qWaitFor spins the event loop, which lets D-Bus replies and timers resume the awaited task;
    // false means `ms` passed with the slot still empty.
    if (!QTest::qWaitFor([&] { return result->has_value(); }, ms))
        return std::nullopt;
    return *result;
}

QString newIdentifier(const QString &prefix)
{
    // The random suffix makes every identifier distinct, so two calls with the same prefix (first
    // and second below) never count as the same notification.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

NotificationCenter::Request request(const QString &identifier, const QString &body = {})
{
    // An empty body falls back to the default text, so callers cannot post an empty body through
    // this helper.
    return { identifier, QStringLiteral("Playlist Download Complete"),
        body.isEmpty() ? QStringLiteral("2 of 3 videos downloaded successfully.") : body };
}

} // namespace

// Needed so ServiceState can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ServiceState)

class NotificationsDbusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void authorizationFollowsTheService_data();
    void authorizationFollowsTheService();
    void authorizationRequestAnswersAtOnce();
    void requestReachesTheService_data();
    void requestReachesTheService();
    void reusedIdentifierReplacesItsNotification();
    void requestsInFlightWithOneIdentifierShareTheNotification();
    void unavailableServiceCompletesQuietly_data();
    void unavailableServiceCompletesQuietly();
    void centerDestroyedDuringCallCompletes();

private:
    std::unique_ptr<FreedesktopNotificationCenter> centerFor(ServiceState state);

    std::unique_ptr<FakeNotificationService> m_service;
};

void NotificationsDbusTest::initTestCase()
{
    // Both checks below skip the whole suite rather than fail it, because there is nothing
    // meaningful to test without an isolated bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("No session bus; these tests run inside dbus-run-session.");
    // Never stand in for, or test against, the desktop's own notification service.
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
        QSKIP("A notification service already runs on this bus; run inside dbus-run-session.");
}

void NotificationsDbusTest::init()
{
    // A new fake per test starts its recorded calls, open notifications and request counters from
    // zero.
    m_service = std::make_unique<FakeNotificationService>();
}

void NotificationsDbusTest::cleanup()
{
    m_service.reset();
}

std::unique_ptr<FreedesktopNotificationCenter> NotificationsDbusTest::centerFor(ServiceState state)
{
    using Behaviour = FakeNotificationService::Behaviour;
    switch (state) {
    case ServiceState::answering:
    case ServiceState::failing:
        m_service->setBehaviour(
            state == ServiceState::failing ? Behaviour::fail : Behaviour::answer);
        // A start failure returns null, which the callers' QVERIFY(center) reports as a failure
        // instead of silently testing the absent case.
        if (!m_service->start())
            return nullptr;
        return std::make_unique<FreedesktopNotificationCenter>();
    case ServiceState::hanging:
        m_service->setBehaviour(Behaviour::hang);
        if (!m_service->start())
            return nullptr;
        // Only the hanging case needs the short time-out; with the default one, the call would
        // outlast the 4000 ms wait in finishWithin.
        return std::make_unique<FreedesktopNotificationCenter>(
            QDBusConnection::sessionBus(), shortTimeout);
    case ServiceState::absent:
        // The fake is constructed but never started, so no process owns the notification name on
        // the bus.
        return std::make_unique<FreedesktopNotificationCenter>();
    case ServiceState::noBus:
        // The socket path does not exist, so connectToBus yields an unconnected connection under
        // the given name, and the center must cope with it.
        return std::make_unique<FreedesktopNotificationCenter>(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zelp-no-bus"),
                QStringLiteral("zelp-no-bus")),
            shortTimeout);
    }
    // Reached only for values outside the enum; it keeps every path returning.
    return nullptr;
}

void NotificationsDbusTest::authorizationFollowsTheService_data()
{
    QTest::addColumn<ServiceState>("state");
    QTest::addColumn<NotificationCenter::AuthorizationStatus>("expected");
    // How many times the fake was asked for server information. The rows expect exactly one query
    // whenever the fake is started, whatever it answers, and none when it is stopped or there is
    // no bus.
    QTest::addColumn<int>("serverInformationRequests");

    using Status = NotificationCenter::AuthorizationStatus;
    QTest::newRow("service answers") << ServiceState::answering << Status::authorized << 1;
    QTest::newRow("service answers with an error") << ServiceState::failing << Status::denied << 1;
    // This row still finishes within 4000 ms only because centerFor gave the hanging center the
    // 300 ms time-out.
    QTest::newRow("service never answers") << ServiceState::hanging << Status::denied << 1;
    QTest::newRow("no service on the bus") << ServiceState::absent << Status::denied << 0;
    QTest::newRow("no bus") << ServiceState::noBus << Status::denied << 0;
}

void NotificationsDbusTest::authorizationFollowsTheService()
{
    QFETCH(ServiceState, state);
    QFETCH(NotificationCenter::AuthorizationStatus, expected);
    QFETCH(int, serverInformationRequests);

    const auto center = centerFor(state);
    QVERIFY(center);
    const auto status = finishWithin(center->authorizationStatus(), 4000);
    QVERIFY2(status, "the status query did not complete");
    QCOMPARE(*status, expected);
    QCOMPARE(m_service->serverInformationRequests(), serverInformationRequests);
}

void NotificationsDbusTest::authorizationRequestAnswersAtOnce()
{
    const auto center = centerFor(ServiceState::answering);
    QVERIFY(center);
    auto task = center->requestAuthorization(NotificationCenter::AuthorizationOption::alert
        | NotificationCenter::AuthorizationOption::sound);
    // The task must already be complete on return, without any round trip; the lines below expect
    // the result false, no server-information query and no Notify call, while the later status
    // query still reports authorized.
    QVERIFY(task.isReady());
    QCOMPARE(finishWithin(std::move(task), 1000), std::optional<bool>(false));
    QCOMPARE(m_service->serverInformationRequests(), 0);
    QVERIFY(m_service->calls().isEmpty());
    QCOMPARE(finishWithin(center->authorizationStatus(), 4000),
        std::optional(NotificationCenter::AuthorizationStatus::authorized));
}

void NotificationsDbusTest::requestReachesTheService_data()
{
    QTest::addColumn<bool>("defaultSound");
    QTest::addColumn<QVariantMap>("expectedHints");

    // Both hint sets carry desktop-entry. With the default sound a sound-name hint is expected,
    // and without it suppress-sound set to true.
    const QVariantMap soundHints { { QStringLiteral("desktop-entry"), QStringLiteral("zelp") },
        { QStringLiteral("sound-name"), QStringLiteral("message-new-instant") } };
    const QVariantMap silentHints { { QStringLiteral("desktop-entry"), QStringLiteral("zelp") },
        { QStringLiteral("suppress-sound"), true } };
    QTest::newRow("default sound") << true << soundHints;
    QTest::newRow("no sound") << false << silentHints;
}

void NotificationsDbusTest::requestReachesTheService()
{
    QFETCH(bool, defaultSound);
    QFETCH(QVariantMap, expectedHints);

    const auto center = centerFor(ServiceState::answering);
    QVERIFY(center);
    // The non-ASCII characters in the body check that the text survives D-Bus marshalling
    // unchanged, which the body comparison below verifies.
    NotificationCenter::Request posted { newIdentifier(QStringLiteral("com.zelp.ratelimit.")),
        QStringLiteral("YouTube Rate Limit"),
        QStringLiteral(
            "Too many downloads in a short time. Please wait 15-30 minutes before trying "
            "again. — ü …"),
        defaultSound };
    QCOMPARE(finishWithin(center->add(posted), 4000), std::optional(true));

    const QList<FakeNotificationService::Call> calls = m_service->calls();
    QCOMPARE(calls.size(), 1);
    const FakeNotificationService::Call &call = calls.first();
    QCOMPARE(call.appName, QStringLiteral("Zelp"));
    // In the freedesktop Notify call, replaces_id 0 asks for a new notification and expire_timeout
    // -1 leaves expiry to the server.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, posted.title);
    QCOMPARE(call.body, posted.body);
    QVERIFY(call.actions.isEmpty());
    QCOMPARE(call.hints, expectedHints);
    QCOMPARE(call.expireTimeout, -1);
    QVERIFY(call.returnedId != 0);
}

void NotificationsDbusTest::reusedIdentifierReplacesItsNotification()
{
    const auto center = centerFor(ServiceState::answering);
    QVERIFY(center);
    const QString first = newIdentifier(QStringLiteral("com.zelp.playlist."));
    const QString second = newIdentifier(QStringLiteral("com.zelp.playlist."));

    // Order matters: first, then second, then first again. The third call must name first's
    // returned id, and the open set must still hold exactly two ids.
    QCOMPARE(finishWithin(center->add(request(first)), 4000), std::optional(true));
    QCOMPARE(finishWithin(center->add(request(second)), 4000), std::optional(true));
    QCOMPARE(finishWithin(center->add(request(
                              first, QStringLiteral("3 of 3 videos downloaded successfully."))),
                 4000),
        std::optional(true));

    const QList<FakeNotificationService::Call> calls = m_service->calls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls[0].replacesId, 0u);
    QCOMPARE(calls[1].replacesId, 0u);
    QVERIFY(calls[1].returnedId != calls[0].returnedId);
    QCOMPARE(calls[2].replacesId, calls[0].returnedId);
    QCOMPARE(calls[2].body, QStringLiteral("3 of 3 videos downloaded successfully."));
    QCOMPARE(
        m_service->openNotifications(), QSet<uint>({ calls[0].returnedId, calls[1].returnedId }));
}

void NotificationsDbusTest::requestsInFlightWithOneIdentifierShareTheNotification()
{
    const auto center = centerFor(ServiceState::answering);
    QVERIFY(center);
    const QString identifier = newIdentifier(QStringLiteral("com.zelp.playlist."));

    // Neither is awaited before the next one starts.
    auto firstTask = center->add(request(identifier, QStringLiteral("first")));
    auto secondTask = center->add(request(identifier, QStringLiteral("second")));
    auto thirdTask = center->add(request(identifier, QStringLiteral("third")));
    QCOMPARE(finishWithin(std::move(firstTask), 4000), std::optional(true));
    QCOMPARE(finishWithin(std::move(secondTask), 4000), std::optional(true));
    QCOMPARE(finishWithin(std::move(thirdTask), 4000), std::optional(true));

    const QList<FakeNotificationService::Call> calls = m_service->calls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls[0].body, QStringLiteral("first"));
    QCOMPARE(calls[0].replacesId, 0u);
    // All three tasks were started before any was awaited, yet the second and third must reuse the
    // first's returned id rather than each sending 0; only one notification is expected to stay
    // open.
    QCOMPARE(calls[1].replacesId, calls[0].returnedId);
    QCOMPARE(calls[2].replacesId, calls[0].returnedId);
    QCOMPARE(m_service->openNotifications(), QSet<uint>({ calls[0].returnedId }));
}

void NotificationsDbusTest::unavailableServiceCompletesQuietly_data()
{
    QTest::addColumn<ServiceState>("state");
    QTest::addColumn<int>("callsSeen");
    QTest::addColumn<bool>("canRecover");

    // canRecover is false for noBus because restarting the fake registers it on the session bus,
    // which that center's connection never reaches.
    QTest::newRow("no service on the bus") << ServiceState::absent << 0 << true;
    QTest::newRow("service answers with an error") << ServiceState::failing << 1 << true;
    QTest::newRow("service never answers") << ServiceState::hanging << 1 << true;
    QTest::newRow("no bus") << ServiceState::noBus << 0 << false;
}

void NotificationsDbusTest::unavailableServiceCompletesQuietly()
{
    QFETCH(ServiceState, state);
    QFETCH(int, callsSeen);
    QFETCH(bool, canRecover);

    const auto center = centerFor(state);
    QVERIFY(center);
    const QString identifier = newIdentifier(QStringLiteral("com.zelp.playlist."));
    // Well below the default call time-out: a missing service must not cost the time-out.
    QCOMPARE(finishWithin(center->add(request(identifier)), 3000), std::optional(false));
    // A stopped fake sees no call; the failing and hanging fakes each record the one Notify
    // attempt.
    QCOMPARE(m_service->calls().size(), callsSeen);

    if (!canRecover)
        return;
    // The service (re)appears: the next request is shown as a new notification.
    m_service->stop();
    // The restarted fake answers normally. Because the failed attempt got no id, the recovery call
    // is expected to send replacesId 0 (checked below) instead of reusing a stale id.
    m_service->setBehaviour(FakeNotificationService::Behaviour::answer);
    QVERIFY(m_service->start());
    QCOMPARE(finishWithin(center->add(request(identifier)), 4000), std::optional(true));
    QCOMPARE(m_service->calls().size(), callsSeen + 1);
    QCOMPARE(m_service->calls().last().replacesId, 0u);
}

void NotificationsDbusTest::centerDestroyedDuringCallCompletes()
{
    auto center = centerFor(ServiceState::hanging);
    QVERIFY(center);
    auto task = center->add(request(QStringLiteral("com.zelp.playlist.GONE")));
    // A second request with the same identifier is started while the first is still pending
    // against the hanging service.
    auto sameIdentifier = center->add(request(QStringLiteral("com.zelp.playlist.GONE")));
    // The caller is never held up while the service keeps it waiting.
    QVERIFY(!task.isReady());
    // Waits until the fake has actually recorded the first Notify, so that the center is destroyed
    // mid-call and not before the call was sent.
    QTRY_COMPARE(m_service->calls().size(), 1);
    // Both pending tasks are expected to finish with false within 3000 ms after their center is
    // gone, and the queued second request must never reach the service (one call in total).
    center.reset();
    QCOMPARE(finishWithin(std::move(task), 3000), std::optional(false));
    QCOMPARE(finishWithin(std::move(sameIdentifier), 3000), std::optional(false));
    QCOMPARE(m_service->calls().size(), 1);
}

// QTEST_GUILESS_MAIN runs the suite on a QCoreApplication event loop; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(NotificationsDbusTest)
#include "tst_notifications_dbus.moc"
