#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Unpacks zip and tar.xz archives with libarchive. Entries that would land outside the target
// folder (a ".." component, an absolute path, a path through a symbolic link) make the whole
// extraction fail; hard links and special files are skipped.
namespace ArchiveExtractor {

// Blocking; for worker threads. Returns the failure text, or none on success.
std::optional<QString> extract(const QString &archivePath, const QString &destinationFolder);

// Runs extract() on a worker thread and resumes the caller on its own thread when done.
QCoro::Task<std::optional<QString>> extractInBackground(
    QString archivePath, QString destinationFolder);

} // namespace ArchiveExtractor
