#include "BusinessLogic/ArchiveExtractor.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace ArchiveExtractor {

namespace {
struct ReadDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};

QString errorText(archive *a, const QString &fallback)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : fallback;
}

bool isExtractedType(archive_entry *entry)
{
    if (archive_entry_hardlink(entry))
        return false;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
        return true;
    default:
        return false;
    }
}
} // namespace

namespace {
// Extracts into the current working folder, so the archive's own names reach libarchive and its
// secure flags judge them as they are.
std::optional<QString> extractHere(const QByteArray &archivePath)
{
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_xz(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.constData(), 64 * 1024) != ARCHIVE_OK)
        return errorText(reader.get(), QStringLiteral("Could not open the archive"));

    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM
            | ARCHIVE_EXTRACT_NO_OVERWRITE);

    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return errorText(reader.get(), QStringLiteral("Could not read the archive"));
        if (!isExtractedType(entry)) {
            archive_read_data_skip(reader.get());
            continue;
        }
        // Owner-only or odd modes in the archive must not lock us out of our own temporary folder.
        if (archive_entry_filetype(entry) != AE_IFLNK)
            archive_entry_set_perm(entry,
                archive_entry_filetype(entry) == AE_IFDIR
                    ? 0755
                    : (archive_entry_perm(entry) & 0755) | 0600);

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return errorText(writer.get(), QStringLiteral("Could not write an entry"));
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const void *buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &buffer, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    return errorText(reader.get(), QStringLiteral("Could not read the archive"));
                if (archive_write_data_block(writer.get(), buffer, size, offset) < ARCHIVE_WARN)
                    return errorText(writer.get(), QStringLiteral("Could not write an entry"));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return errorText(writer.get(), QStringLiteral("Could not write an entry"));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return errorText(writer.get(), QStringLiteral("Could not finish writing"));
    return std::nullopt;
}
} // namespace

std::optional<QString> extract(const QString &archivePath, const QString &destinationFolder)
{
    const QByteArray archive = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QDir(destinationFolder).absolutePath());
    std::optional<QString> result;
    // The working folder is shared by the whole process; a thread of our own gets a private
    // one, so the extraction can run relative to the destination without disturbing anyone.
    std::thread worker([&] {
        if (::unshare(CLONE_FS) != 0 || ::chdir(folder.constData()) != 0) {
            result = QStringLiteral("Could not enter the extraction folder: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        result = extractHere(archive);
    });
    worker.join();
    return result;
}

QCoro::Task<std::optional<QString>> extractInBackground(
    QString archivePath, QString destinationFolder)
{
    co_return co_await QtConcurrent::run(extract, archivePath, destinationFolder);
}

} // namespace ArchiveExtractor
