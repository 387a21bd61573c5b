#pragma once

#include "ViewModels/DownloadJobViewModel.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>

// An ordered list of job snapshots, at most one per id, that finds an entry by id without
// scanning. Each entry keeps a position number; its index is that number minus the position of
// the first entry, so adding or removing at either end renumbers nothing.
//
// Costs, for a list of n entries: indexOf, replace, append, prepend and removal of the first or
// last entry are O(1) (amortised); removing the entry at index i is O(n - i), the same order as
// the list's own shift of the entries behind it.
class DownloadJobList
{
public:
    const QList<DownloadJobViewModel> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }

    std::optional<qsizetype> indexOf(const QUuid &id) const;
    bool contains(const QUuid &id) const { return m_positions.contains(id); }

    // Overwrites the entry with the snapshot's id where it stands; true when there was one.
    bool replace(const DownloadJobViewModel &job);
    // Replace in place, else add at the end (append) or at the front (prepend).
    void replaceOrAppend(const DownloadJobViewModel &job);
    void replaceOrPrepend(const DownloadJobViewModel &job);
    // Removes the entry with that id; false when there is none.
    bool remove(const QUuid &id);

private:
    QList<DownloadJobViewModel> m_items;
    QHash<QUuid, qint64> m_positions;
    qint64 m_front = 0; // position number of m_items[0]
};
