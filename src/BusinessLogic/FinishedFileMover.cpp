#include "BusinessLogic/FinishedFileMover.h"

#include "BusinessLogic/YtdlpArguments.h"
#include "Utilities/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace FinishedFileMover {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// errno values that say the file system does not offer a way of claiming, not that it failed.
bool unsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP
        || code == EPERM;
}

Claim claimBy(Method method, const QByteArray &source, const QByteArray &target, int *code)
{
    int result = -1;
    switch (method) {
    case Method::renameNoReplace:
        result = ::renameat2(
            AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        break;
    case Method::linkThenUnlink:
        result = ::link(source.constData(), target.constData());
        if (result == 0 && ::unlink(source.constData()) != 0) {
            *code = errno;
            ::unlink(target.constData());
            return Claim::failed;
        }
        break;
    case Method::exclusivePlaceholder: {
        // The name is this run's once it has made it; the rename then replaces only its own
        // empty file.
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        ::close(fd);
        result = ::rename(source.constData(), target.constData());
        if (result != 0) {
            *code = errno;
            ::unlink(target.constData());
            return Claim::failed;
        }
        break;
    }
    }
    if (result == 0)
        return Claim::moved;
    *code = errno;
    return *code == EEXIST ? Claim::taken : Claim::failed;
}

// Unfinished pieces, which a run that exited with status 0 should not have left.
bool isUnfinished(const QString &name)
{
    return name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".ytdl"))
        || name.contains(QLatin1String(".part-Frag"));
}

// The regular files in runFolder that belong to the media file named name: those whose name is
// its base, a dot and more. Other media files of the run are not its companions.
QStringList companionsOf(
    const QString &runFolder, const QString &name, const QSet<QString> &mediaNames)
{
    const QString prefix = splitName(name).base + QLatin1Char('.');
    QStringList companions;
    const QFileInfoList entries = QDir(runFolder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString entryName = entry.fileName();
        if (entryName.startsWith(prefix) && !mediaNames.contains(entryName)
            && !isUnfinished(entryName))
            companions.append(entryName);
    }
    return companions;
}

} // namespace

Claim claim(const QString &source, const QString &target, Method method, QString *error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    int code = 0;
    Claim result = Claim::failed;
    for (int m = int(method); m <= int(Method::exclusivePlaceholder); ++m) {
        result = claimBy(Method(m), from, to, &code);
        if (result != Claim::failed || !unsupported(code))
            break;
    }
    if (result == Claim::failed && error)
        *error = systemError(code);
    return result;
}

SplitName splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return { name, QString() };
    return { name.left(dot), name.mid(dot) };
}

QStringList numberedNames(const QString &base, const QStringList &tails, int n)
{
    const QString number = n > 1 ? QStringLiteral(" (%1)").arg(n) : QString();
    qsizetype longestTail = 0;
    for (const QString &tail : tails)
        longestTail = std::max(longestTail, (tail + number).toUtf8().size());
    QString cut = base;
    while (!cut.isEmpty() && cut.toUtf8().size() + longestTail > maxNameBytes) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    if (cut.isEmpty())
        return {};
    QStringList names;
    for (const QString &tail : tails)
        names.append(cut + number + tail);
    return names;
}

QString withoutCutEnd(const QString &base)
{
    static const QRegularExpression heightPart(QStringLiteral("_[1-9][0-9]{0,3}p$"));
    const QRegularExpressionMatch match = heightPart.match(base);
    const qsizetype titleEnd = match.hasMatch() ? match.capturedStart() : base.size();
    const QString title = base.left(titleEnd);
    // A cut on a character boundary leaves at most three bytes of the limit unused.
    if (title.toUtf8().size() < YtdlpArguments::titleBytes - 3)
        return base;
    qsizetype end = title.size();
    while (end > 0 && (title[end - 1].isSpace() || title[end - 1] == QLatin1Char('.')))
        --end;
    if (end == 0 || end == title.size())
        return base;
    return title.left(end) + base.mid(titleEnd);
}

Outcome moveFinishedFiles(
    const QString &runFolder, const QStringList &mediaFiles, const QString &destination)
{
    Outcome outcome;
    QSet<QString> mediaNames;
    for (const QString &media : mediaFiles)
        mediaNames.insert(QFileInfo(media).fileName());
    const QDir from(runFolder);
    const QDir to(destination);

    for (const QString &media : mediaFiles) {
        const QString name = QFileInfo(media).fileName();
        const SplitName split = splitName(name);
        const QStringList companions = companionsOf(runFolder, name, mediaNames);
        QStringList tails { split.tail };
        for (const QString &companion : companions)
            tails.append(companion.mid(split.base.size()));
        const QString base = withoutCutEnd(split.base);

        std::optional<QString> moved;
        for (int n = 1; n <= maxNumber && !moved && outcome.error.isEmpty(); ++n) {
            const QStringList names = numberedNames(base, tails, n);
            if (names.isEmpty()) {
                outcome.reason = QStringLiteral("File name too long");
                outcome.error = outcome.reason + QStringLiteral(": ") + name;
                break;
            }
            QString error;
            const Claim mediaClaim = claim(
                from.filePath(name), to.filePath(names[0]), Method::renameNoReplace, &error);
            if (mediaClaim == Claim::failed) {
                outcome.reason = error;
                outcome.error = error + QStringLiteral(": ") + to.filePath(names[0]);
            }
            if (mediaClaim != Claim::moved)
                continue;

            // A companion whose name is taken sends the whole set to the next number.
            QList<std::pair<QString, QString>> claimed { { name, names[0] } };
            bool taken = false;
            for (qsizetype i = 0; i < companions.size() && !taken; ++i) {
                const QString target = names[i + 1];
                const Claim result
                    = claim(from.filePath(companions[i]), to.filePath(target), {}, &error);
                if (result == Claim::moved)
                    claimed.append({ companions[i], target });
                else if (result == Claim::taken)
                    taken = true;
                else
                    ZLOG_WARNING(QStringLiteral("Could not move ") + companions[i]
                        + QStringLiteral(" to the download folder: ") + error);
            }
            if (!taken) {
                moved = to.filePath(names[0]);
                break;
            }
            // Companions first: the media file goes back last, so that whatever cannot be taken
            // back leaves it where it went.
            for (auto it = claimed.crbegin(); it != claimed.crend(); ++it) {
                if (claim(to.filePath(it->second), from.filePath(it->first)) != Claim::moved) {
                    // Cannot take it back: the media file stays where it went, without the
                    // companions that would not fit there.
                    moved = to.filePath(names[0]);
                    break;
                }
            }
        }
        if (!moved) {
            if (outcome.error.isEmpty()) {
                outcome.reason = QStringLiteral("No free name");
                outcome.error = QStringLiteral("No free name for ") + name;
            }
            break;
        }
        outcome.moved.append(*moved);
    }
    return outcome;
}

} // namespace FinishedFileMover
