#include "FakeNotificationService.h"

#include <QDBusConnectionInterface>
#include <QUuid>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FakeNotificationService::FakeNotificationService(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("zelp-fake-notifications-")
          + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
}

FakeNotificationService::~FakeNotificationService()
{
    stop();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationService::start()
{
    if (m_running)
        return true;
    if (!m_connection.isConnected())
        return false;
    if (!m_connection.registerObject(objectPath, this,
            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals))
        return false;
    if (!m_connection.registerService(serviceName)) {
        m_connection.unregisterObject(objectPath);
        return false;
    }
    m_running = true;
    return true;
}

void FakeNotificationService::stop()
{
    if (!m_running)
        return;
    m_connection.unregisterService(serviceName);
    m_connection.unregisterObject(objectPath);
    m_unanswered.clear();
    m_running = false;
}

bool FakeNotificationService::answerNormally()
{
    switch (m_behaviour) {
    case Behaviour::answer:
        return true;
    case Behaviour::fail:
        sendErrorReply(QDBusError::Failed, QStringLiteral("The notification service failed."));
        return false;
    case Behaviour::hang:
        setDelayedReply(true);
        m_unanswered.append(message());
        return false;
    }
    return true;
}

uint FakeNotificationService::Notify(const QString &app_name, uint replaces_id,
    const QString &app_icon, const QString &summary, const QString &body,
    const QStringList &actions, const QVariantMap &hints, int expire_timeout)
{
    Call call { app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, 0 };
    if (answerNormally()) {
        // Like the common servers: a replaced notification keeps its id; an id that is not
        // shown (any more) gets a new notification.
        call.returnedId
            = replaces_id != 0 && m_open.contains(replaces_id) ? replaces_id : ++m_lastId;
        m_open.insert(call.returnedId);
    }
    m_calls.append(call);
    emit notifyReceived();
    return call.returnedId;
}

QString FakeNotificationService::GetServerInformation(
    QString &vendor, QString &version, QString &spec_version)
{
    ++m_serverInformationRequests;
    if (!answerNormally())
        return QString();
    vendor = QStringLiteral("Zelp tests");
    version = QStringLiteral("1.0");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

QStringList FakeNotificationService::GetCapabilities()
{
    if (!answerNormally())
        return {};
    return { QStringLiteral("body"), QStringLiteral("sound") };
}

void FakeNotificationService::CloseNotification(uint id)
{
    if (!answerNormally())
        return;
    if (m_open.remove(id))
        emit NotificationClosed(id, 3); // closed by a call to CloseNotification
}
