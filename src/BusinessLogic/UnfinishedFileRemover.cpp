#include "BusinessLogic/UnfinishedFileRemover.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringView>

#include <algorithm>

namespace UnfinishedFileRemover {

namespace {

// A name that yt-dlp derives from an output name by adding dot-separated parts: a format
// (".f137.mp4"), a temporary state (".part", ".ytdl", ".part-Frag3", ".temp.mp4"), a converted
// extension (".mp3"), a subtitle language.
bool isDerivedSuffix(QStringView suffix)
{
    const QList<QStringView> parts = suffix.split(u'.');
    if (parts.size() > 6)
        return false;
    return std::all_of(parts.cbegin(), parts.cend(), [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'_' || c == u'-';
        });
    });
}

} // namespace

QSet<QString> entryNames(const QString &folder)
{
    QSet<QString> names;
    if (folder.isEmpty())
        return names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.insert(it.fileName());
    }
    return names;
}

QStringList removeUnfinishedFiles(const QString &folder, const QStringList &named,
    const QSet<QString> &namesBefore, const std::optional<QString> &finished)
{
    // A run that got as far as naming its finished file left nothing unfinished.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (finished || canonicalFolder.isEmpty() || named.isEmpty())
        return {};

    QSet<QString> names;
    QStringList stems;
    for (const QString &path : named) {
        const QFileInfo file(path);
        // Only files directly in the download folder: a line of output is no licence to remove
        // anything elsewhere.
        if (!file.isAbsolute()
            || QFileInfo(file.absolutePath()).canonicalFilePath() != canonicalFolder)
            continue;
        const QString name = file.fileName();
        if (name.isEmpty())
            continue;
        names.insert(name);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        stems << (dot > 0 ? name.left(dot) : name) + QLatin1Char('.');
    }

    const QDir dir(canonicalFolder);
    QStringList removed;
    for (const QString &entry : entryNames(canonicalFolder)) {
        if (namesBefore.contains(entry))
            continue;
        const bool ours = names.contains(entry)
            || std::any_of(stems.cbegin(), stems.cend(), [&entry](const QString &stem) {
                   return entry.startsWith(stem)
                       && isDerivedSuffix(QStringView(entry).sliced(stem.size()));
               });
        if (!ours)
            continue;
        const QString path = dir.filePath(entry);
        if (!QFileInfo(path).isDir() && QFile::remove(path))
            removed.append(path);
    }
    removed.sort();
    return removed;
}

} // namespace UnfinishedFileRemover
