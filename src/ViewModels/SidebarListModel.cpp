/*
 * Presents the navigation sections as a flat list with a heading row before each group's sections.
 * Rows are built once in the constructor from allCases and sidebarGroup and never change
 * afterwards. Only the downloads badge changes later, signalled through dataChanged on that one
 * row. Views read text, kind, section, symbol and badge through roles, and map between rows and
 * sections with sectionAt and indexOf.
 */
#include "ViewModels/SidebarListModel.h"

#include <algorithm>

SidebarListModel::SidebarListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Headings are collected in first-seen order. With sections downloads, history, music, videos
    // and settings, the rows become LIBRARY, downloads, history, COLLECTIONS, music, videos,
    // SYSTEM, settings.
    QStringList groups;
    for (NavigationSection section : allCases<NavigationSection>()) {
        if (!groups.contains(sidebarGroup(section)))
            groups << sidebarGroup(section);
    }
    for (const QString &group : std::as_const(groups)) {
        m_rows.append(Row { Kind::heading, group });
        for (NavigationSection section : allCases<NavigationSection>()) {
            if (sidebarGroup(section) == group)
                m_rows.append(Row { Kind::section, QString(), section });
        }
    }
}

int SidebarListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarListModel::data(const QModelIndex &index, int role) const
{
    // An index from another model, or a row past the end, gives an empty variant instead of an
    // out-of-range access.
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.kind == Kind::heading ? row.heading : title(row.section);
    case KindRole:
        return QVariant::fromValue(row.kind);
    case SectionRole:
        // The section is returned as its int value; headings have none.
        return row.kind == Kind::section ? QVariant(int(row.section)) : QVariant();
    case SymbolRole:
        return row.kind == Kind::section ? QVariant(systemImage(row.section)) : QVariant();
    // A count of zero shows no badge, and only the downloads row ever carries one.
    case BadgeRole:
        if (row.kind == Kind::section && row.section == NavigationSection::downloads
            && m_downloadsBadge > 0)
            return m_downloadsBadge;
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    // Headings are neither enabled nor selectable, so a view cannot select them.
    if (m_rows.at(index.row()).kind == Kind::heading)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> SidebarListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(SectionRole, "section");
    names.insert(SymbolRole, "symbol");
    names.insert(BadgeRole, "badge");
    return names;
}

// Linear search over the rows; gives an invalid index when no row holds the section.
QModelIndex SidebarListModel::indexOf(NavigationSection section) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == Kind::section && m_rows.at(i).section == section)
            return index(i);
    }
    return {};
}

std::optional<NavigationSection> SidebarListModel::sectionAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return std::nullopt;
    const Row &row = m_rows.at(index.row());
    if (row.kind != Kind::section)
        return std::nullopt;
    return row.section;
}

void SidebarListModel::setDownloadsBadge(int count)
{
    // Negative counts clamp to zero, which hides the badge, and an unchanged count emits nothing.
    count = std::max(count, 0);
    if (count == m_downloadsBadge)
        return;
    m_downloadsBadge = count;
    const QModelIndex row = indexOf(NavigationSection::downloads);
    emit dataChanged(row, row, { BadgeRole });
}
