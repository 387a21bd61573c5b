#pragma once

#include "ViewModels/NavigationSection.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

// The sidebar's rows: each group heading followed by the sections of that group, in the order of
// NavigationSection's cases. Headings can be neither selected nor reached with the keyboard.
//
// Roles: Qt::DisplayRole is the heading or the section title; KindRole tells the two apart;
// SectionRole is the section (as int); SymbolRole the section's symbol name; BadgeRole the count
// shown on the Downloads row, absent while it is 0 and on every other row.
class SidebarListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        SectionRole,
        SymbolRole,
        BadgeRole,
    };
    Q_ENUM(Role)
    enum class Kind { heading, section };
    Q_ENUM(Kind)

    explicit SidebarListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex indexOf(NavigationSection section) const;
    // None for a heading or an invalid index.
    std::optional<NavigationSection> sectionAt(const QModelIndex &index) const;

    int downloadsBadge() const { return m_downloadsBadge; }
    // The number of running downloads; negative counts are taken as 0.
    void setDownloadsBadge(int count);

private:
    struct Row
    {
        Kind kind;
        QString heading; // for a heading row
        NavigationSection section = NavigationSection::downloads; // for a section row
    };

    QList<Row> m_rows;
    int m_downloadsBadge = 0;
};
