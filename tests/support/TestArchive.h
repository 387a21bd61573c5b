#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes zip and tar.xz archives for tests with libarchive, including entries that no honest
// archiver would produce (absolute names, "..", links pointing anywhere). libarchive is opened
// the way the application opens it, so no test executable links it.
namespace TestArchive {

struct Entry
{
    enum class Type { file, folder, symlink, hardlink };

    static Entry file(const QString &path, const QByteArray &data, int mode = 0755)
    {
        return { Type::file, path, data, {}, mode };
    }
    static Entry folder(const QString &path) { return { Type::folder, path, {}, {}, 0755 }; }
    static Entry symlink(const QString &path, const QString &target)
    {
        return { Type::symlink, path, {}, target, 0777 };
    }
    static Entry hardlink(const QString &path, const QString &target)
    {
        return { Type::hardlink, path, {}, target, 0644 };
    }

    Type type;
    QString path;
    QByteArray data;
    QString linkTarget;
    int mode;
};

enum class Format { zip, tarXz };

// Writes the archive; false (with a warning printed) when libarchive refuses.
// xzLevel 0 keeps large test archives quick to make.
bool write(const QString &archivePath, Format format, const QList<Entry> &entries, int xzLevel = 6);

// Streams `size` bytes of pseudo-random (incompressible) data as one file entry of a tar.xz,
// without holding it in memory; for benchmarks.
bool writeLargeTarXz(const QString &archivePath, const QString &entryPath, qint64 size,
    const QList<Entry> &extraEntries = {});

} // namespace TestArchive
