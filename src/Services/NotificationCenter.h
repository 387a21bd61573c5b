#pragma once

#include <QCoro/QCoroTask>
#include <QFlags>
#include <QObject>
#include <QString>

// The desktop's user notifications, as the download engine uses them. None of the operations
// throws: callers ignore failures, so a failure reads as "denied" or "not delivered".
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };
    Q_ENUM(AuthorizationStatus)

    enum class AuthorizationOption { alert = 0x1, sound = 0x2 };
    Q_DECLARE_FLAGS(AuthorizationOptions, AuthorizationOption)

    // Delivered at once. A request whose identifier was used before replaces that notification.
    struct Request
    {
        QString identifier;
        QString title;
        QString body;
        bool defaultSound = true;
    };

    using QObject::QObject;

    virtual QCoro::Task<AuthorizationStatus> authorizationStatus() = 0;
    // True when the user granted the options.
    virtual QCoro::Task<bool> requestAuthorization(AuthorizationOptions options) = 0;
    // True when the notification service accepted the request.
    virtual QCoro::Task<bool> add(Request request) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationCenter::AuthorizationOptions)
