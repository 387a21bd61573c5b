/*
 * Wraps one DownloadJobList and brackets each of its changes with the matching model notification:
 * beginInsertRows or beginRemoveRows before the list changes and the end call after it, or
 * dataChanged after an in-place replace. Role values and role names come from static functions, so
 * other models can answer for the same snapshots.
 */
#include "ViewModels/DownloadJobListModel.h"

DownloadJobListModel::DownloadJobListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

std::optional<int> DownloadJobListModel::rowOf(const QUuid &id) const
{
    const std::optional<qsizetype> index = m_list.indexOf(id);
    if (!index)
        return std::nullopt;
    return int(*index);
}

bool DownloadJobListModel::replace(const DownloadJobViewModel &job)
{
    // The row is looked up first, since a replace keeps the entry where it stands; an unknown id
    // changes nothing.
    const std::optional<int> row = rowOf(job.id);
    if (!row)
        return false;
    m_list.replace(job);
    const QModelIndex changed = index(*row);
    emit dataChanged(changed, changed, replacedRoles());
    return true;
}

void DownloadJobListModel::replaceOrAppend(const DownloadJobViewModel &job)
{
    // Replace is tried first, so an insertion is announced only when the id is new to the list.
    if (replace(job))
        return;
    // The new row is the old size, so it must be read before the list grows.
    const int row = int(m_list.size());
    // The insertion must be announced before the list changes, so that views and proxies still see
    // the old row count while they prepare.
    beginInsertRows(QModelIndex(), row, row);
    m_list.replaceOrAppend(job);
    endInsertRows();
}

void DownloadJobListModel::replaceOrPrepend(const DownloadJobViewModel &job)
{
    if (replace(job))
        return;
    beginInsertRows(QModelIndex(), 0, 0);
    m_list.replaceOrPrepend(job);
    endInsertRows();
}

bool DownloadJobListModel::remove(const QUuid &id)
{
    const std::optional<int> row = rowOf(id);
    if (!row)
        return false;
    // beginRemoveRows runs while the row still exists, so views can still read it.
    beginRemoveRows(QModelIndex(), *row, *row);
    m_list.remove(id);
    endRemoveRows();
    return true;
}

QList<int> DownloadJobListModel::replacedRoles()
{
    // Shared, so that a progress report allocates no list of its own.
    static const QList<int> roles { Qt::DisplayRole, DownloadJobRoles::JobRole };
    return roles;
}

int DownloadJobListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant DownloadJobListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, child and out-of-range indexes before jobAt, which requires a valid row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return jobData(jobAt(index.row()), role);
}

QHash<int, QByteArray> DownloadJobListModel::roleNames() const
{
    return jobRoleNames();
}

QVariant DownloadJobListModel::jobData(const DownloadJobViewModel &job, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        // A job with no title yet shows its link.
        return job.title.isEmpty() ? job.url : job.title;
    case DownloadJobRoles::JobRole:
        return QVariant::fromValue(job);
    case DownloadJobRoles::IdRole:
        return job.id;
    default:
        return QVariant();
    }
}

// PlaylistHeaderRole is named here, but jobData has no value for it; DownloadListModel answers
// that role itself.
QHash<int, QByteArray> DownloadJobListModel::jobRoleNames()
{
    return {
        { Qt::DisplayRole, QByteArrayLiteral("display") },
        { DownloadJobRoles::JobRole, QByteArrayLiteral("job") },
        { DownloadJobRoles::IdRole, QByteArrayLiteral("id") },
        { DownloadJobRoles::PlaylistHeaderRole, QByteArrayLiteral("playlistHeader") },
    };
}
