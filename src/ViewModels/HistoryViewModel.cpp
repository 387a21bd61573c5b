#include "ViewModels/HistoryViewModel.h"

#include "Services/DownloadHistoryStore.h"
#include "Utilities/AppError.h"

HistoryViewModel::HistoryViewModel(DownloadHistoryStore &historyStore, QObject *parent)
    : QObject(parent)
    , m_historyStore(historyStore)
{
}

void HistoryViewModel::loadHistory()
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        QList<DownloadHistoryItem> completed;
        for (DownloadHistoryItem &item : m_historyStore.fetchAll()) {
            if (item.status == QLatin1String("completed"))
                completed.append(std::move(item));
        }
        setHistoryItems(std::move(completed));
    } catch (const AppError &error) {
        setErrorMessage(QStringLiteral("Failed to load history: ") + error.description());
        setHistoryItems({});
    }
    setLoading(false);
}

void HistoryViewModel::clearHistory()
{
    try {
        m_historyStore.deleteAll();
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
