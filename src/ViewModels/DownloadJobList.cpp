/*
 * Implements the id-indexed list. Every change edits m_items and m_positions together, so for
 * every stored id its position number minus m_front is its index in m_items.
 */
#include "ViewModels/DownloadJobList.h"

std::optional<qsizetype> DownloadJobList::indexOf(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    return qsizetype(*found - m_front);
}

bool DownloadJobList::replace(const DownloadJobViewModel &job)
{
    const std::optional<qsizetype> index = indexOf(job.id);
    if (!index)
        return false;
    m_items[*index] = job;
    return true;
}

void DownloadJobList::replaceOrAppend(const DownloadJobViewModel &job)
{
    if (replace(job))
        return;
    m_positions.insert(job.id, m_front + m_items.size());
    m_items.append(job);
}

void DownloadJobList::replaceOrPrepend(const DownloadJobViewModel &job)
{
    if (replace(job))
        return;
    // The new first entry takes the number before the old front, for example -1 when m_front was
    // 0. The existing numbers stay as they are, and their indices grow by one through the changed
    // m_front.
    m_positions.insert(job.id, --m_front);
    m_items.prepend(job);
}

bool DownloadJobList::remove(const QUuid &id)
{
    const auto found = m_positions.find(id);
    if (found == m_positions.end())
        return false;
    const qsizetype index = *found - m_front;
    m_positions.erase(found);
    // Dropping the first entry only needs m_front moved on. Any other removal shifts the entries
    // behind it down by one, so their numbers drop by one as well.
    if (index == 0) {
        ++m_front;
    } else {
        for (qsizetype i = index + 1; i < m_items.size(); ++i)
            --m_positions[m_items.at(i).id];
    }
    m_items.remove(index);
    // Once the list is empty, m_front goes back to 0, so repeated prepends and removals do not let
    // the numbers drift.
    if (m_items.isEmpty())
        m_front = 0;
    return true;
}
