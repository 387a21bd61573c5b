#include "BusinessLogic/RunFolder.h"

#include "Utilities/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lock(int fd)
{
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// The names in the folder open at fd, "." and ".." left out.
QList<QByteArray> namesIn(int fd)
{
    QList<QByteArray> names;
    // A descriptor of its own: reading the listing moves the position of the one it reads.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// The folder of that name in the folder open at parent, opened without following a link and only
// while it still is the file that `named` describes; -1 otherwise.
int openFolderAt(int parent, const QByteArray &name, const struct stat &named)
{
    const int fd = ::openat(parent, name.constData(), kOpenFolder);
    if (fd < 0)
        return -1;
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) == 0 && sameFile(opened, named))
        return fd;
    ::close(fd);
    return -1;
}

// Removes everything in the folder open at fd. Nothing is followed: a symbolic link is removed
// as a link, and a folder is entered only through a descriptor that was opened without following
// one. Answers whether all of it went.
bool emptyFolder(int fd)
{
    bool emptied = true;
    for (const QByteArray &name : namesIn(fd)) {
        struct stat entry
        {
        };
        if (::fstatat(fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            emptied = emptied && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(entry.st_mode)) {
            const int sub = openFolderAt(fd, name, entry);
            if (sub >= 0) {
                emptied = emptyFolder(sub) && emptied;
                ::close(sub);
            }
            if (::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                emptied = false;
        } else if (::unlinkat(fd, name.constData(), 0) != 0 && errno != ENOENT) {
            emptied = false;
        }
    }
    return emptied;
}

// Whether name in the folder open at parent is, without following a link, the file open at fd.
bool nameLeadsTo(int parent, const QByteArray &name, int fd)
{
    struct stat named
    {
    };
    struct stat opened
    {
    };
    return ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(fd, &opened) == 0 && sameFile(named, opened);
}

QString newName()
{
    return RunFolder::namePrefix() + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

QString RunFolder::namePrefix()
{
    return QStringLiteral(".zelp-run-");
}

bool RunFolder::isRunFolderName(const QString &name)
{
    if (!name.startsWith(namePrefix()))
        return false;
    const QString id = name.mid(namePrefix().size());
    const QUuid uuid = QUuid::fromString(id);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == id;
}

RunFolder::RunFolder(QString path, QString name, int parent, int folder, QString error)
    : m_path(std::move(path))
    , m_name(std::move(name))
    , m_error(std::move(error))
    , m_parent(parent)
    , m_folder(folder)
{
}

std::shared_ptr<RunFolder> RunFolder::create(const QString &downloadFolder)
{
    // Never relative: a folder named from nothing would land in the working folder.
    const QDir parent(downloadFolder.isEmpty() ? QStringLiteral("/") : downloadFolder);
    const QByteArray parentPath = QFile::encodeName(parent.absolutePath());
    QString name = newName();
    const auto failed = [&](int code) {
        return std::shared_ptr<RunFolder>(
            new RunFolder(parent.absoluteFilePath(name), name, -1, -1, qt_error_string(code)));
    };

    int parentFd = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0 && errno == ENOENT && QDir().mkpath(parent.absolutePath()))
        parentFd = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return failed(errno);

    int code = EEXIST;
    for (int attempt = 0; attempt < 8; ++attempt, name = newName()) {
        const QByteArray encoded = QFile::encodeName(name);
        if (::mkdirat(parentFd, encoded.constData(), 0700) != 0) {
            code = errno;
            if (code == EEXIST)
                continue;
            break;
        }
        const int fd = ::openat(parentFd, encoded.constData(), kOpenFolder);
        if (fd < 0) {
            code = errno;
            continue;
        }
        // A sweep may have taken the folder between its making and its locking.
        if (lock(fd) && nameLeadsTo(parentFd, encoded, fd))
            return std::shared_ptr<RunFolder>(
                new RunFolder(parent.absoluteFilePath(name), name, parentFd, fd, QString()));
        ::close(fd);
    }
    ::close(parentFd);
    return failed(code);
}

QStringList RunFolder::removeAbandoned(const QString &downloadFolder)
{
    QStringList removed;
    if (downloadFolder.isEmpty())
        return removed;
    const int parent
        = ::open(QFile::encodeName(downloadFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return removed;
    const QDir folder(downloadFolder);
    for (const QByteArray &name : namesIn(parent)) {
        if (!isRunFolderName(QFile::decodeName(name)))
            continue;
        struct stat named
        {
        };
        if (::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        const int fd = openFolderAt(parent, name, named);
        if (fd < 0)
            continue;
        if (lock(fd)) {
            emptyFolder(fd);
            if (nameLeadsTo(parent, name, fd)
                && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0)
                removed.append(folder.filePath(QFile::decodeName(name)));
        }
        ::close(fd);
    }
    ::close(parent);
    removed.sort();
    return removed;
}

RunFolder::~RunFolder()
{
    release();
}

QString RunFolder::openedPath() const
{
    static const bool procfs = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    if (m_folder < 0 || !procfs)
        return m_path;
    return QStringLiteral("/proc/self/fd/%1").arg(m_folder);
}

bool RunFolder::nameLeadsHere() const
{
    return m_folder >= 0 && nameLeadsTo(m_parent, QFile::encodeName(m_name), m_folder);
}

bool RunFolder::remove()
{
    if (m_folder < 0) {
        release();
        return true; // nothing was made
    }
    // Removed while still locked, so that no sweep takes the folder for abandoned half-way.
    bool gone = emptyFolder(m_folder);
    if (nameLeadsHere()) {
        gone = ::unlinkat(m_parent, QFile::encodeName(m_name).constData(), AT_REMOVEDIR) == 0
            && gone;
    } else {
        ZLOG_WARNING(QStringLiteral("Something else was put in place of the download's folder ")
            + m_path
            + QStringLiteral(" while it ran: only what the download wrote was removed, and what "
                             "is there now was left as it is"));
        gone = false;
    }
    release();
    return gone;
}

void RunFolder::release()
{
    if (m_folder >= 0)
        ::close(m_folder);
    if (m_parent >= 0)
        ::close(m_parent);
    m_folder = -1;
    m_parent = -1;
}
