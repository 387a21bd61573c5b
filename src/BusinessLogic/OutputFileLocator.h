#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Finds the file a download run produced when its output named none: the newest media file in
// the run's folder. The choice from a listing is pure; only findNewestMediaFile() lists.
namespace OutputFileLocator {

struct FolderEntry
{
    QString path;
    QDateTime created; // invalid when the file system gives no creation date
};

// The newest file with a media extension directly in the folder; none when there is none or
// the folder cannot be listed.
std::optional<QUrl> findNewestMediaFile(const QUrl &folder);
// The entry findNewestMediaFile picks from a listing, kept in listing order.
std::optional<QString> newestMediaEntry(const QList<FolderEntry> &listing);

} // namespace OutputFileLocator
