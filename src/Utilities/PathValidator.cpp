#include "Utilities/PathValidator.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> PathValidator::validate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(native.constData(), &info) != 0)
        return QStringLiteral("Directory does not exist: ") + path;
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("Path is not a directory: ") + path;
    // The effective user is what counts for writing into the folder.
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
        return QStringLiteral("Directory is not writable: ") + path;
    return std::nullopt;
}

std::optional<QString> PathValidator::validate(const QUrl &folder)
{
    return validate(folder.toLocalFile());
}
