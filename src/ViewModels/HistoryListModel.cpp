#include "ViewModels/HistoryListModel.h"

#include "BusinessLogic/VideoThumbnail.h"
#include "Services/Endpoints.h"
#include "ViewModels/HistoryViewModel.h"

#include <algorithm>

HistoryListModel::HistoryListModel(
    const HistoryViewModel &viewModel, std::optional<QString> formatFilter, QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(&viewModel)
    , m_formatFilter(std::move(formatFilter))
{
    static const QUrl defaultThumbnailHost = Endpoints::fromEnvironment().thumbnailHost;
    m_thumbnailHost = defaultThumbnailHost;
    connect(&viewModel, &HistoryViewModel::historyItemsAboutToBeReset, this,
        &HistoryListModel::beginResetModel);
    connect(&viewModel, &HistoryViewModel::historyItemsReset, this, [this] {
        rebuildRows();
        endResetModel();
    });
    connect(&viewModel, &HistoryViewModel::historyItemsAboutToBeInserted, this,
        &HistoryListModel::itemsAboutToBeInserted);
    connect(&viewModel, &HistoryViewModel::historyItemsInserted, this,
        &HistoryListModel::itemsInserted);
    connect(&viewModel, &HistoryViewModel::historyItemAboutToBeRemoved, this,
        &HistoryListModel::itemAboutToBeRemoved);
    connect(
        &viewModel, &HistoryViewModel::historyItemRemoved, this, &HistoryListModel::itemRemoved);
    connect(&viewModel, &QObject::destroyed, this, &HistoryListModel::forgetViewModel);
    rebuildRows();
}

void HistoryListModel::setFormatFilter(std::optional<QString> formatFilter)
{
    if (formatFilter == m_formatFilter)
        return;
    beginResetModel();
    m_formatFilter = std::move(formatFilter);
    rebuildRows();
    endResetModel();
}

void HistoryListModel::setThumbnailHost(const QUrl &host)
{
    if (host == m_thumbnailHost)
        return;
    m_thumbnailHost = host;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), { ThumbnailURLRole });
}

std::optional<QUrl> HistoryListModel::thumbnailURL(const DownloadHistoryItem &item) const
{
    return VideoThumbnail::thumbnailURL(item.url, m_thumbnailHost);
}

bool HistoryListModel::matches(
    const DownloadHistoryItem &item, const std::optional<QString> &formatFilter)
{
    if (!formatFilter)
        return true;
    if (item.format)
        return *item.format == *formatFilter;
    return *formatFilter == QLatin1String("MP4");
}

const QList<DownloadHistoryItem> &HistoryListModel::items() const
{
    static const QList<DownloadHistoryItem> none;
    return m_viewModel ? m_viewModel->historyItems() : none;
}

void HistoryListModel::rebuildRows()
{
    m_rows.clear();
    if (!m_formatFilter)
        return;
    const QList<DownloadHistoryItem> &all = items();
    for (int index = 0; index < all.size(); ++index) {
        if (matches(all.at(index), m_formatFilter))
            m_rows.append(index);
    }
}

void HistoryListModel::itemsAboutToBeInserted(int first, int last)
{
    // Without a filter the rows are the view model's entries, which grow right after this.
    if (!m_formatFilter)
        beginInsertRows(QModelIndex(), first, last);
}

void HistoryListModel::itemsInserted(int first, int last)
{
    if (!m_formatFilter) {
        endInsertRows();
        return;
    }
    // The entries come after every listed one, so the rows they add come last.
    QList<int> added;
    const QList<DownloadHistoryItem> &all = items();
    for (int index = first; index <= last; ++index) {
        if (matches(all.at(index), m_formatFilter))
            added.append(index);
    }
    if (added.isEmpty())
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row + int(added.size()) - 1);
    m_rows.append(added);
    endInsertRows();
}

void HistoryListModel::itemAboutToBeRemoved(int index)
{
    if (!m_formatFilter) {
        beginRemoveRows(QModelIndex(), index, index);
        m_removingRow = true;
        return;
    }
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), index);
    if (found == m_rows.cend() || *found != index)
        return;
    const int row = int(found - m_rows.cbegin());
    beginRemoveRows(QModelIndex(), row, row);
    m_removingRow = true;
}

void HistoryListModel::itemRemoved(int index)
{
    if (m_formatFilter) {
        // The listed records behind the removed one moved up by one in the view model's list.
        auto at = std::lower_bound(m_rows.begin(), m_rows.end(), index);
        if (at != m_rows.end() && *at == index)
            at = m_rows.erase(at);
        for (; at != m_rows.end(); ++at)
            --*at;
    }
    if (m_removingRow) {
        m_removingRow = false;
        endRemoveRows();
    }
}

// The view model's list is gone when this runs; nothing may touch it.
void HistoryListModel::forgetViewModel()
{
    m_rows.clear();
    beginResetModel();
    endResetModel();
}

const DownloadHistoryItem &HistoryListModel::itemAt(int row) const
{
    return items().at(m_formatFilter ? m_rows.at(row) : row);
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_formatFilter ? int(m_rows.size()) : int(items().size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const DownloadHistoryItem &item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.title.isEmpty() ? item.url : item.title;
    case RecordRole:
        return QVariant::fromValue(item);
    case IdRole:
        return item.id;
    case ThumbnailURLRole:
        if (const std::optional<QUrl> url = thumbnailURL(item))
            return *url;
        return QVariant();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        { Qt::DisplayRole, QByteArrayLiteral("display") },
        { RecordRole, QByteArrayLiteral("record") },
        { IdRole, QByteArrayLiteral("id") },
        { ThumbnailURLRole, QByteArrayLiteral("thumbnailURL") },
    };
}
