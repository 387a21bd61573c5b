#pragma once

#include "Models/DownloadHistoryItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class DownloadHistoryStore;

// State behind the History, Music and Videos screens: the completed downloads of the history,
// newest first, with load, clear and delete. The screens filter by format themselves.
class HistoryViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DownloadHistoryItem> historyItems READ historyItems NOTIFY historyItemsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    explicit HistoryViewModel(DownloadHistoryStore &historyStore, QObject *parent = nullptr);

    const QList<DownloadHistoryItem> &historyItems() const { return m_historyItems; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    void loadHistory();
    void clearHistory();
    void deleteItem(const QUuid &id);

signals:
    // After every change of historyItems: a load, a clear, or a delete that removed something.
    void historyItemsChanged();
    // Around the replacement of the whole list by a load or a clear.
    void historyItemsAboutToBeReset();
    void historyItemsReset();
    // Around the removal of the entry at that index by a delete.
    void historyItemAboutToBeRemoved(int index);
    void historyItemRemoved(int index);
    void isLoadingChanged();
    void errorMessageChanged();

private:
    void setHistoryItems(QList<DownloadHistoryItem> items);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    DownloadHistoryStore &m_historyStore;
    QList<DownloadHistoryItem> m_historyItems;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};
