#pragma once

#include "ViewModels/DownloadJobList.h"
#include "ViewModels/DownloadJobRoles.h"
#include "ViewModels/DownloadJobViewModel.h"

#include <QAbstractListModel>
#include <QUuid>

#include <optional>

// One of the download view model's job lists as a list model: it owns the list and announces
// every change as the row-level change it is (one inserted row, one removed row, dataChanged for
// the one replaced row), never as a reset.
//
// Roles: Qt::DisplayRole is the title, or the link while the title is empty; JobRole the
// snapshot (DownloadJobViewModel); IdRole the job's id. A replaced row reports the roles
// replacedRoles() names, which never include PlaylistHeaderRole.
class DownloadJobListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit DownloadJobListModel(QObject *parent = nullptr);

    const DownloadJobList &list() const { return m_list; }
    // row must be a valid row.
    const DownloadJobViewModel &jobAt(int row) const { return m_list.items().at(row); }
    std::optional<int> rowOf(const QUuid &id) const;

    // The same operations as DownloadJobList's.
    bool replace(const DownloadJobViewModel &job);
    void replaceOrAppend(const DownloadJobViewModel &job);
    void replaceOrPrepend(const DownloadJobViewModel &job);
    bool remove(const QUuid &id);

    static QList<int> replacedRoles();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The value of a job role for one snapshot; shared with the models that show these rows.
    static QVariant jobData(const DownloadJobViewModel &job, int role);
    static QHash<int, QByteArray> jobRoleNames();

private:
    DownloadJobList m_list;
};
