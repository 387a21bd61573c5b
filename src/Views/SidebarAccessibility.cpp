#include "Views/SidebarAccessibility.h"

#include "ViewModels/SidebarListModel.h"
#include "Views/SidebarView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>

namespace {

class SidebarListAccessible;

// One row of the list: a heading or a section.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowAccessible(SidebarListView *view, int row, SidebarListAccessible *list)
        : m_view(view)
        , m_row(row)
        , m_list(list)
    {
    }

    QModelIndex index() const
    {
        if (!m_view || !m_view->model())
            return {};
        return m_view->model()->index(m_row, m_view->modelColumn(), m_view->rootIndex());
    }
    bool isHeading() const
    {
        return index().data(SidebarListModel::KindRole).value<SidebarListModel::Kind>()
            == SidebarListModel::Kind::heading;
    }

    bool isValid() const override { return index().isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return index().data(Qt::AccessibleTextRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        const QRect r = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override
    {
        return isHeading() ? QAccessible::Heading : QAccessible::ListItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const QModelIndex i = index();
        if (!i.isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown = m_view->visualRect(i);
        s.invisible = shown.isEmpty();
        s.offscreen = !shown.intersects(m_view->viewport()->rect());
        if (isHeading())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(i);
        // The current row is where the keyboard would act, but it has the focus only while the
        // list has it.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == i;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && !isHeading())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // A section is chosen as a click on it chooses it.
    QStringList actionNames() const override
    {
        return isHeading() ? QStringList() : QStringList { pressAction() };
    }
    void doAction(const QString &name) override
    {
        const QModelIndex i = index();
        if (name != pressAction() || isHeading() || !i.isValid())
            return;
        m_view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<SidebarListView> m_view;
    int m_row;
    SidebarListAccessible *m_list;
};

class SidebarListAccessible : public QAccessibleWidget
{
public:
    explicit SidebarListAccessible(SidebarListView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    ~SidebarListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const QAbstractItemModel *model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto found = m_rows.constFind(index);
        if (found != m_rows.cend())
            return QAccessible::accessibleInterface(*found);
        auto *row = new RowAccessible(view(), index, const_cast<SidebarListAccessible *>(this));
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = view()->indexAt(local);
        return i.isValid() ? child(i.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    SidebarListView *view() const { return static_cast<SidebarListView *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_rows;
};

QWindow *RowAccessible::window() const
{
    return m_list->window();
}

QAccessibleInterface *RowAccessible::parent() const
{
    return m_list;
}

} // namespace

namespace SidebarAccessibility {

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("SidebarListView") && object && object->isWidgetType())
        return new SidebarListAccessible(static_cast<SidebarListView *>(object));
    return nullptr;
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace SidebarAccessibility
