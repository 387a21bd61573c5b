#include "BusinessLogic/RunFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open descriptor of the folder, locked for this process; -1 when the folder is gone or
// another process holds it.
int lockFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the descriptor still is the folder at path: a sweep may have removed the folder between
// its making and its locking.
bool stillAt(int fd, const QByteArray &path)
{
    struct stat opened
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

QString RunFolder::namePrefix()
{
    return QStringLiteral(".zelp-run-");
}

std::shared_ptr<RunFolder> RunFolder::create(const QString &downloadFolder)
{
    // Never relative: a folder named from nothing would land in the working folder.
    const QDir parent(downloadFolder.isEmpty() ? QStringLiteral("/") : downloadFolder);
    QString path;
    for (int attempt = 0; attempt < 8; ++attempt) {
        path = parent.absoluteFilePath(
            namePrefix() + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QByteArray encoded = QFile::encodeName(path);
        if (::mkdir(encoded.constData(), 0700) != 0) {
            const int code = errno;
            if (code == ENOENT && attempt == 0 && QDir().mkpath(parent.absolutePath()))
                continue;
            if (code == EEXIST)
                continue;
            break;
        }
        const int lock = lockFolder(encoded);
        if (lock >= 0 && stillAt(lock, encoded))
            return std::shared_ptr<RunFolder>(new RunFolder(path, lock));
        if (lock >= 0)
            ::close(lock);
    }
    return std::shared_ptr<RunFolder>(new RunFolder(path, -1));
}

QStringList RunFolder::removeAbandoned(const QString &downloadFolder)
{
    QStringList removed;
    if (downloadFolder.isEmpty())
        return removed;
    QDirIterator it(downloadFolder, { namePrefix() + QLatin1Char('*') },
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const int lock = lockFolder(QFile::encodeName(path));
        if (lock < 0)
            continue;
        if (QDir(path).removeRecursively())
            removed.append(path);
        ::close(lock);
    }
    removed.sort();
    return removed;
}

RunFolder::~RunFolder()
{
    release();
}

bool RunFolder::remove()
{
    // Removed while still locked, so that no sweep takes the folder for abandoned half-way.
    const bool gone
        = QFileInfo(m_path).fileName().startsWith(namePrefix()) && QDir(m_path).removeRecursively();
    release();
    return gone;
}

void RunFolder::release()
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}
