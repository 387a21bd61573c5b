#include "ViewModels/HistoryViewModel.h"

#include "Services/DownloadHistoryStore.h"
#include "Utilities/AppError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {

void keepCompleted(QList<DownloadHistoryItem> &items)
{
    // Filtered in place: a long history is not copied a second time.
    items.removeIf(
        [](const DownloadHistoryItem &item) { return item.status != QLatin1String("completed"); });
}

} // namespace

HistoryViewModel::HistoryViewModel(DownloadHistoryStore &historyStore, QObject *parent)
    : QObject(parent)
    , m_historyStore(historyStore)
{
}

HistoryViewModel::~HistoryViewModel()
{
    stopReadingRest();
}

void HistoryViewModel::setFirstPageSize(qsizetype size)
{
    m_firstPageSize = std::max<qsizetype>(size, 1);
}

void HistoryViewModel::setRestChunkSize(qsizetype size)
{
    m_restChunkSize = std::max<qsizetype>(size, 1);
}

void HistoryViewModel::loadHistory()
{
    stopReadingRest();
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const qint64 stored = m_historyStore.count();
        const bool isLong = stored > m_firstPageSize;
        HistoryReadPosition firstPartEnd;
        QList<DownloadHistoryItem> items = isLong
            ? m_historyStore.fetchFirst(m_firstPageSize, &firstPartEnd)
            : m_historyStore.fetchAll();
        keepCompleted(items);
        // Room for the rest too: it is appended without moving what is listed.
        if (isLong)
            items.reserve(stored);
        setHistoryItems(std::move(items));
        if (isLong)
            readRest(firstPartEnd);
    } catch (const AppError &error) {
        setErrorMessage(QStringLiteral("Failed to load history: ") + error.description());
        setHistoryItems({});
    }
    setLoading(false);
}

void HistoryViewModel::readRest(HistoryReadPosition after)
{
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stopReading = stop;
    const quint64 reading = ++m_reading;
    m_deletedMeanwhile.clear();
    m_firstPart.clear();
    for (const DownloadHistoryItem &item : std::as_const(m_historyItems))
        m_firstPart.insert(item.id);

    // The reader hands each chunk to this thread through the application object, which outlives
    // both ends; what arrives for a read that was dropped meanwhile, or after this object went,
    // is thrown away.
    const QPointer<HistoryViewModel> self(this);
    const auto post = [self, reading](std::function<void(HistoryViewModel &)> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, reading, step = std::move(step)] {
                if (self && self->m_reading == reading && self->m_loadingMore)
                    step(*self);
            },
            Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start(
        [path = m_historyStore.filePath(), after, chunk = m_restChunkSize, stop, post] {
            // Once stopped (a new load, a clear, the view model gone), nothing more is handed
            // over.
            try {
                DownloadHistoryStore::fetchAfter(
                    path, after, chunk, [&](QList<DownloadHistoryItem> &&items) {
                        if (stop->load())
                            return false;
                        post([items = std::move(items)](HistoryViewModel &model) mutable {
                            model.queueRest(std::move(items));
                        });
                        return true;
                    });
                if (!stop->load())
                    post([](HistoryViewModel &model) { model.restRead(); });
            } catch (const AppError &error) {
                if (stop->load())
                    return;
                post([text = error.description()](HistoryViewModel &model) {
                    model.m_pendingRest.clear();
                    model.m_deletedMeanwhile.clear();
                    model.setLoadingMore(false);
                    model.setErrorMessage(QStringLiteral("Failed to load history: ") + text);
                    model.setHistoryItems({});
                });
            }
        });
    setLoadingMore(true);
}

void HistoryViewModel::stopReadingRest()
{
    if (m_stopReading)
        m_stopReading->store(true);
    m_stopReading.reset();
    ++m_reading;
    m_deletedMeanwhile.clear();
    m_firstPart.clear();
    m_pendingRest.clear();
    m_restRead = false;
    m_appendScheduled = false;
    setLoadingMore(false);
}

void HistoryViewModel::queueRest(QList<DownloadHistoryItem> items)
{
    m_pendingRest.push_back(std::move(items));
    scheduleAppend();
}

void HistoryViewModel::restRead()
{
    m_restRead = true;
    if (m_pendingRest.empty() && !m_appendScheduled)
        setLoadingMore(false);
}

void HistoryViewModel::scheduleAppend()
{
    if (m_appendScheduled)
        return;
    m_appendScheduled = true;
    QTimer::singleShot(0, this, [this, reading = m_reading] {
        if (reading != m_reading || !m_loadingMore)
            return;
        m_appendScheduled = false;
        appendNextChunk();
    });
}

void HistoryViewModel::appendNextChunk()
{
    if (!m_pendingRest.empty()) {
        QList<DownloadHistoryItem> items = std::move(m_pendingRest.front());
        m_pendingRest.pop_front();
        appendRest(std::move(items));
    }
    if (!m_pendingRest.empty())
        scheduleAppend();
    else if (m_restRead)
        setLoadingMore(false);
}

void HistoryViewModel::appendRest(QList<DownloadHistoryItem> items)
{
    keepCompleted(items);
    // Leave out what was deleted meanwhile, and records listed already: one saved after the first
    // part was read moves the rest down by one.
    items.removeIf([this](const DownloadHistoryItem &item) {
        return m_firstPart.contains(item.id) || m_deletedMeanwhile.contains(item.id);
    });
    if (items.isEmpty())
        return;
    const int first = int(m_historyItems.size());
    const int last = first + int(items.size()) - 1;
    emit historyItemsAboutToBeInserted(first, last);
    m_historyItems.append(std::move(items));
    emit historyItemsInserted(first, last);
    emit historyItemsChanged();
}

void HistoryViewModel::setLoadingMore(bool loadingMore)
{
    if (m_loadingMore == loadingMore)
        return;
    m_loadingMore = loadingMore;
    emit isLoadingMoreChanged();
}

void HistoryViewModel::clearHistory()
{
    try {
        m_historyStore.deleteAll();
        stopReadingRest();
        setHistoryItems({});
        setErrorMessage(std::nullopt);
    } catch (const AppError &error) {
        setErrorMessage(QStringLiteral("Failed to clear history: ") + error.description());
    }
}

void HistoryViewModel::deleteItem(const QUuid &id)
{
    try {
        m_historyStore.deleteItem(id);
        if (m_loadingMore)
            m_deletedMeanwhile.insert(id);
        bool removed = false;
        for (int index = int(m_historyItems.size()) - 1; index >= 0; --index) {
            if (m_historyItems.at(index).id != id)
                continue;
            emit historyItemAboutToBeRemoved(index);
            m_historyItems.remove(index);
            emit historyItemRemoved(index);
            removed = true;
        }
        if (removed)
            emit historyItemsChanged();
        setErrorMessage(std::nullopt);
    } catch (const AppError &error) {
        setErrorMessage(QStringLiteral("Failed to delete item: ") + error.description());
    }
}

void HistoryViewModel::setHistoryItems(QList<DownloadHistoryItem> items)
{
    emit historyItemsAboutToBeReset();
    m_historyItems = std::move(items);
    emit historyItemsReset();
    emit historyItemsChanged();
}

void HistoryViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void HistoryViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}
