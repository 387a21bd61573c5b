/*
 * Joins the view model's three job list models into one flat list, as the filter selects them.
 * m_segments holds the shown lists in row order. A row is found by walking the lists and
 * subtracting each list's rowCount, and a list's first row is the sum of the lists before it. Each
 * source list's signals are forwarded with that offset added: begin calls in the about-to signals,
 * end calls in the done signals. Header rows are derived lazily: changes mark them dirty and queue
 * announceHeaderChanges on the event loop, which recomputes them through ensureHeaders and reports
 * dataChanged for the rows that changed.
 */
#include "ViewModels/DownloadListModel.h"

#include "ViewModels/DownloadViewModel.h"

#include <algorithm>

DownloadListModel::DownloadListModel(const DownloadViewModel &viewModel, QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(&viewModel)
{
    // Every list stays connected whatever the filter: the count of all jobs follows them all, and
    // it changes only once the rows of this model are consistent again.
    for (const DownloadJobListModel *list :
        { &viewModel.activeModel(), &viewModel.queuedModel(), &viewModel.completedModel() }) {
        connect(list, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, list](const QModelIndex &, int first, int last) {
                // A negative index means the filter hides this list, so no begin call is made; the
                // done handler skips the end call through the same test. The offset is taken
                // before the list changes, from the current rows of the lists in front of it.
                const int segment = int(m_segments.indexOf(list));
                if (segment < 0)
                    return;
                const int offset = offsetOf(segment);
                beginInsertRows(QModelIndex(), offset + first, offset + last);
            });
        connect(list, &QAbstractItemModel::rowsInserted, this, [this, list] {
            if (m_segments.contains(list)) {
                // Headers are marked dirty before endInsertRows, so a view reading the header role
                // during the insertion triggers a fresh computation.
                headersMayHaveChanged();
                endInsertRows();
            }
            updateAllJobsCount();
        });
        connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, list](const QModelIndex &, int first, int last) {
                const int segment = int(m_segments.indexOf(list));
                if (segment < 0)
                    return;
                const int offset = offsetOf(segment);
                beginRemoveRows(QModelIndex(), offset + first, offset + last);
            });
        connect(list, &QAbstractItemModel::rowsRemoved, this, [this, list] {
            if (m_segments.contains(list)) {
                headersMayHaveChanged();
                endRemoveRows();
            }
            updateAllJobsCount();
        });
        // A job keeps its group for life, so a changed snapshot never moves a header.
        connect(list, &QAbstractItemModel::dataChanged, this,
            [this, list](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                const QList<int> &roles) {
                const int segment = int(m_segments.indexOf(list));
                if (segment < 0)
                    return;
                // A source row maps to offset plus its row, keeping the roles the source reported.
                const int offset = offsetOf(segment);
                emit dataChanged(
                    index(offset + topLeft.row()), index(offset + bottomRight.row()), roles);
            });
    }
    connect(&viewModel, &DownloadViewModel::playlistGroupChanged, this,
        &DownloadListModel::headersMayHaveChanged);
    connect(&viewModel, &QObject::destroyed, this, &DownloadListModel::forgetViewModel);
    // The count is set without a signal, since nothing can be listening yet.
    m_allJobsCount = allJobsCount();
    showSources();
}

void DownloadListModel::setFilter(DownloadFilter filter)
{
    if (filter == m_filter)
        return;
    // The shown lists change only inside the reset, so views never see rows from two filters
    // mixed.
    beginResetModel();
    m_filter = filter;
    showSources();
    endResetModel();
    emit filterChanged();
}

void DownloadListModel::showSources()
{
    // Clears the header caches and marks them fresh: after a reset, views read every row anew, so
    // there is nothing to compare against.
    m_segments.clear();
    m_headerGroupAtRow.clear();
    m_headerOfRow.clear();
    m_changedHeaders.clear();
    m_headersDirty = true;
    m_headersFresh = true;
    // Without a view model no list is shown, and the model has zero rows.
    if (!m_viewModel)
        return;
    switch (m_filter) {
    case DownloadFilter::all:
        m_segments = { &m_viewModel->activeModel(), &m_viewModel->queuedModel(),
            &m_viewModel->completedModel() };
        break;
    case DownloadFilter::downloading:
        m_segments = { &m_viewModel->activeModel() };
        break;
    case DownloadFilter::queued:
        m_segments = { &m_viewModel->queuedModel() };
        break;
    case DownloadFilter::completed:
        m_segments = { &m_viewModel->completedModel() };
        break;
    }
}

// The view model's lists are gone already when this runs; nothing may touch them.
void DownloadListModel::forgetViewModel()
{
    // The segments are cleared before beginResetModel, so any rowCount or data call made during
    // the reset walks no lists.
    m_segments.clear();
    beginResetModel();
    showSources();
    endResetModel();
    // Reports the new total once the model is empty, if it differs from the last one.
    updateAllJobsCount();
}

int DownloadListModel::allJobsCount() const
{
    if (!m_viewModel)
        return 0;
    return m_viewModel->activeModel().rowCount() + m_viewModel->queuedModel().rowCount()
        + m_viewModel->completedModel().rowCount();
}

void DownloadListModel::updateAllJobsCount()
{
    const int count = allJobsCount();
    if (count == m_allJobsCount)
        return;
    m_allJobsCount = count;
    emit allJobsCountChanged();
}

int DownloadListModel::offsetOf(int segment) const
{
    int offset = 0;
    // For example, with 2 running and 3 waiting jobs, offsetOf(2) is 5.
    for (int i = 0; i < segment; ++i)
        offset += m_segments.at(i)->rowCount();
    return offset;
}

std::pair<const DownloadJobListModel *, int> DownloadListModel::sourceRow(int row) const
{
    // With counts 2, 3 and 4, row 4 skips the first list and becomes row 2 of the second. A row
    // past the end gives a null list.
    for (const DownloadJobListModel *list : m_segments) {
        const int count = list->rowCount();
        if (row < count)
            return { list, row };
        row -= count;
    }
    return { nullptr, -1 };
}

const DownloadJobViewModel &DownloadListModel::jobAt(int row) const
{
    const auto [list, listRow] = sourceRow(row);
    Q_ASSERT(list);
    return list->jobAt(listRow);
}

std::optional<int> DownloadListModel::rowOf(const QUuid &id) const
{
    int offset = 0;
    for (const DownloadJobListModel *list : m_segments) {
        // Lists are searched in row order, so the earliest row showing the job wins.
        if (const std::optional<int> row = list->rowOf(id))
            return offset + *row;
        offset += list->rowCount();
    }
    return std::nullopt;
}

std::optional<int> DownloadListModel::rowOf(const RowKey &key) const
{
    // A key naming a list that is no longer shown, for example after a filter change, finds no
    // row.
    if (key.first >= m_segments.size())
        return std::nullopt;
    const std::optional<int> row = m_segments.at(key.first)->rowOf(key.second);
    if (!row)
        return std::nullopt;
    return offsetOf(key.first) + *row;
}

std::optional<PlaylistJobGroup> DownloadListModel::playlistHeader(int row) const
{
    // Brings the header rows up to date before reading them; a lookup may therefore compute them.
    ensureHeaders();
    const auto found = m_headerGroupAtRow.constFind(row);
    if (found == m_headerGroupAtRow.cend() || !m_viewModel)
        return std::nullopt;
    // The group's value is read from the view model at call time, and a group the view model has
    // dropped gives no header.
    const auto group = m_viewModel->playlistGroups().constFind(*found);
    if (group == m_viewModel->playlistGroups().cend())
        return std::nullopt;
    return *group;
}

int DownloadListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The total is the offset just past the last shown list.
    return offsetOf(int(m_segments.size()));
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    // The header role needs the rows of all shown lists, so this model answers it itself instead
    // of jobData.
    if (role == DownloadJobRoles::PlaylistHeaderRole) {
        const std::optional<PlaylistJobGroup> group = playlistHeader(index.row());
        return group ? QVariant::fromValue(*group) : QVariant();
    }
    return DownloadJobListModel::jobData(jobAt(index.row()), role);
}

QHash<int, QByteArray> DownloadListModel::roleNames() const
{
    return DownloadJobListModel::jobRoleNames();
}

void DownloadListModel::headersMayHaveChanged()
{
    m_headersDirty = true;
    // Coalesces changes: however many arrive in one turn of the event loop, only one announcement
    // is queued.
    if (m_announcementScheduled)
        return;
    m_announcementScheduled = true;
    // Queued, so the announcement runs after the current insertion or removal has finished.
    QMetaObject::invokeMethod(
        this, &DownloadListModel::announceHeaderChanges, Qt::QueuedConnection);
}

// One pass over the shown rows. Every header state a view may have read since the last
// announcement came from one of these computations, so a row whose header differs between any
// two of them is announced: nothing a view holds can be stale afterwards.
void DownloadListModel::ensureHeaders() const
{
    // The pass runs only after a change has marked the headers dirty; repeated reads reuse the
    // last result.
    if (!m_headersDirty)
        return;
    m_headersDirty = false;

    QHash<int, QUuid> groupAtRow;
    QHash<RowKey, PlaylistJobGroup> headerOfRow;
    const QHash<QUuid, PlaylistJobGroup> *groups
        = m_viewModel ? &m_viewModel->playlistGroups() : nullptr;
    // With no known groups no row gets a header, but the comparison below still runs, so headers
    // that disappeared are announced.
    if (groups && !groups->isEmpty()) {
        QSet<QUuid> seen;
        int row = 0;
        for (int segment = 0; segment < m_segments.size(); ++segment) {
            for (const DownloadJobViewModel &job : m_segments.at(segment)->list().items()) {
                // Only the first row of each group is a header. Keys pair the list with the job
                // id, so a header stays identified while rows shift around it.
                if (job.playlistGroupID && !seen.contains(*job.playlistGroupID)) {
                    seen.insert(*job.playlistGroupID);
                    const auto group = groups->constFind(*job.playlistGroupID);
                    if (group != groups->cend()) {
                        groupAtRow.insert(row, *job.playlistGroupID);
                        headerOfRow.insert({ segment, job.id }, *group);
                    }
                }
                ++row;
            }
        }
    }

    // Collects every key whose header disappeared, changed its group value or newly appeared. This
    // is skipped right after a reset, when views reread everything anyway.
    if (!m_headersFresh) {
        for (auto old = m_headerOfRow.cbegin(); old != m_headerOfRow.cend(); ++old) {
            const auto now = headerOfRow.constFind(old.key());
            if (now == headerOfRow.cend() || *now != *old)
                m_changedHeaders.insert(old.key());
        }
        for (auto now = headerOfRow.cbegin(); now != headerOfRow.cend(); ++now) {
            if (!m_headerOfRow.contains(now.key()))
                m_changedHeaders.insert(now.key());
        }
    }
    m_headersFresh = false;
    m_headerGroupAtRow = std::move(groupAtRow);
    m_headerOfRow = std::move(headerOfRow);
}

void DownloadListModel::announceHeaderChanges()
{
    m_announcementScheduled = false;
    ensureHeaders();
    QList<int> rows;
    // Keys are mapped to their current rows, and keys whose row no longer exists are dropped. The
    // rows are then sorted so announcements go out in row order.
    for (const RowKey &key : std::as_const(m_changedHeaders)) {
        if (const std::optional<int> row = rowOf(key))
            rows.append(*row);
    }
    m_changedHeaders.clear();
    std::sort(rows.begin(), rows.end());
    // One dataChanged per row, since the changed rows are usually scattered rather than one range.
    for (int row : std::as_const(rows)) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, { DownloadJobRoles::PlaylistHeaderRole });
    }
}
