#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The sizes of the history's files, read once per load on a worker thread: a file on a slow or
// unreachable mount holds up that worker, never the window. Sizes arrive in batches, in the
// order asked (the top of the list first).
class HistoryFileSizes : public QObject
{
    Q_OBJECT

public:
    struct File
    {
        QUuid id;
        QString path;
    };
    // The size of the file at a path; none when it cannot be read. Called on the worker thread.
    using Reader = std::function<std::optional<qint64>(const QString &path)>;

    explicit HistoryFileSizes(QObject *parent = nullptr);
    // A pass still running is told to stop; nobody waits for it.
    ~HistoryFileSizes() override;

    // Forgets the sizes read before, stops the passes still running and reads these files' sizes.
    void read(QList<File> files);
    // Reads these files' sizes too, keeping what is known and the passes running.
    void readMore(QList<File> files);
    // Not read (yet): none. Read: the size, itself none when it could not be read.
    std::optional<std::optional<qint64>> size(const QUuid &id) const;
    bool isReading() const { return m_reading; }

    // For tests: how one file's size is read (fileSize by default).
    void setReader(Reader reader);

    // The size of the file system item at `path` (a symbolic link is followed); none when it does
    // not exist or cannot be examined.
    static std::optional<qint64> fileSize(const QString &path);

signals:
    // More sizes are known.
    void sizesRead();
    // Every pass has read its files.
    void finished();

private:
    using Batch = QList<QPair<QUuid, std::optional<qint64>>>;

    void stop();

    Reader m_reader;
    QHash<QUuid, std::optional<qint64>> m_sizes;
    QList<QFutureWatcher<Batch> *> m_passes;
    bool m_reading = false;
};
