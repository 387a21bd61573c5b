/*
 * Exposes each CardListView to assistive technologies as a list element whose children are card
 * elements, and each card's children are button elements. All of these are made lazily when a
 * client asks and are registered with QAccessible. Cards are keyed by the delegate's card id
 * rather than by row, and each element finds its row again through a CardAnchor. The free
 * functions of CardListAccessibility take a view's model and focus changes and pass them to its
 * list element, found in a static registry keyed by view. That element turns them into events sent
 * to the sink or to QAccessible. Only the factory that install registers creates list elements.
 */
#include "Views/CardListAccessibility.h"

#include "Views/CardListDelegate.h"
#include "Views/CardListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {

// Inserting more rows than this at once announces none of them one by one: the elements are
// made only when asked for, and a long list arriving must not make one each.
constexpr int announcedInsertions = 32;

class CardListAccessible;

// The list elements made so far, by view: the view tells them of its changes through these.
QHash<const CardListView *, CardListAccessible *> &listElements()
{
    // A function-local static, so the registry exists on first use; a list element's constructor
    // adds entries, and its destructor or viewDestroyed removes them.
    static QHash<const CardListView *, CardListAccessible *> elements;
    return elements;
}

// The pieces every element of a card needs to find its row again: rows move as records come and
// go, so an element keeps the card's id and follows its row with a persistent index, searching
// for the id only when that row went away.
struct CardAnchor
{
    // A QPointer, so every accessor can tell the view was deleted and answer empty.
    QPointer<CardListView> view;
    QUuid id;
    // Mutable, so the const index() can remember where the card was last found.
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
        // Fast path: the remembered row still belongs to this model and still shows the same card
        // id, so no search is needed.
        if (lastSeen.isValid() && lastSeen.model() == model && d->cardId(lastSeen) == id)
            return lastSeen;
        // Otherwise the root's rows are scanned in order. A card deleted from the model yields an
        // invalid index, and its elements then report themselves invalid.
        const int rows = model->rowCount(view->rootIndex());
        for (int row = 0; row < rows; ++row) {
            const QModelIndex candidate = model->index(row, view->modelColumn(), view->rootIndex());
            if (d->cardId(candidate) == id) {
                lastSeen = candidate;
                return candidate;
            }
        }
        return {};
    }
    bool isCurrent() const
    {
        const QModelIndex i = index();
        return i.isValid() && view->currentIndex() == i;
    }
    // The row's rectangle in the viewport; outside it for a card out of sight.
    QRect itemRect() const { return view ? view->visualRect(index()) : QRect(); }
    // Drives the offscreen state: any overlap with the viewport counts as in sight.
    bool inSight(const QRectF &rect) const
    {
        return view && rect.intersects(QRectF(view->viewport()->rect()));
    }
    QRect toScreen(const QRectF &rect) const
    {
        if (!view)
            return {};
        // Maps viewport coordinates to screen coordinates; only the top-left corner is mapped and
        // the size is kept.
        const QRect r = rect.toAlignedRect();
        return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QList<CardButton> buttons() const
    {
        CardListDelegate *d = delegate();
        const QModelIndex i = index();
        // The delegate computes the buttons from the card's current item rectangle, so their
        // rectangles are in viewport coordinates like itemRect.
        return d && i.isValid() ? d->cardButtons(itemRect(), i) : QList<CardButton>();
    }
    // The kind is the only identity a button has; the first button of that kind wins.
    std::optional<CardButton> button(int kind) const
    {
        for (const CardButton &b : buttons()) {
            if (b.kind == kind)
                return b;
        }
        return std::nullopt;
    }
};

// When set, every event goes here instead of to QAccessible, and listening() reports true even
// with no assistive technology running.
CardListAccessibility::EventSink eventSink = nullptr;

// Whether anything hears the elements' events: an assistive technology, or the tests' sink.
// Without one, no element is made to be announced.
bool listening()
{
    return eventSink || QAccessible::isActive();
}

void send(QAccessibleInterface *element, QAccessible::Event type)
{
    QAccessibleEvent event(element, type);
    if (eventSink)
        eventSink(&event);
    else
        QAccessible::updateAccessibility(&event);
}

// A button of one card, known only by its kind. It wraps no object and works out its existence,
// text and rectangle from the anchor on each call.
class ButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ButtonAccessible(CardAnchor anchor, int kind, QAccessibleInterface *card)
        : m_anchor(std::move(anchor))
        , m_kind(kind)
        , m_card(card)
    {
    }

    // The element becomes invalid as soon as the card's current buttons no longer include this
    // kind, or once the card itself is gone.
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
        const auto b = m_anchor.button(m_kind);
        s.invisible = !b;
        s.offscreen = !b || !m_anchor.inSight(b->rect);
        s.focusable = true;
        // Focused only when the card is the view's current row and the view's focused button is
        // this kind; an optional equals an int only when it holds that value.
        s.focused = m_anchor.isCurrent() && m_anchor.view->focusedButton() == m_kind;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface
            ? static_cast<QAccessibleActionInterface *>(this)
            : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    // Only the press action is honoured, and it is forwarded to the delegate with the card's
    // current index.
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
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return { QStringLiteral("Space"), QStringLiteral("Return") };
        return {};
    }

private:
    CardAnchor m_anchor;
    int m_kind;
    // Not owned: the card element deletes this button's registration in its destructor or when the
    // kind disappears.
    QAccessibleInterface *m_card;
};

// One card, keyed by card id. It owns the registrations of its button elements and caches the name
// and description last handed out, so reportChanges can tell what changed.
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
        // Button elements are registered with QAccessible, so they are removed by id rather than
        // deleted directly.
        for (QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    const CardAnchor &anchor() const { return m_anchor; }

    bool isValid() const override { return m_anchor.index().isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list->window(); }
    // Hit-testing walks the current buttons in screen coordinates, the same coordinates each
    // button's rect() returns.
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
        // Reading the buttons marks them as read, which lets reportChanges announce later changes
        // to them.
        noteButtons(all);
        if (index < 0 || index >= all.size())
            return nullptr;
        return button(all.at(index).kind);
    }
    ButtonAccessible *button(int kind) const
    {
        // Reuses the element registered for this kind, or else creates and registers one; the
        // parent pointer it takes is non-const while this method is const.
        auto found = m_buttons.constFind(kind);
        if (found != m_buttons.cend())
            return static_cast<ButtonAccessible *>(QAccessible::accessibleInterface(*found));
        auto *element = new ButtonAccessible(m_anchor, kind, const_cast<CardAccessible *>(this));
        m_buttons.insert(kind, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int childCount() const override
    {
        const QList<CardButton> all = m_anchor.buttons();
        noteButtons(all);
        return int(all.size());
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<CardButton> all = m_anchor.buttons();
        for (int i = 0; i < all.size(); ++i) {
            const auto found = m_buttons.constFind(all.at(i).kind);
            if (found != m_buttons.cend() && QAccessible::accessibleInterface(*found) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *focusChild() const override
    {
        if (!m_anchor.isCurrent())
            return nullptr;
        const std::optional<int> kind = m_anchor.view->focusedButton();
        return kind ? button(*kind) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        CardListDelegate *d = m_anchor.delegate();
        const QModelIndex i = m_anchor.index();
        if (!d || !i.isValid())
            return {};
        // Remembers the name as handed out, so reportChanges compares against what the client last
        // heard.
        if (t == QAccessible::Name)
            return m_name = d->cardName(i);
        if (t == QAccessible::Description)
            return m_description = d->cardDescription(i);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override { return m_anchor.toScreen(m_anchor.itemRect()); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        s.offscreen = s.invisible || !m_anchor.inSight(m_anchor.itemRect());
        s.focusable = true;
        // The card itself counts as focused only when no button inside it holds the focus.
        s.focused
            = m_anchor.isCurrent() && m_anchor.view->hasFocus() && !m_anchor.view->focusedButton();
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
        // The name must be among the card's current actions; a name left over from an earlier
        // status is ignored.
        if (d && i.isValid() && d->cardActions(i).contains(name))
            d->triggerCardAction(i, name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // Tells assistive technologies what of the card changed since they last read it: its name,
    // its description, and buttons that came.
    void reportChanges()
    {
        CardListDelegate *d = m_anchor.delegate();
        const QModelIndex i = m_anchor.index();
        if (!d || !i.isValid())
            return;
        const QString name = d->cardName(i);
        const bool renamed = name != m_name;
        if (renamed) {
            m_name = name;
            send(this, QAccessible::NameChanged);
        }
        // The figures of a running download change with every report; a screen reader would
        // speak each one for the focused card. They are read when asked for, and told only
        // with a new name (a new status).
        const QString description = d->cardDescription(i);
        // Example: a report where only the figures change updates m_description and sends nothing.
        // A later report with a new name sends NameChanged and then DescriptionChanged.
        if (description != m_description) {
            m_description = description;
            if (renamed)
                send(this, QAccessible::DescriptionChanged);
        }
        // Buttons change with the status (a finished job's Cancel gives way to Play, Reveal
        // and Clear); only a change to buttons that were read is told.
        const QList<CardButton> all = m_anchor.buttons();
        QList<int> kinds;
        for (const CardButton &b : all)
            kinds.append(b.kind);
        // Nothing is announced before a client has read the buttons, or when the kinds are the
        // same and in the same order.
        if (!m_readKinds || *m_readKinds == kinds)
            return;
        // Elements for kinds no longer present are unregistered and dropped from the map.
        for (auto it = m_buttons.begin(); it != m_buttons.end();) {
            if (!kinds.contains(it.key())) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_buttons.erase(it);
            } else {
                ++it;
            }
        }
        const QList<int> before = *m_readKinds;
        m_readKinds = kinds;
        // Example: read kinds [A] becoming [B, C] deletes A's element, then creates elements for B
        // and C and sends ObjectCreated for each.
        for (int kind : std::as_const(kinds)) {
            if (!before.contains(kind))
                send(button(kind), QAccessible::ObjectCreated);
        }
    }

private:
    // Every const read of the children calls this, which is why m_readKinds is mutable.
    void noteButtons(const QList<CardButton> &all) const
    {
        QList<int> kinds;
        for (const CardButton &b : all)
            kinds.append(b.kind);
        m_readKinds = kinds;
    }

    CardAnchor m_anchor;
    QAccessibleInterface *m_list;
    mutable QHash<int, QAccessible::Id> m_buttons;
    // The buttons as assistive technologies last read them; none until they did.
    mutable std::optional<QList<int>> m_readKinds;
    // The texts as assistive technologies last had them.
    mutable QString m_name;
    mutable QString m_description;
};

// A card list whose children are all its cards, first to last.
class CardListAccessible : public QAccessibleWidget
{
public:
    // Registers itself so the view's change notifications reach it; a new element for the same
    // view replaces the earlier entry.
    explicit CardListAccessible(CardListView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {
        listElements().insert(view, this);
    }

    ~CardListAccessible() override
    {
        // Removes by value, so an entry that already points to a newer element for the same view
        // is left alone.
        listElements().removeIf([this](const auto &entry) { return entry.value() == this; });
        forgetCards();
    }

    CardListView *view() const { return static_cast<CardListView *>(widget()); }

    int childCount() const override
    {
        const QAbstractItemModel *model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface *child(int index) const override { return card(index); }

    // Looks the row's card id up among the elements made so far. A card keeps the same element
    // when its row moves, because the map is keyed by id, not by row.
    CardAccessible *card(int row) const
    {
        CardListView *list = view();
        auto *delegate = qobject_cast<CardListDelegate *>(list->itemDelegate());
        if (row < 0 || row >= childCount() || !delegate)
            return nullptr;
        const QModelIndex modelIndex
            = list->model()->index(row, list->modelColumn(), list->rootIndex());
        const QUuid id = delegate->cardId(modelIndex);
        auto found = m_cards.constFind(id);
        if (found != m_cards.cend())
            return static_cast<CardAccessible *>(QAccessible::accessibleInterface(*found));
        // The anchor starts with this row remembered, so its first index() call needs no search.
        auto *element
            = new CardAccessible(CardAnchor { list, id, QPersistentModelIndex(modelIndex) },
                const_cast<CardListAccessible *>(this));
        m_cards.insert(id, QAccessible::registerAccessibleInterface(element));
        return element;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Only elements whose parent is this list pass; in this file those are all CardAccessible,
        // which the cast relies on.
        if (!child || child->parent() != this)
            return -1;
        const auto *element = static_cast<const CardAccessible *>(child);
        const auto found = m_cards.constFind(element->anchor().id);
        // Also rejects an element that is no longer the one registered for its id.
        if (found == m_cards.cend() || QAccessible::accessibleInterface(*found) != child)
            return -1;
        const QModelIndex index = element->anchor().index();
        return index.isValid() ? index.row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Converts the screen point to a viewport point; points outside the viewport, such as over
        // the scroll bars, hit no card.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(at))
            return nullptr;
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? card(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (!view()->hasFocus() || !view()->currentIndex().isValid())
            return nullptr;
        // Reports the deepest focused element: a focused button, otherwise the current card.
        CardAccessible *current = card(view()->currentIndex().row());
        if (!current)
            return nullptr;
        if (QAccessibleInterface *button = current->focusChild())
            return button;
        return current;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return view()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    void rowsInserted(int first, int last)
    {
        // Example: inserting rows 0 to 99 is 100 rows, more than 32, so nothing is announced and
        // no element is made; inserting rows 5 to 6 announces two cards.
        if (last - first + 1 > announcedInsertions || !listening())
            return;
        for (int row = first; row <= last; ++row) {
            if (CardAccessible *element = card(row))
                send(element, QAccessible::ObjectCreated);
        }
    }

    void rowsAboutToBeRemoved(int first, int last)
    {
        // This runs before the rows go, while cardsIn can still map rows to ids and each element
        // can still find its row.
        for (const QUuid &id : cardsIn(first, last)) {
            const QAccessible::Id element = m_cards.take(id);
            if (QAccessibleInterface *card = QAccessible::accessibleInterface(element))
                send(card, QAccessible::ObjectDestroyed);
            // Unregistering deletes the element; its id has already left the map, so nothing looks
            // it up afterwards.
            QAccessible::deleteAccessibleInterface(element);
        }
    }

    void rowsChanged(int first, int last)
    {
        for (const QUuid &id : cardsIn(first, last)) {
            // Only cards that already have elements are reported, so a row no client has read
            // costs nothing.
            if (auto *element = static_cast<CardAccessible *>(
                    QAccessible::accessibleInterface(m_cards.value(id))))
                element->reportChanges();
        }
    }

    // Every card element is unregistered here; the button elements go in their cards' destructors.
    void forgetCards()
    {
        for (QAccessible::Id id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
        m_cards.clear();
    }

    void focusChanged()
    {
        // Sends no event and makes no element when nothing listens.
        if (!listening())
            return;
        if (QAccessibleInterface *focused = focusChild())
            send(focused, QAccessible::Focus);
    }

private:
    // The ids of the rows first to last that have elements: a report changes one row of a list
    // that may hold thousands, so its row is looked up rather than every element walked.
    QList<QUuid> cardsIn(int first, int last) const
    {
        QList<QUuid> found;
        CardListView *list = view();
        const auto *delegate = qobject_cast<const CardListDelegate *>(list->itemDelegate());
        QAbstractItemModel *model = list->model();
        if (m_cards.isEmpty() || first > last || !delegate || !model)
            return found;
        // Picks the cheaper walk: the rows in the range when there are no more of them than
        // elements, otherwise the elements. Example: one changed row among 5000 rows with 20
        // elements reads one row; removing 3000 rows walks the 20 elements.
        if (qsizetype(last) - first + 1 <= m_cards.size()) {
            for (int row = first; row <= last; ++row) {
                const QUuid id
                    = delegate->cardId(model->index(row, list->modelColumn(), list->rootIndex()));
                if (m_cards.contains(id))
                    found.append(id);
            }
            return found;
        }
        for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
            const auto *element
                = static_cast<const CardAccessible *>(QAccessible::accessibleInterface(*it));
            // An element whose card is gone gives row -1 and is skipped.
            const int row = element ? element->anchor().index().row() : -1;
            if (row >= first && row <= last)
                found.append(it.key());
        }
        return found;
    }

    // Maps card id to the registered element's QAccessible id; mutable because elements are made
    // from const queries.
    mutable QHash<QUuid, QAccessible::Id> m_cards;
};

CardListAccessible *listElement(const CardListView *view)
{
    return listElements().value(view);
}

} // namespace

namespace CardListAccessibility {

// Makes a list element only for CardListView widgets; every other object gets nullptr and is left
// to other factories.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry; every card list passes through this one.
    if (className == QLatin1String("CardListView") && object && object->isWidgetType())
        return new CardListAccessible(static_cast<CardListView *>(object));
    return nullptr;
}

void install()
{
    // A function-local static initialiser runs once, so repeated install calls register the
    // factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void rowsInserted(const CardListView *view, int first, int last)
{
    // Each entry point does nothing for a view that has no list element, as when no client ever
    // asked for one.
    if (CardListAccessible *list = listElement(view))
        list->rowsInserted(first, last);
}

void rowsAboutToBeRemoved(const CardListView *view, int first, int last)
{
    if (CardListAccessible *list = listElement(view))
        list->rowsAboutToBeRemoved(first, last);
}

void rowsChanged(const CardListView *view, int first, int last)
{
    if (CardListAccessible *list = listElement(view))
        list->rowsChanged(first, last);
}

void modelReset(const CardListView *view)
{
    // A reset invalidates every row, so all card elements are dropped rather than matched to rows.
    if (CardListAccessible *list = listElement(view))
        list->forgetCards();
}

void focusChanged(const CardListView *view)
{
    if (CardListAccessible *list = listElement(view))
        list->focusChanged();
}

void setEventSink(EventSink sink)
{
    // Passing nullptr sends events to QAccessible::updateAccessibility again.
    eventSink = sink;
}

void viewDestroyed(const CardListView *view)
{
    // The element itself goes with the widget; until then it must not be told of anything.
    listElements().remove(view);
}

} // namespace CardListAccessibility
