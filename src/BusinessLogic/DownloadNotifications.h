#pragma once

#include "Models/PlaylistJobGroup.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class NotificationCenter;

// What the desktop is told of downloads: that the site limits how many it serves, and that a
// playlist has finished. The notifications belong to the desktop, not to the download manager:
// they go on even when the manager is gone, and stop quietly when the notification center is.
namespace DownloadNotifications {

// Whether a failed run's text says the site refused it for too many requests (or asks to sign in
// to prove a person is asking).
bool isRateLimitText(const QString &failureText);

// Asks for leave to notify when the user has not been asked yet, then tells of the rate limit.
QCoro::Task<> postRateLimit(QPointer<NotificationCenter> center);
// Tells how many of the playlist's videos were downloaded.
QCoro::Task<> postPlaylistComplete(QPointer<NotificationCenter> center, PlaylistJobGroup group);

} // namespace DownloadNotifications
