#include "Views/CardListAccessibility.h"

#include "Views/CardListDelegate.h"
#include "Views/CardListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {

// The pieces every element of a card needs to find its row again: rows move as records come and
// go, so an element keeps the card's id and the row it was last seen at, and checks that row
// before it searches.
struct CardAnchor
{
    QPointer<CardListView> view;
    QUuid id;
    mutable QPersistentModelIndex lastSeen;

    CardListDelegate *delegate() const
    {
        return view ? qobject_cast<CardListDelegate *>(view->itemDelegate()) : nullptr;
    }
    QModelIndex index() const
    {
        CardListDelegate *d = delegate();
        QAbstractItemModel *model = view ? view->model() : nullptr;
        if (!d || !model)
            return {};
        if (lastSeen.isValid() && lastSeen.model() == model && d->cardId(lastSeen) == id)
            return lastSeen;
        // Rows in sight first: that is where assistive technologies look.
        const auto [first, last] = view->visibleRows();
        const int rows = model->rowCount();
        for (int pass = 0; pass < 2; ++pass) {
            const int from = pass == 0 ? first : 0;
            const int to = pass == 0 ? last : rows - 1;
            for (int row = from; row <= to; ++row) {
                const QModelIndex candidate = model->index(row, 0);
                if (d->cardId(candidate) == id) {
                    lastSeen = candidate;
                    return candidate;
                }
            }
        }
        return {};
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
    QList<CardButton> buttons() const
    {
        CardListDelegate *d = delegate();
        const QModelIndex i = index();
        return d && i.isValid() ? d->cardButtons(itemRect(), i) : QList<CardButton>();
    }
    std::optional<CardButton> button(int kind) const
    {
        for (const CardButton &b : buttons()) {
            if (b.kind == kind)
                return b;
        }
        return std::nullopt;
    }
};

class ButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ButtonAccessible(CardAnchor anchor, int kind, QAccessibleInterface *card)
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
        if (CardListDelegate *d = m_anchor.delegate()) {
            const QModelIndex i = m_anchor.index();
            if (i.isValid())
                d->activateButton(i, m_kind);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    CardAnchor m_anchor;
    int m_kind;
    QAccessibleInterface *m_card;
};

class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface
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
        const QList<CardButton> all = m_anchor.buttons();
        if (index < 0 || index >= all.size())
            return nullptr;
        const int kind = all.at(index).kind;
        auto found = m_buttons.constFind(kind);
        if (found != m_buttons.cend())
            return QAccessible::accessibleInterface(*found);
        auto *button = new ButtonAccessible(m_anchor, kind, const_cast<CardAccessible *>(this));
        m_buttons.insert(kind, QAccessible::registerAccessibleInterface(button));
        return button;
    }
    int childCount() const override { return int(m_anchor.buttons().size()); }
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
        CardListDelegate *d = m_anchor.delegate();
        const QModelIndex i = m_anchor.index();
        return d && i.isValid() ? d->cardName(i) : QString();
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
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface
            ? static_cast<QAccessibleActionInterface *>(this)
            : nullptr;
    }

    QStringList actionNames() const override
    {
        CardListDelegate *d = m_anchor.delegate();
        const QModelIndex i = m_anchor.index();
        return d && i.isValid() ? d->cardActions(i) : QStringList();
    }
    void doAction(const QString &name) override
    {
        CardListDelegate *d = m_anchor.delegate();
        const QModelIndex i = m_anchor.index();
        if (d && i.isValid() && d->cardActions(i).contains(name))
            d->triggerCardAction(i, name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    CardAnchor m_anchor;
    QAccessibleInterface *m_list;
    mutable QHash<int, QAccessible::Id> m_buttons;
};

// A card list whose children are the cards in sight, first to last.
class CardListAccessible : public QAccessibleWidget
{
public:
    explicit CardListAccessible(CardListView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    ~CardListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
    }

    CardListView *view() const { return static_cast<CardListView *>(widget()); }

    int childCount() const override
    {
        const auto [first, last] = view()->visibleRows();
        return std::max(0, last - first + 1);
    }

    QAccessibleInterface *child(int index) const override
    {
        const auto [first, last] = view()->visibleRows();
        const int row = first + index;
        auto *delegate = qobject_cast<CardListDelegate *>(view()->itemDelegate());
        if (index < 0 || row > last || !view()->model() || !delegate)
            return nullptr;
        const QModelIndex modelIndex = view()->model()->index(row, 0);
        const QUuid id = delegate->cardId(modelIndex);
        auto found = m_cards.constFind(id);
        if (found != m_cards.cend())
            return QAccessible::accessibleInterface(*found);
        auto *card
            = new CardAccessible(CardAnchor { view(), id, QPersistentModelIndex(modelIndex) },
                const_cast<CardListAccessible *>(this));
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

namespace CardListAccessibility {

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry; every card list passes through this one.
    if (className == QLatin1String("CardListView") && object && object->isWidgetType())
        return new CardListAccessible(static_cast<CardListView *>(object));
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

} // namespace CardListAccessibility
