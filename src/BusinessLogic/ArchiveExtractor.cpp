#include "BusinessLogic/ArchiveExtractor.h"

#include "BusinessLogic/LibArchive.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ArchiveExtractor {

bool Failure::diskFull() const
{
    return systemError == ENOSPC || systemError == EDQUOT;
}

namespace {
using LibArchive::Functions;

QString errorText(const Functions &la, archive *a, const QString &fallback)
{
    const char *text = la.error_string(a);
    return text ? QString::fromLocal8Bit(text) : fallback;
}

Failure readFailure(const Functions &la, archive *reader)
{
    return { errorText(la, reader, QStringLiteral("Could not read the archive")), 0 };
}

Failure writeFailure(const Functions &la, archive *writer)
{
    Failure failure { errorText(la, writer, QStringLiteral("Could not write an entry")),
        la.error_number(writer) };
    if (failure.systemError > 0)
        failure.text
            += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(failure.systemError));
    return failure;
}

bool isExtractedType(const Functions &la, archive_entry *entry)
{
    if (la.entry_hardlink(entry))
        return false;
    switch (la.entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
        return true;
    default:
        return false;
    }
}

// Copies one regular entry's data. libarchive reports a failed write(2) (a full disk, a file
// size limit) only as ARCHIVE_WARN and then pads the file to its size when the entry is
// finished, so a warning counts as a failure here and the bytes are counted as well.
std::optional<Failure> copyData(
    const Functions &la, archive *reader, archive *writer, archive_entry *entry)
{
    const void *buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    la_int64_t extent = 0;
    for (;;) {
        const int read = la.read_data_block(reader, &buffer, &size, &offset);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK)
            return readFailure(la, reader);
        if (size == 0)
            continue;
        if (la.write_data_block(writer, buffer, size, offset) != ARCHIVE_OK)
            return writeFailure(la, writer);
        written += static_cast<la_int64_t>(size);
        extent = std::max(extent, offset + static_cast<la_int64_t>(size));
    }
    if (la.write_finish_entry(writer) != ARCHIVE_OK)
        return writeFailure(la, writer);

    const la_int64_t expected = la.entry_size_is_set(entry) ? la.entry_size(entry) : extent;
    const bool sparse = la.entry_sparse_count(entry) > 0;
    const char *path = la.entry_pathname(entry);
    struct stat info
    {
    };
    if (!path)
        return Failure { QStringLiteral("Could not check an unpacked file"), 0 };
    if (::lstat(path, &info) != 0) {
        const int error = errno;
        return Failure { QStringLiteral("Could not check an unpacked file: ")
                + QString::fromLocal8Bit(std::strerror(error)),
            error };
    }
    if (!S_ISREG(info.st_mode) || info.st_size != expected || (!sparse && written != expected))
        return Failure { QStringLiteral("An unpacked file does not have the size of its entry"),
            0 };
    return std::nullopt;
}

// Extracts into the current working folder, so the archive's own names reach libarchive and its
// secure flags judge them as they are.
std::optional<Failure> extractHere(const Functions &la, const QByteArray &archivePath)
{
    const std::unique_ptr<archive, decltype(la.read_free)> reader(la.read_new(), la.read_free);
    la.read_support_format_zip(reader.get());
    la.read_support_format_tar(reader.get());
    la.read_support_filter_xz(reader.get());
    if (la.read_open_filename(reader.get(), archivePath.constData(), 64 * 1024) != ARCHIVE_OK)
        return Failure { errorText(la, reader.get(), QStringLiteral("Could not open the archive")),
            0 };

    const std::unique_ptr<archive, decltype(la.write_free)> writer(
        la.write_disk_new(), la.write_free);
    la.write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM
            | ARCHIVE_EXTRACT_NO_OVERWRITE);

    archive_entry *entry = nullptr;
    for (;;) {
        const int status = la.read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning here is about the entry's metadata (a name in another character set, an
        // unknown extended attribute); the data that follows is still checked in full.
        if (status < ARCHIVE_WARN)
            return readFailure(la, reader.get());
        if (!isExtractedType(la, entry)) {
            la.read_data_skip(reader.get());
            continue;
        }
        const int type = la.entry_filetype(entry);
        // Owner-only or odd modes in the archive must not lock us out of our own temporary folder.
        if (type != AE_IFLNK)
            la.entry_set_perm(
                entry, type == AE_IFDIR ? 0755 : (la.entry_perm(entry) & 0755) | 0600);

        if (la.write_header(writer.get(), entry) != ARCHIVE_OK)
            return writeFailure(la, writer.get());
        if (type == AE_IFREG) {
            if (std::optional<Failure> failure = copyData(la, reader.get(), writer.get(), entry))
                return failure;
        } else if (la.write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return writeFailure(la, writer.get());
        }
    }
    if (la.write_close(writer.get()) != ARCHIVE_OK)
        return writeFailure(la, writer.get());
    return std::nullopt;
}
} // namespace

std::optional<Failure> extract(const QString &archivePath, const QString &destinationFolder)
{
    return extractWithLibrary(LibArchive::fileName, archivePath, destinationFolder);
}

std::optional<Failure> extractWithLibrary(
    const char *libraryFileName, const QString &archivePath, const QString &destinationFolder)
{
    const LibArchive::Loaded &library = LibArchive::load(libraryFileName);
    if (!library.failure.isEmpty())
        return Failure { QStringLiteral("Could not load libarchive: ") + library.failure, 0 };
    const QByteArray archive = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QDir(destinationFolder).absolutePath());
    std::optional<Failure> result;
    // The working folder is shared by the whole process; a thread of our own gets a private
    // one, so the extraction can run relative to the destination without disturbing anyone.
    std::thread worker([&] {
        if (::unshare(CLONE_FS) != 0 || ::chdir(folder.constData()) != 0) {
            const int error = errno;
            result = Failure { QStringLiteral("Could not enter the extraction folder: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(error))),
                error };
            return;
        }
        result = extractHere(library.functions, archive);
    });
    worker.join();
    return result;
}

QCoro::Task<std::optional<Failure>> extractInBackground(
    QString archivePath, QString destinationFolder)
{
    co_return co_await QtConcurrent::run(extract, archivePath, destinationFolder);
}

} // namespace ArchiveExtractor
