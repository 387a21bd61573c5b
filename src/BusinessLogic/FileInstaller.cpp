#include "BusinessLogic/FileInstaller.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace FileInstaller {

namespace {
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Copies a file into a new file; returns the failure text, or none.
std::optional<QString> copyFile(const QString &from, const QString &to)
{
    const int in = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int error = errno;
        return QStringLiteral("Could not open “%1”: %2").arg(from, systemText(error));
    }
    const int out = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        const QString text = QStringLiteral("Could not create “%1”: %2").arg(to, systemText(error));
        ::close(in);
        return text;
    }
    std::optional<QString> failure;
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            failure = QStringLiteral("Could not read “%1”: %2").arg(from, systemText(error));
            break;
        }
        ssize_t written = 0;
        while (written < got && !failure) {
            const ssize_t n = ::write(out, buffer.constData() + written, got - written);
            const int error = errno;
            if (n < 0 && error != EINTR)
                failure = QStringLiteral("Could not write “%1”: %2").arg(to, systemText(error));
            else if (n > 0)
                written += n;
        }
        if (failure)
            break;
    }
    if (::close(out) != 0 && !failure) {
        const int error = errno;
        failure = QStringLiteral("Could not write “%1”: %2").arg(to, systemText(error));
    }
    ::close(in);
    if (failure)
        ::unlink(encoded(to).constData());
    return failure;
}

bool isRealFolder(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

void makeFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    const QStringList parts
        = QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        if (QFileInfo(current).isDir())
            continue;
        if (::mkdir(encoded(current).constData(), 0755) != 0 && errno != EEXIST) {
            const int error = errno;
            throw Failure(Failure::Step::createFolder,
                QStringLiteral("Could not create the folder “%1”: %2")
                    .arg(current, systemText(error)));
        }
    }
    if (!QFileInfo(path).isDir())
        throw Failure(Failure::Step::createFolder,
            QStringLiteral("Could not create the folder “%1”: it is not a folder").arg(path));
}

QCoro::Task<void> install(QString sourcePath, QString destinationPath)
{
    const QFileInfo destination(destinationPath);
    const QString staging = destination.absolutePath() + QStringLiteral("/.")
        + destination.fileName() + QStringLiteral(".new-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);

    if (::rename(encoded(sourcePath).constData(), encoded(staging).constData()) != 0) {
        const int error = errno;
        if (error != EXDEV)
            throw Failure(Failure::Step::stage,
                QStringLiteral("Could not move the file into “%1”: %2")
                    .arg(destination.absolutePath(), systemText(error)));
        // A different file system: copy on a worker thread, the file may be large.
        const std::optional<QString> failure
            = co_await QtConcurrent::run(copyFile, sourcePath, staging);
        if (failure)
            throw Failure(Failure::Step::stage, *failure);
        ::unlink(encoded(sourcePath).constData());
    }

    struct StagingGuard
    {
        QByteArray path;
        bool armed = true;
        ~StagingGuard()
        {
            if (armed)
                ::unlink(path.constData());
        }
    } guard { encoded(staging) };

    if (::chmod(guard.path.constData(), 0755) != 0) {
        const int error = errno;
        throw Failure(Failure::Step::permissions,
            QStringLiteral("Could not make “%1” executable: %2")
                .arg(destinationPath, systemText(error)));
    }
    // rename() replaces a file or a link in one step but not a folder: that one goes first.
    if (isRealFolder(destinationPath) && !QDir(destinationPath).removeRecursively())
        throw Failure(Failure::Step::removeExisting,
            QStringLiteral("Could not remove the folder “%1”").arg(destinationPath));
    if (::rename(guard.path.constData(), encoded(destinationPath).constData()) != 0) {
        const int error = errno;
        throw Failure(Failure::Step::replace,
            QStringLiteral("Could not move the file to “%1”: %2")
                .arg(destinationPath, systemText(error)));
    }
    guard.armed = false;
}

} // namespace FileInstaller
