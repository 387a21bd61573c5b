#pragma once

#include "Services/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <chrono>

// User notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). There is no permission to ask for: the status is authorized while a
// service answers, else denied. A missing bus or service is not an error; every call completes,
// at the latest after the call time-out, and never blocks the event loop.
class FreedesktopNotificationCenter : public NotificationCenter
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCallTimeout { 5000 };

    // On the session bus.
    explicit FreedesktopNotificationCenter(QObject *parent = nullptr);
    FreedesktopNotificationCenter(const QDBusConnection &connection,
        std::chrono::milliseconds callTimeout, QObject *parent = nullptr);

    QCoro::Task<AuthorizationStatus> authorizationStatus() override;
    // Answers false at once: the service has nothing to grant.
    QCoro::Task<bool> requestAuthorization(AuthorizationOptions options) override;
    QCoro::Task<bool> add(Request request) override;

private:
    struct PendingNotify
    {
        QDBusPendingCall call;
        quint64 serial = 0;
    };

    QDBusConnection m_connection;
    int m_callTimeoutMs;
    // Request identifier -> the id the service gave its notification.
    QHash<QString, uint> m_notificationIds;
    // Request identifier -> its latest Notify call still waiting for an answer.
    QHash<QString, PendingNotify> m_pendingNotifies;
    quint64 m_nextSerial = 1;
};
