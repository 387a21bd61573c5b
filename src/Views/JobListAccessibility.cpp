#include "Views/JobListAccessibility.h"

#include "ViewModels/DownloadJobRoles.h"
#include "ViewModels/DownloadListModel.h"
#include "Views/DownloadListDelegate.h"
#include "Views/JobListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>

#include <memory>

namespace {

class CardAccessible;

// The pieces every element of a card needs to find its row again: rows move as jobs come and
// go, so an element keeps the job's id and looks its row up when asked.
struct CardAnchor
{
    QPointer<JobListView> view;
    QUuid id;

    DownloadListModel *model() const
    {
        return view ? qobject_cast<DownloadListModel *>(view->model()) : nullptr;
    }
    DownloadListDelegate *delegate() const
    {
        return view ? qobject_cast<DownloadListDelegate *>(view->itemDelegate()) : nullptr;
    }
    QModelIndex index() const
    {
        DownloadListModel *m = model();
        if (!m)
            return {};
        const auto row = m->rowOf(id);
        return row ? m->index(*row, 0) : QModelIndex();
    }
    // The row's rectangle in the viewport.
    QRect itemRect() const { return view ? view->visualRect(index()) : QRect(); }
    QRect toScreen(const QRectF &rect) const
    {
        if (!view)
            return {};
        const QRect r = rect.toAlignedRect();
        return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    std::optional<RowButton> button(RowButtonKind kind) const
    {
        DownloadListDelegate *d = delegate();
        const QModelIndex i = index();
        if (!d || !i.isValid())
            return std::nullopt;
        for (const RowButton &b : d->buttons(itemRect(), i)) {
            if (b.kind == kind)
                return b;
        }
        return std::nullopt;
    }
};

class ButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ButtonAccessible(CardAnchor anchor, RowButtonKind kind, QAccessibleInterface *card)
        : m_anchor(std::move(anchor))
        , m_kind(kind)
        , m_card(card)
    {
    }

    bool isValid() const override { return m_anchor.button(m_kind).has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_card->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_card; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const auto b = m_anchor.button(m_kind);
        if (!b)
            return {};
        if (t == QAccessible::Name)
            return b->accessibleName;
        if (t == QAccessible::Description || t == QAccessible::Help)
            return b->accessibleHint;
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        const auto b = m_anchor.button(m_kind);
        return b ? m_anchor.toScreen(b->rect) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = false;
        s.invisible = !isValid();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface
            ? static_cast<QAccessibleActionInterface *>(this)
            : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &name) override
    {
        if (name != pressAction())
            return;
        if (DownloadListDelegate *d = m_anchor.delegate()) {
            const QModelIndex i = m_anchor.index();
            if (i.isValid())
                d->activate(i, m_kind);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    CardAnchor m_anchor;
    RowButtonKind m_kind;
    QAccessibleInterface *m_card;
};

class CardAccessible : public QAccessibleInterface
{
public:
    CardAccessible(CardAnchor anchor, QAccessibleInterface *list)
        : m_anchor(std::move(anchor))
        , m_list(list)
    {
    }

    ~CardAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return m_anchor.index().isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list->window(); }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *c = child(i);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }
    QAccessibleInterface *parent() const override { return m_list; }
    QAccessibleInterface *child(int index) const override
    {
        const QList<RowButton> all = buttons();
        if (index < 0 || index >= all.size())
            return nullptr;
        const RowButtonKind kind = all.at(index).kind;
        auto found = m_buttons.constFind(int(kind));
        if (found != m_buttons.cend())
            return QAccessible::accessibleInterface(*found);
        auto *button = new ButtonAccessible(m_anchor, kind, const_cast<CardAccessible *>(this));
        m_buttons.insert(int(kind), QAccessible::registerAccessibleInterface(button));
        return button;
    }
    int childCount() const override { return int(buttons().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return {};
        const QModelIndex i = m_anchor.index();
        return i.isValid() ? i.data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override { return m_anchor.toScreen(m_anchor.itemRect()); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        return s;
    }

private:
    QList<RowButton> buttons() const
    {
        DownloadListDelegate *d = m_anchor.delegate();
        const QModelIndex i = m_anchor.index();
        return d && i.isValid() ? d->buttons(m_anchor.itemRect(), i) : QList<RowButton>();
    }

    CardAnchor m_anchor;
    QAccessibleInterface *m_list;
    mutable QHash<int, QAccessible::Id> m_buttons;
};

// The job column as a list whose children are the cards in sight, first to last.
class JobListAccessible : public QAccessibleWidget
{
public:
    explicit JobListAccessible(JobListView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    ~JobListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
    }

    JobListView *view() const { return static_cast<JobListView *>(widget()); }

    int childCount() const override
    {
        const auto [first, last] = view()->visibleRows();
        return std::max(0, last - first + 1);
    }

    QAccessibleInterface *child(int index) const override
    {
        const auto [first, last] = view()->visibleRows();
        const int row = first + index;
        if (index < 0 || row > last || !view()->model())
            return nullptr;
        const QUuid id = view()->model()->index(row, 0).data(DownloadJobRoles::IdRole).toUuid();
        auto found = m_cards.constFind(id);
        if (found != m_cards.cend())
            return QAccessible::accessibleInterface(*found);
        auto *card
            = new CardAccessible(CardAnchor { view(), id }, const_cast<JobListAccessible *>(this));
        m_cards.insert(id, QAccessible::registerAccessibleInterface(card));
        return card;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *c = child(i);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return view()->accessibleName();
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<QUuid, QAccessible::Id> m_cards;
};

} // namespace

namespace JobListAccessibility {

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("JobListView") && object && object->isWidgetType())
        return new JobListAccessible(static_cast<JobListView *>(object));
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

} // namespace JobListAccessibility
