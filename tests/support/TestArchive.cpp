#include "TestArchive.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtDebug>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace TestArchive {

namespace {
struct WriterDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<archive, WriterDeleter>;
struct EntryDeleter
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

Writer openWriter(const QString &archivePath, Format format, int xzLevel)
{
    Writer writer(archive_write_new());
    if (format == Format::zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        archive_write_set_format_pax_restricted(writer.get());
        archive_write_add_filter_xz(writer.get());
        archive_write_set_filter_option(
            writer.get(), "xz", "compression-level", QByteArray::number(xzLevel).constData());
    }
    if (archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData())
        != ARCHIVE_OK) {
        qWarning() << "cannot open archive for writing:" << archive_error_string(writer.get());
        return nullptr;
    }
    return writer;
}

bool writeHeader(archive *writer, const Entry &entry, qint64 size)
{
    std::unique_ptr<archive_entry, EntryDeleter> header(archive_entry_new());
    archive_entry_set_pathname(header.get(), entry.path.toUtf8().constData());
    archive_entry_set_perm(header.get(), entry.mode);
    archive_entry_set_mtime(header.get(), 1700000000, 0);
    switch (entry.type) {
    case Entry::Type::file:
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_size(header.get(), size);
        break;
    case Entry::Type::folder:
        archive_entry_set_filetype(header.get(), AE_IFDIR);
        break;
    case Entry::Type::symlink:
        archive_entry_set_filetype(header.get(), AE_IFLNK);
        archive_entry_set_symlink(header.get(), entry.linkTarget.toUtf8().constData());
        break;
    case Entry::Type::hardlink:
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_hardlink(header.get(), entry.linkTarget.toUtf8().constData());
        break;
    }
    if (archive_write_header(writer, header.get()) < ARCHIVE_WARN) {
        qWarning() << "cannot write entry" << entry.path << archive_error_string(writer);
        return false;
    }
    return true;
}
} // namespace

bool write(const QString &archivePath, Format format, const QList<Entry> &entries, int xzLevel)
{
    Writer writer = openWriter(archivePath, format, xzLevel);
    if (!writer)
        return false;
    for (const Entry &entry : entries) {
        if (!writeHeader(writer.get(), entry, entry.data.size()))
            return false;
        if (!entry.data.isEmpty()
            && archive_write_data(writer.get(), entry.data.constData(), entry.data.size())
                != entry.data.size()) {
            qWarning() << "cannot write data of" << entry.path
                       << archive_error_string(writer.get());
            return false;
        }
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

bool writeLargeTarXz(const QString &archivePath, const QString &entryPath, qint64 size,
    const QList<Entry> &extraEntries)
{
    Writer writer = openWriter(archivePath, Format::tarXz, 0);
    if (!writer)
        return false;
    if (!writeHeader(writer.get(), Entry::file(entryPath, {}), size))
        return false;
    QRandomGenerator random(20240806);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        const qint64 n = qMin<qint64>(chunk.size(), size - written);
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (archive_write_data(writer.get(), chunk.constData(), n) != n)
            return false;
        written += n;
    }
    for (const Entry &entry : extraEntries) {
        if (!writeHeader(writer.get(), entry, entry.data.size()))
            return false;
        if (!entry.data.isEmpty()
            && archive_write_data(writer.get(), entry.data.constData(), entry.data.size())
                != entry.data.size())
            return false;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

} // namespace TestArchive
