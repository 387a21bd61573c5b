#include "Utilities/FileSystemManager.h"

#include "Platform/PlatformPaths.h"
#include "Utilities/FileSystemError.h"
#include "Utilities/SystemError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// Creates the folder with its missing parents unless something already exists at the path.
QString ensureFolder(const QString &path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return path;
    // Walk the components so the failing one's system error is reported.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QDir::isAbsolutePath(path) ? QString() : QStringLiteral(".");
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        if (QFileInfo(current).isDir())
            continue;
        if (::mkdir(QFile::encodeName(current).constData(), 0755) != 0 && errno != EEXIST)
            throw SystemError(QStringLiteral("Could not create the folder \u201C%1\u201D: %2")
                                  .arg(current, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!QFileInfo(path).isDir())
        throw SystemError(QStringLiteral("Could not create the folder \u201C%1\u201D").arg(path));
    return path;
}
} // namespace

QString FileSystemManager::applicationSupportDirectory()
{
    const QString base = PlatformPaths::applicationSupportBase();
    if (base.isEmpty())
        throw FileSystemError::applicationSupportNotFound();
    return ensureFolder(QDir::cleanPath(base + QStringLiteral("/Zelp")));
}

QString FileSystemManager::logsDirectory()
{
    const QString base = PlatformPaths::libraryBase();
    if (base.isEmpty())
        throw FileSystemError::libraryDirectoryNotFound();
    return ensureFolder(QDir::cleanPath(base + QStringLiteral("/Logs/Zelp")));
}
