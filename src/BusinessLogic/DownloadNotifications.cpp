#include "BusinessLogic/DownloadNotifications.h"

#include "Services/NotificationCenter.h"

#include <QUuid>

namespace DownloadNotifications {

namespace {

QString upperCaseText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

bool isRateLimitText(const QString &failureText)
{
    const QString text = failureText.toLower();
    for (const char *phrase : { "429", "too many requests", "sign in to confirm",
             "confirm you're not a bot", "rate limit" }) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

QCoro::Task<> postRateLimit(QPointer<NotificationCenter> center)
{
    if (!center)
        co_return;
    const NotificationCenter::AuthorizationStatus status = co_await center->authorizationStatus();
    if (!center)
        co_return;
    if (status == NotificationCenter::AuthorizationStatus::notDetermined) {
        co_await center->requestAuthorization(NotificationCenter::AuthorizationOption::alert
            | NotificationCenter::AuthorizationOption::sound);
        if (!center)
            co_return;
    }
    NotificationCenter::Request request;
    request.identifier = QStringLiteral("com.zelp.ratelimit.") + upperCaseText(QUuid::createUuid());
    request.title = QStringLiteral("YouTube Rate Limit");
    request.body = QStringLiteral(
        "Too many downloads in a short time. Please wait 15-30 minutes before trying again.");
    request.defaultSound = true;
    co_await center->add(request);
}

QCoro::Task<> postPlaylistComplete(QPointer<NotificationCenter> center, PlaylistJobGroup group)
{
    if (!center)
        co_return;
    NotificationCenter::Request request;
    request.identifier = QStringLiteral("com.zelp.playlist.") + upperCaseText(group.id);
    request.title = QStringLiteral("Playlist Download Complete");
    request.body = QString::number(group.completedCount) + QStringLiteral(" of ")
        + QString::number(group.totalCount) + QStringLiteral(" videos downloaded successfully.");
    request.defaultSound = true;
    co_await center->add(request);
}

} // namespace DownloadNotifications
