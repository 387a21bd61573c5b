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
    for (QFutureWatcher<Batch> *pass : std::as_const(m_passes)) {
        pass->disconnect(this);
        pass->cancel();
        pass->deleteLater();
    }
    m_passes.clear();
    m_reading = false;
}

void HistoryFileSizes::read(QList<File> files)
{
    stop();
    m_sizes.clear();
    readMore(std::move(files));
}

void HistoryFileSizes::readMore(QList<File> files)
{
    m_sizes.reserve(m_sizes.size() + files.size());
    m_reading = true;

    auto *pass = new QFutureWatcher<Batch>(this);
    m_passes.append(pass);
    connect(pass, &QFutureWatcherBase::resultsReadyAt, this, [this, pass](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            for (const auto &[id, bytes] : pass->future().resultAt(i))
                m_sizes.insert(id, bytes);
        }
        emit sizesRead();
    });
    connect(pass, &QFutureWatcherBase::finished, this, [this, pass] {
        m_passes.removeOne(pass);
        pass->deleteLater();
        if (m_passes.isEmpty()) {
            m_reading = false;
            emit finished();
        }
    });
    pass->setFuture(QtConcurrent::run(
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
        std::move(files), m_reader));
}
