#pragma once

#include "Models/DownloadHistoryItem.h"
#include "Services/DownloadHistoryStore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

// State behind the History, Music and Videos screens: the completed downloads of the history,
// newest first, with load, clear and delete. The screens filter by format themselves.
//
// A load reads and publishes the records at once, within one turn of the event loop. A history
// longer than firstPageSize() is published in two steps, so that a screen shows its first cards
// without waiting for the whole history: its newest records at once, the rest appended as soon as
// a worker thread has read them, a chunk at a time and one chunk per turn of the event loop, so
// that a fast reader never makes one long turn of many chunks (isLoadingMore() meanwhile).
class HistoryViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DownloadHistoryItem> historyItems READ historyItems NOTIFY historyItemsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    explicit HistoryViewModel(DownloadHistoryStore &historyStore, QObject *parent = nullptr);
    ~HistoryViewModel() override;

    const QList<DownloadHistoryItem> &historyItems() const { return m_historyItems; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    void loadHistory();
    void clearHistory();
    void deleteItem(const QUuid &id);

    // The rest of a long history is being read.
    bool isLoadingMore() const { return m_loadingMore; }
    static constexpr qsizetype defaultFirstPageSize = 1000;
    static constexpr qsizetype defaultRestChunkSize = 2048;
    qsizetype firstPageSize() const { return m_firstPageSize; }
    // For tests: the first part's size, and how many records of the rest come at a time.
    void setFirstPageSize(qsizetype size);
    void setRestChunkSize(qsizetype size);

signals:
    // After every change of historyItems: a load, a clear, or a delete that removed something.
    void historyItemsChanged();
    // Around the replacement of the whole list by a load or a clear.
    void historyItemsAboutToBeReset();
    void historyItemsReset();
    // Around the removal of the entry at that index by a delete.
    void historyItemAboutToBeRemoved(int index);
    void historyItemRemoved(int index);
    // Around the appending of the rest of a long history, at indexes first to last.
    void historyItemsAboutToBeInserted(int first, int last);
    void historyItemsInserted(int first, int last);
    void isLoadingMoreChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    void setHistoryItems(QList<DownloadHistoryItem> items);
    void readRest(HistoryReadPosition after);
    void appendRest(QList<DownloadHistoryItem> items);
    void queueRest(QList<DownloadHistoryItem> items);
    void restRead();
    void scheduleAppend();
    void appendNextChunk();
    void stopReadingRest();
    void setLoadingMore(bool loadingMore);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    DownloadHistoryStore &m_historyStore;
    QList<DownloadHistoryItem> m_historyItems;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    qsizetype m_firstPageSize = defaultFirstPageSize;
    qsizetype m_restChunkSize = defaultRestChunkSize;
    bool m_loadingMore = false;
    quint64 m_reading = 0; // which read of the rest is current
    std::shared_ptr<std::atomic_bool> m_stopReading;
    QSet<QUuid> m_firstPart;
    // Chunks read and not yet appended; whether the reader has handed over its last.
    std::deque<QList<DownloadHistoryItem>> m_pendingRest;
    bool m_restRead = false;
    bool m_appendScheduled = false;
    // Deleted while the rest was being read: the reader may still have seen them.
    QSet<QUuid> m_deletedMeanwhile;
};
