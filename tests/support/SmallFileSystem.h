#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

// A small file system of its own (tmpfs) mounted on a folder for one test, for disks that fill
// up, turn read-only or go away. Mounting needs root (CAP_SYS_ADMIN): where it is refused,
// mounted() is false and reason() says why, for the test's skip.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, qint64 bytes, bool readOnly = false)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                readOnly ? MS_RDONLY : 0, options.constData())
            == 0)
            m_mounted = true;
        else
            m_reason = QStringLiteral("cannot mount a small file system: ")
                + QString::fromLocal8Bit(std::strerror(errno));
    }

    ~SmallFileSystem() { unmount(); }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString folder() const { return m_folder; }

    // Fills the file system with one file until `left` bytes stay free.
    bool leaveFree(qint64 left, qint64 bytes)
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        return filler.write(QByteArray(int(bytes - left), '\0')) == bytes - left;
    }

    // Turns the mounted file system read-only; fails while a file on it is open for writing.
    bool remountReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
    }

    // Takes the file system away at once, as a pulled disk or a lazy unmount does.
    void unmount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_reason;
};
