#pragma once

#include "Models/DownloadHistoryItem.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

struct DownloadJob;

// The history of finished downloads in a SQLite file. Used on the main thread only; every
// operation throws HistoryStoreError when the database fails.
// A place in the newest-first order of the records (their stored creation time and row).
struct HistoryReadPosition
{
    qint64 createdAt = 0;
    qint64 rowid = 0;
};

class DownloadHistoryStore
{
public:
    // Opens the file, creating it and its folder when missing. A file that is not a readable
    // SQLite database is reported (HistoryStoreError::isDamagedFile()) and left untouched.
    explicit DownloadHistoryStore(const QString &filePath);
    ~DownloadHistoryStore();

    DownloadHistoryStore(const DownloadHistoryStore &) = delete;
    DownloadHistoryStore &operator=(const DownloadHistoryStore &) = delete;

    // "<application data>/Zelp/history.sqlite"; empty when the platform names no data folder.
    static QString defaultFilePath();
    // openRecovering() on the default file.
    static std::unique_ptr<DownloadHistoryStore> openDefault();
    // Opens the file like the constructor, but when SQLite finds it damaged, keeps it byte for
    // byte under a new name beside it ("<name>.damaged-<yyyyMMdd-HHmmss>", with its -wal, -shm
    // and -journal companions renamed alike), logs that, and starts an empty history in its
    // place. Any other failure (a folder in the way, permissions, a lock) throws
    // HistoryStoreError as the constructor does.
    static std::unique_ptr<DownloadHistoryStore> openRecovering(const QString &filePath);

    const QString &filePath() const { return m_filePath; }
    // Where openRecovering() put the damaged file this store replaced; empty when it found none.
    const QString &damagedFileKeptAs() const { return m_damagedFileKeptAs; }

    // Writes the record for a finished job; a record with the same id is replaced.
    void save(const DownloadJob &job);
    // Every record, newest createdAt first; equal times come latest-saved first.
    QList<DownloadHistoryItem> fetchAll();
    qint64 count();
    // The first `limit` records in the order of fetchAll(); `last` receives where they end.
    QList<DownloadHistoryItem> fetchFirst(qint64 limit, HistoryReadPosition *last = nullptr);
    // The records after `after`, in the order of fetchAll(), read from the file at `filePath`
    // on a read-only connection of the calling thread's own, so callable on any thread. They are
    // handed to `deliver` `chunkSize` at a time (the last chunk may be shorter); reading stops
    // when it answers false. Throws HistoryStoreError when the file cannot be read.
    static void fetchAfter(const QString &filePath, HistoryReadPosition after, qsizetype chunkSize,
        const std::function<bool(QList<DownloadHistoryItem> &&)> &deliver);
    // Deletes the record with that id; an unknown id is no error.
    void deleteItem(const QUuid &id);
    void deleteAll();

private:
    void open();
    void checkIntegrity();
    void close();

    QString m_filePath;
    QString m_damagedFileKeptAs;
    QString m_connectionName;
    QSqlDatabase m_database;
};
