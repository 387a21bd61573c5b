#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service (org.freedesktop.Notifications) for tests. It registers on its
// own connection to the session bus, so the code under test reaches it through the bus daemon
// exactly as it would reach the desktop's service.
class FakeNotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint returnedId = 0; // 0 when the call was not answered with an id
    };

    enum class Behaviour {
        answer, // the way a desktop's service does
        fail, // every method answers with a D-Bus error
        hang, // no method ever answers
    };

    explicit FakeNotificationService(QObject *parent = nullptr);
    ~FakeNotificationService() override;

    // Takes the service name on the session bus; false when there is no bus or the name is taken.
    bool start();
    // Gives the name up; calls still on their way are never answered.
    void stop();
    bool isRunning() const { return m_running; }

    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }

    QList<Call> calls() const { return m_calls; }
    int serverInformationRequests() const { return m_serverInformationRequests; }
    // Ids of the notifications shown and not closed.
    QSet<uint> openNotifications() const { return m_open; }

public slots:
    Q_SCRIPTABLE uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
        const QString &summary, const QString &body, const QStringList &actions,
        const QVariantMap &hints, int expire_timeout);
    Q_SCRIPTABLE QString GetServerInformation(
        QString &vendor, QString &version, QString &spec_version);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void CloseNotification(uint id);

signals:
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    // For tests that wait for a call: emitted after a Notify call has been recorded.
    void notifyReceived();

private:
    // False when the call must not be answered normally (the error or the hang is arranged).
    bool answerNormally();

    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_running = false;
    Behaviour m_behaviour = Behaviour::answer;
    QList<Call> m_calls;
    QList<QDBusMessage> m_unanswered;
    QSet<uint> m_open;
    uint m_lastId = 0;
    int m_serverInformationRequests = 0;
};
