#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Unpacks zip and tar.xz archives with libarchive, which is loaded on the first use. Entries that
// would land outside the target folder (a ".." component, an absolute path, a path through a
// symbolic link) make the whole extraction fail; hard links and special files are skipped. A write
// that fails or falls short fails the extraction too, and every unpacked file is checked to hold
// exactly the entry's size.
namespace ArchiveExtractor {

struct Failure
{
    QString text; // libarchive's, the loader's or the system's description
    int systemError = 0; // the errno of a failed write; 0 when the archive itself is at fault

    // The file system ran out of space (or of the user's quota).
    bool diskFull() const;
};

// Blocking; for worker threads. None on success.
std::optional<Failure> extract(const QString &archivePath, const QString &destinationFolder);

// extract() with the libarchive of that file name, so tests can see a library that cannot be
// loaded.
std::optional<Failure> extractWithLibrary(
    const char *libraryFileName, const QString &archivePath, const QString &destinationFolder);

// Runs extract() on a worker thread and resumes the caller on its own thread when done.
QCoro::Task<std::optional<Failure>> extractInBackground(
    QString archivePath, QString destinationFolder);

} // namespace ArchiveExtractor
