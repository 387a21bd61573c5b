#include "ViewModels/HistoryViewModel.h"

#include "Services/DownloadHistoryStore.h"
#include "Utilities/AppError.h"

#include <QtConcurrent/QtConcurrentRun>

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

void HistoryViewModel::loadHistory()
{
    stopReadingRest();
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const qint64 stored = m_historyStore.count();
        const bool isLong = stored > m_firstPageSize;
        QList<DownloadHistoryItem> items
            = isLong ? m_historyStore.fetchFirst(m_firstPageSize) : m_historyStore.fetchAll();
        keepCompleted(items);
        setHistoryItems(std::move(items));
        if (isLong)
            readRest(m_firstPageSize);
    } catch (const AppError &error) {
        setErrorMessage(QStringLiteral("Failed to load history: ") + error.description());
        setHistoryItems({});
    }
    setLoading(false);
}

void HistoryViewModel::readRest(qint64 offset)
{
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stopReading = stop;
    m_deletedMeanwhile.clear();
    m_restWatcher = new QFutureWatcher<Rest>(this);
    connect(m_restWatcher, &QFutureWatcherBase::finished, this, &HistoryViewModel::restRead);
    m_restWatcher->setFuture(
        QtConcurrent::run([path = m_historyStore.filePath(), offset, stop]() -> Rest {
            try {
                return { DownloadHistoryStore::fetchFrom(path, offset, stop.get()), {} };
            } catch (const AppError &error) {
                return { {}, error.description() };
            }
        }));
    setLoadingMore(true);
}

void HistoryViewModel::stopReadingRest()
{
    if (m_stopReading)
        m_stopReading->store(true);
    m_stopReading.reset();
    if (m_restWatcher) {
        m_restWatcher->disconnect(this);
        // The reader stops at its next record; its watcher goes with it.
        connect(m_restWatcher, &QFutureWatcherBase::finished, m_restWatcher, &QObject::deleteLater);
        if (m_restWatcher->isFinished())
            m_restWatcher->deleteLater();
        m_restWatcher = nullptr;
    }
    m_deletedMeanwhile.clear();
    setLoadingMore(false);
}

void HistoryViewModel::restRead()
{
    QFutureWatcher<Rest> *watcher = m_restWatcher;
    m_restWatcher = nullptr;
    m_stopReading.reset();
    watcher->deleteLater();
    Rest rest = watcher->future().takeResult();
    if (!rest.error.isEmpty()) {
        m_deletedMeanwhile.clear();
        setErrorMessage(QStringLiteral("Failed to load history: ") + rest.error);
        setHistoryItems({});
        setLoadingMore(false);
        return;
    }

    keepCompleted(rest.items);
    // Leave out what was deleted meanwhile, and records already listed: a record saved after
    // the first part was read moves the rest down by one.
    QSet<QUuid> listed = m_deletedMeanwhile;
    m_deletedMeanwhile.clear();
    for (const DownloadHistoryItem &item : std::as_const(m_historyItems))
        listed.insert(item.id);
    rest.items.removeIf(
        [&listed](const DownloadHistoryItem &item) { return listed.contains(item.id); });
    if (!rest.items.isEmpty()) {
        const int first = int(m_historyItems.size());
        const int last = first + int(rest.items.size()) - 1;
        emit historyItemsAboutToBeInserted(first, last);
        m_historyItems.reserve(m_historyItems.size() + rest.items.size());
        for (DownloadHistoryItem &item : rest.items)
            m_historyItems.append(std::move(item));
        emit historyItemsInserted(first, last);
        emit historyItemsChanged();
    }
    setLoadingMore(false);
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
