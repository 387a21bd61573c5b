#pragma once

#include "ViewModels/NavigationSection.h"

#include <QListView>
#include <QWidget>

#include <optional>

class SidebarListModel;
class StyledLabel;

// The window's sidebar: the wordmark, the sections under their group headings, and a status row
// with the product name and version. Choosing a row (mouse or keyboard) reports its section;
// losing the selection (Ctrl+click on the chosen row) reports none.
class SidebarView : public QWidget
{
    Q_OBJECT

public:
    SidebarView(const QString &version, QWidget *parent = nullptr);
    ~SidebarView() override;

    static constexpr int minimumWidth = 180;
    static constexpr int idealWidth = 200;
    static constexpr int maximumWidth = 240;

    SidebarListModel &model() { return *m_model; }
    QListView *list() const { return m_list; }
    StyledLabel *versionLabel() const { return m_version; }

    std::optional<NavigationSection> selectedSection() const;
    // Shows the section as chosen without reporting it.
    void setSelectedSection(std::optional<NavigationSection> section);

    QSize sizeHint() const override;

signals:
    void sectionChosen(std::optional<NavigationSection> section);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void selectionChanged();

    SidebarListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    StyledLabel *m_version = nullptr;
    bool m_updating = false;
};

// The list of the sidebar. The keyboard moves between sections only, never onto a heading.
class SidebarListView : public QListView
{
    Q_OBJECT

public:
    using QListView::QListView;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    QModelIndex selectableFrom(int row, int step) const;
};
