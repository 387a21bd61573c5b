#include "BusinessLogic/OutputFileLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace OutputFileLocator {

std::optional<QString> newestMediaEntry(const QList<FolderEntry> &listing)
{
    static const QStringList extensions { QStringLiteral("mp4"), QStringLiteral("webm"),
        QStringLiteral("mkv"), QStringLiteral("mp3"), QStringLiteral("m4a") };
    QList<FolderEntry> media;
    for (const FolderEntry &entry : listing) {
        if (extensions.contains(QFileInfo(entry.path).suffix().toLower()))
            media.append(entry);
    }
    // An entry without a creation date counts as the earliest.
    std::stable_sort(media.begin(), media.end(), [](const FolderEntry &a, const FolderEntry &b) {
        if (!b.created.isValid())
            return a.created.isValid();
        return a.created.isValid() && a.created > b.created;
    });
    if (media.isEmpty())
        return std::nullopt;
    return media.first().path;
}

std::optional<QUrl> findNewestMediaFile(const QUrl &folder)
{
    const QDir dir(folder.toLocalFile());
    if (folder.toLocalFile().isEmpty() || !dir.exists())
        return std::nullopt;
    // Without QDir::Hidden, names that begin with a dot are skipped.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<FolderEntry> listing;
    listing.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        listing.append({ entry.absoluteFilePath(), entry.birthTime() });
    const auto newest = newestMediaEntry(listing);
    if (!newest)
        return std::nullopt;
    return QUrl::fromLocalFile(*newest);
}

} // namespace OutputFileLocator
