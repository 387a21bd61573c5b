/*
 * Talks to the desktop notification service over D-Bus with asynchronous calls, each bounded by
 * the call time-out. authorizationStatus() counts any reply to GetServerInformation as authorized.
 * add() sends Notify and records the id the service returns for each request identifier. A later
 * request with the same identifier then passes that id so the shown notification is updated
 * instead of a second one appearing. m_pendingNotifies and the serial numbers keep overlapping
 * add() calls for one identifier in order.
 */
#include "Services/FreedesktopNotificationCenter.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
}

QVariantMap hintsFor(const NotificationCenter::Request &request)
{
    QVariantMap hints;
    // The desktop-entry hint lets the server tie the notification to the application's desktop
    // file.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zelp"));
    // Servers choose their own sound when none is named, so "no sound" has to be said outright.
    if (request.defaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    return hints;
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QObject *parent)
    : FreedesktopNotificationCenter(QDBusConnection::sessionBus(), defaultCallTimeout, parent)
{
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(
    const QDBusConnection &connection, std::chrono::milliseconds callTimeout, QObject *parent)
    : NotificationCenter(parent)
    , m_connection(connection)
    , m_callTimeoutMs(static_cast<int>(callTimeout.count()))
{
}

QCoro::Task<NotificationCenter::AuthorizationStatus>
FreedesktopNotificationCenter::authorizationStatus()
{
    if (!m_connection.isConnected())
        co_return AuthorizationStatus::denied;
    const QDBusPendingCall call = m_connection.asyncCall(
        methodCall(QStringLiteral("GetServerInformation")), m_callTimeoutMs);
    // An error reply is an ErrorMessage, not a ReplyMessage, so it reads as denied. This includes
    // a time-out and no service owning the name.
    const QDBusMessage reply = co_await call;
    co_return reply.type() == QDBusMessage::ReplyMessage ? AuthorizationStatus::authorized
                                                         : AuthorizationStatus::denied;
}

QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization(AuthorizationOptions)
{
    co_return false;
}

QCoro::Task<bool> FreedesktopNotificationCenter::add(Request request)
{
    if (!m_connection.isConnected())
        co_return false;
    // The object may be deleted while this coroutine is suspended; the pointer is checked after
    // each co_await before any member is touched.
    QPointer<FreedesktopNotificationCenter> self(this);

    // Zero asks the service for a new notification.
    uint replacesId = m_notificationIds.value(request.identifier, 0);
    // An earlier request with this identifier is still on its way: wait for the id it gets, or
    // both would show up as separate notifications.
    if (const auto pending = m_pendingNotifies.constFind(request.identifier);
        pending != m_pendingNotifies.cend()) {
        const QDBusPendingCall earlier = pending->call;
        co_await earlier;
        if (!self)
            co_return false;
        const QDBusPendingReply<uint> earlierReply(earlier);
        // When the earlier call failed, the last recorded id is used instead, still 0 if there was
        // none.
        replacesId = earlierReply.isValid() ? earlierReply.value()
                                            : m_notificationIds.value(request.identifier, 0);
    }

    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    // Notify's arguments in order: application name, id to replace, no icon, summary, body, no
    // actions, hints, and -1 to let the server choose how long it stays.
    message << QStringLiteral("Zelp") << replacesId << QString() << request.title << request.body
            << QStringList() << hintsFor(request) << qint32(-1);
    const QDBusPendingCall call = m_connection.asyncCall(message, m_callTimeoutMs);
    // The serial tells whether this call is still the latest for its identifier when it completes.
    // A later add() overwrites the entry, and this call must then leave that newer entry in place.
    const quint64 serial = m_nextSerial++;
    m_pendingNotifies.insert(request.identifier, PendingNotify { call, serial });

    co_await call;
    if (!self)
        co_return false;
    if (const auto latest = m_pendingNotifies.find(request.identifier);
        latest != m_pendingNotifies.end() && latest->serial == serial)
        m_pendingNotifies.erase(latest);

    const QDBusPendingReply<uint> reply(call);
    if (!reply.isValid())
        co_return false;
    m_notificationIds.insert(request.identifier, reply.value());
    co_return true;
}
