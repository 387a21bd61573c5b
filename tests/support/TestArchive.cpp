#include "TestArchive.h"

#include "BusinessLogic/LibArchive.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtDebug>

#include <memory>

namespace TestArchive {

namespace {
// Writing archives, from the same libarchive the application opens on first use.
struct Functions
{
    decltype(&archive_write_new) write_new = nullptr;
    decltype(&archive_write_free) write_free = nullptr;
    decltype(&archive_write_set_format_zip) write_set_format_zip = nullptr;
    decltype(&archive_write_set_format_pax_restricted) write_set_format_pax_restricted = nullptr;
    decltype(&archive_write_add_filter_xz) write_add_filter_xz = nullptr;
    decltype(&archive_write_set_filter_option) write_set_filter_option = nullptr;
    decltype(&archive_write_open_filename) write_open_filename = nullptr;
    decltype(&archive_write_header) write_header = nullptr;
    decltype(&archive_write_data) write_data = nullptr;
    decltype(&archive_write_close) write_close = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_new) entry_new = nullptr;
    decltype(&archive_entry_free) entry_free = nullptr;
    decltype(&archive_entry_set_pathname) entry_set_pathname = nullptr;
    decltype(&archive_entry_set_perm) entry_set_perm = nullptr;
    decltype(&archive_entry_set_mtime) entry_set_mtime = nullptr;
    decltype(&archive_entry_set_filetype) entry_set_filetype = nullptr;
    decltype(&archive_entry_set_size) entry_set_size = nullptr;
    decltype(&archive_entry_set_symlink) entry_set_symlink = nullptr;
    decltype(&archive_entry_set_hardlink) entry_set_hardlink = nullptr;
};

// Null (with a warning printed) when libarchive or one of its functions cannot be loaded.
const Functions *libarchive()
{
    static const Functions *const loaded = []() -> const Functions * {
        static Functions f;
        LibArchive::Binder bind(LibArchive::fileName);
#define ZELP_BIND(name) bind(f.name, "archive_" #name)
        ZELP_BIND(write_new);
        ZELP_BIND(write_free);
        ZELP_BIND(write_set_format_zip);
        ZELP_BIND(write_set_format_pax_restricted);
        ZELP_BIND(write_add_filter_xz);
        ZELP_BIND(write_set_filter_option);
        ZELP_BIND(write_open_filename);
        ZELP_BIND(write_header);
        ZELP_BIND(write_data);
        ZELP_BIND(write_close);
        ZELP_BIND(error_string);
        ZELP_BIND(entry_new);
        ZELP_BIND(entry_free);
        ZELP_BIND(entry_set_pathname);
        ZELP_BIND(entry_set_perm);
        ZELP_BIND(entry_set_mtime);
        ZELP_BIND(entry_set_filetype);
        ZELP_BIND(entry_set_size);
        ZELP_BIND(entry_set_symlink);
        ZELP_BIND(entry_set_hardlink);
#undef ZELP_BIND
        if (!bind.failure().isEmpty()) {
            qWarning() << "cannot load libarchive:" << bind.failure();
            return nullptr;
        }
        return &f;
    }();
    return loaded;
}

using Writer = std::unique_ptr<archive, decltype(Functions::write_free)>;

Writer openWriter(const Functions &la, const QString &archivePath, Format format, int xzLevel)
{
    Writer writer(la.write_new(), la.write_free);
    if (format == Format::zip) {
        la.write_set_format_zip(writer.get());
    } else {
        la.write_set_format_pax_restricted(writer.get());
        la.write_add_filter_xz(writer.get());
        la.write_set_filter_option(
            writer.get(), "xz", "compression-level", QByteArray::number(xzLevel).constData());
    }
    if (la.write_open_filename(writer.get(), QFile::encodeName(archivePath).constData())
        != ARCHIVE_OK) {
        qWarning() << "cannot open archive for writing:" << la.error_string(writer.get());
        return Writer(nullptr, la.write_free);
    }
    return writer;
}

bool writeHeader(const Functions &la, archive *writer, const Entry &entry, qint64 size)
{
    const std::unique_ptr<archive_entry, decltype(la.entry_free)> header(
        la.entry_new(), la.entry_free);
    la.entry_set_pathname(header.get(), entry.path.toUtf8().constData());
    la.entry_set_perm(header.get(), entry.mode);
    la.entry_set_mtime(header.get(), 1700000000, 0);
    switch (entry.type) {
    case Entry::Type::file:
        la.entry_set_filetype(header.get(), AE_IFREG);
        la.entry_set_size(header.get(), size);
        break;
    case Entry::Type::folder:
        la.entry_set_filetype(header.get(), AE_IFDIR);
        break;
    case Entry::Type::symlink:
        la.entry_set_filetype(header.get(), AE_IFLNK);
        la.entry_set_symlink(header.get(), entry.linkTarget.toUtf8().constData());
        break;
    case Entry::Type::hardlink:
        la.entry_set_filetype(header.get(), AE_IFREG);
        la.entry_set_hardlink(header.get(), entry.linkTarget.toUtf8().constData());
        break;
    }
    if (la.write_header(writer, header.get()) < ARCHIVE_WARN) {
        qWarning() << "cannot write entry" << entry.path << la.error_string(writer);
        return false;
    }
    return true;
}
} // namespace

bool write(const QString &archivePath, Format format, const QList<Entry> &entries, int xzLevel)
{
    const Functions *loaded = libarchive();
    if (!loaded)
        return false;
    const Functions &la = *loaded;
    Writer writer = openWriter(la, archivePath, format, xzLevel);
    if (!writer)
        return false;
    for (const Entry &entry : entries) {
        if (!writeHeader(la, writer.get(), entry, entry.data.size()))
            return false;
        if (!entry.data.isEmpty()
            && la.write_data(writer.get(), entry.data.constData(), entry.data.size())
                != entry.data.size()) {
            qWarning() << "cannot write data of" << entry.path << la.error_string(writer.get());
            return false;
        }
    }
    return la.write_close(writer.get()) == ARCHIVE_OK;
}

bool writeLargeTarXz(const QString &archivePath, const QString &entryPath, qint64 size,
    const QList<Entry> &extraEntries)
{
    const Functions *loaded = libarchive();
    if (!loaded)
        return false;
    const Functions &la = *loaded;
    Writer writer = openWriter(la, archivePath, Format::tarXz, 0);
    if (!writer)
        return false;
    if (!writeHeader(la, writer.get(), Entry::file(entryPath, {}), size))
        return false;
    QRandomGenerator random(20240806);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        const qint64 n = qMin<qint64>(chunk.size(), size - written);
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (la.write_data(writer.get(), chunk.constData(), n) != n)
            return false;
        written += n;
    }
    for (const Entry &entry : extraEntries) {
        if (!writeHeader(la, writer.get(), entry, entry.data.size()))
            return false;
        if (!entry.data.isEmpty()
            && la.write_data(writer.get(), entry.data.constData(), entry.data.size())
                != entry.data.size())
            return false;
    }
    return la.write_close(writer.get()) == ARCHIVE_OK;
}

} // namespace TestArchive
