#include "Views/HistoryFileSizes.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A first small batch fills the cards in sight quickly; later ones are larger.
constexpr int firstBatch = 32;
constexpr int laterBatch = 512;
constexpr qint64 batchInterval = 50; // ms: a slow mount still lets the sizes read so far show

// The pool of the size readers. It is never destroyed: a read stuck on a dead mount must not
// hold up the application's exit, which waits for the threads of a pool being destroyed.
QThreadPool *readerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

} // namespace

HistoryFileSizes::HistoryFileSizes(QObject *parent)
    : QObject(parent)
    , m_reader(&HistoryFileSizes::fileSize)
{
}

HistoryFileSizes::~HistoryFileSizes()
{
    stop();
}

void HistoryFileSizes::setReader(Reader reader)
{
    m_reader = std::move(reader);
}

std::optional<qint64> HistoryFileSizes::fileSize(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

std::optional<std::optional<qint64>> HistoryFileSizes::size(const QUuid &id) const
{
    const auto found = m_sizes.constFind(id);
    if (found == m_sizes.cend())
        return std::nullopt;
    return *found;
}

void HistoryFileSizes::stop()
{
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_future.cancel();
    m_future = {};
    m_reading = false;
}

void HistoryFileSizes::read(QList<File> files)
{
    stop();
    m_sizes.clear();
    m_sizes.reserve(files.size());
    m_reading = true;

    m_future = QtConcurrent::run(
        readerPool(),
        [](QPromise<Batch> &promise, QList<File> files, Reader reader) {
            Batch batch;
            bool first = true;
            QElapsedTimer sinceFlush;
            sinceFlush.start();
            for (const File &file : std::as_const(files)) {
                if (promise.isCanceled())
                    return;
                batch.append({ file.id, reader(file.path) });
                if (batch.size() >= (first ? firstBatch : laterBatch)
                    || sinceFlush.elapsed() >= batchInterval) {
                    promise.addResult(std::move(batch));
                    batch = {};
                    first = false;
                    sinceFlush.restart();
                }
            }
            if (!batch.isEmpty())
                promise.addResult(std::move(batch));
        },
        std::move(files), m_reader);

    m_watcher = new QFutureWatcher<Batch>(this);
    connect(m_watcher, &QFutureWatcherBase::resultsReadyAt, this, [this](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            for (const auto &[id, bytes] : m_future.resultAt(i))
                m_sizes.insert(id, bytes);
        }
        emit sizesRead();
    });
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this] {
        m_reading = false;
        emit finished();
    });
    m_watcher->setFuture(m_future);
}
