#pragma once

#include "Models/PlaylistJobGroup.h"
#include "ViewModels/DownloadFilter.h"
#include "ViewModels/DownloadJobListModel.h"
#include "ViewModels/DownloadJobRoles.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>
#include <utility>

class DownloadViewModel;

// The rows of the job list: the jobs of a download view model that the selected filter keeps.
// "All" shows the running jobs, then the waiting ones, then the finished ones; every other filter
// shows one of the three lists. Changes of the shown lists arrive as the same row-level changes
// at the right rows (a progress report is one dataChanged on one row); only choosing another
// filter resets the model.
//
// Roles: those of DownloadJobListModel, and PlaylistHeaderRole: the PlaylistJobGroup whose header
// stands before the row, or an invalid value. A row has a header when its job belongs to a group
// the view model knows and no earlier row belongs to the same group. After rows were inserted or
// removed, or a group changed, the header rows are found again in one pass over the rows: when a
// header is next asked for, or else on the next turn of the event loop. That turn then reports
// dataChanged({PlaylistHeaderRole}) for the rows whose header came, went or changed its group
// value, so a view re-measures only those rows. A changed snapshot never moves a header.
class DownloadListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int allJobsCount READ allJobsCount NOTIFY allJobsCountChanged)

public:
    // The view model must stay while the model is used; should it go first, the model empties.
    explicit DownloadListModel(const DownloadViewModel &viewModel, QObject *parent = nullptr);

    DownloadFilter filter() const { return m_filter; }
    // Shows the rows of another filter (a reset); the same filter again changes nothing.
    void setFilter(DownloadFilter filter);

    // The number of jobs in the three lists together, whatever the filter.
    int allJobsCount() const;

    // row must be a valid row.
    const DownloadJobViewModel &jobAt(int row) const;
    // The first row showing the job; none when the filter does not show it.
    std::optional<int> rowOf(const QUuid &id) const;
    // The group whose header stands before the row, if any.
    std::optional<PlaylistJobGroup> playlistHeader(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void filterChanged();
    void allJobsCountChanged();

private:
    // A shown row by its list and job; a job appears at most once in each list.
    using RowKey = std::pair<int, QUuid>;

    void showSources();
    int offsetOf(int segment) const;
    std::pair<const DownloadJobListModel *, int> sourceRow(int row) const;
    std::optional<int> rowOf(const RowKey &key) const;
    void updateAllJobsCount();
    void forgetViewModel();

    void headersMayHaveChanged();
    void ensureHeaders() const;
    void announceHeaderChanges();

    QPointer<const DownloadViewModel> m_viewModel;
    DownloadFilter m_filter = DownloadFilter::all;
    QList<const DownloadJobListModel *> m_segments; // the shown lists, in row order
    int m_allJobsCount = 0;

    // Header rows as last computed: the group id by row, and the group value by the row's key.
    mutable QHash<int, QUuid> m_headerGroupAtRow;
    mutable QHash<RowKey, PlaylistJobGroup> m_headerOfRow;
    // Rows whose header differed between two computations since the last announcement.
    mutable QSet<RowKey> m_changedHeaders;
    mutable bool m_headersDirty = true;
    // After a reset the next computation is taken as it is: views read every row anew.
    mutable bool m_headersFresh = true;
    bool m_announcementScheduled = false;
};
