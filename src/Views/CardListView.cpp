#include "Views/CardListView.h"

#include "Views/CardListAccessibility.h"
#include "Views/CardListDelegate.h"
#include "Views/CardRestGuard.h"
#include "Views/SlimScrollBarStyle.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal ringWidth = 2;
// The ring stands this far outside a card where there is room for it, and outside a button
// (whose neighbours stand close).
constexpr qreal ringGap = 3;
constexpr qreal buttonRingGap = 1.5;
constexpr qreal glowWidth = 3;
} // namespace

CardListView::CardListView(QWidget *parent)
    : StackedListView(parent)
    , m_restGuard(new CardRestGuard(*this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Like the other controls of the window, it takes the focus from the keyboard, so that a
    // click on a card's button leaves the focus where the user was typing; a click on a card's
    // body gives it the focus (mousePressEvent).
    setFocusPolicy(Qt::TabFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    CardListAccessibility::install();
    SlimScrollBarStyle::install(this);
}

CardListView::~CardListView()
{
    CardListAccessibility::viewDestroyed(this);
}

void CardListView::dataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(topLeft));
    if (!layoutDue() && delegate && topLeft == bottomRight && topLeft.isValid()
        && topLeft.parent() == rootIndex() && topLeft.column() == modelColumn()) {
        const QRect item = visualRect(topLeft);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = item;
        if (item.isValid() && delegate->sizeHint(option, topLeft).height() == item.height()) {
            viewport()->update(delegate->changedRegion(item, topLeft, roles));
            CardListAccessibility::rowsChanged(this, topLeft.row(), topLeft.row());
            return;
        }
    }
    StackedListView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex())
        CardListAccessibility::rowsChanged(this, topLeft.row(), bottomRight.row());
}

void CardListView::reset()
{
    m_focusedButton.reset();
    CardListAccessibility::modelReset(this);
    StackedListView::reset();
}

void CardListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    StackedListView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    CardListAccessibility::rowsInserted(this, start, end);
    // A job that moves to another of the view model's lists leaves its row and comes back in
    // another: the current card follows it.
    if (m_movingCard.isNull())
        return;
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegate());
    for (int row = start; delegate && row <= end; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        if (delegate->cardId(index) == m_movingCard) {
            m_movingCard = QUuid();
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            break;
        }
    }
}

void CardListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex()) {
        CardListAccessibility::rowsAboutToBeRemoved(this, start, end);
        const QModelIndex current = currentIndex();
        const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegate());
        if (current.isValid() && current.row() >= start && current.row() <= end && delegate) {
            m_focusedButton.reset();
            // Its row may come back within this turn (see rowsInserted).
            m_movingCard = delegate->cardId(current);
            QMetaObject::invokeMethod(
                this, [this] { m_movingCard = QUuid(); }, Qt::QueuedConnection);
        }
    }
    StackedListView::rowsAboutToBeRemoved(parent, start, end);
}

QList<int> CardListView::currentButtonKinds() const
{
    const QModelIndex current = currentIndex();
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(current));
    if (!current.isValid() || !delegate)
        return {};
    QList<int> kinds;
    for (const CardButton &button : delegate->cardButtons(visualRect(current), current))
        kinds.append(button.kind);
    return kinds;
}

std::optional<int> CardListView::focusedButton() const
{
    // A button that the card no longer has (a cancelled job loses its Cancel) gives the focus
    // back to the card.
    if (!m_focusedButton || !hasFocus() || !currentButtonKinds().contains(*m_focusedButton))
        return std::nullopt;
    return m_focusedButton;
}

bool CardListView::showsFocusRing() const
{
    return m_keyboardInUse && hasFocus() && currentIndex().isValid();
}

void CardListView::setFocusedButton(std::optional<int> kind)
{
    if (kind == m_focusedButton)
        return;
    m_focusedButton = kind;
    updateCurrentRow();
    announceFocus();
}

void CardListView::updateRow(const QModelIndex &index) const
{
    // The ring may stand outside the row's rectangle, over its neighbours' spacing.
    constexpr int reach = int(ringGap + ringWidth) + 1;
    if (index.isValid())
        viewport()->update(visualRect(index).adjusted(-reach, -reach, reach, reach));
}

void CardListView::updateCurrentRow() const
{
    updateRow(currentIndex());
}

void CardListView::announceFocus() const
{
    if (hasFocus() && !m_focusArriving)
        CardListAccessibility::focusChanged(this);
}

bool CardListView::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go through the current card's buttons first, then on to the next widget.
    if (hasFocus() && currentIndex().isValid()) {
        const QList<int> kinds = currentButtonKinds();
        const std::optional<int> focused = focusedButton();
        const int at = focused ? int(kinds.indexOf(*focused)) : -1;
        const int to = next ? at + 1 : at - 1;
        if (to >= -1 && to < kinds.size() && to != at) {
            m_keyboardInUse = true;
            setFocusedButton(to < 0 ? std::nullopt : std::optional<int>(kinds.at(to)));
            return true;
        }
    }
    m_focusedButton.reset();
    return StackedListView::focusNextPrevChild(next);
}

void CardListView::keyPressEvent(QKeyEvent *event)
{
    if (!m_keyboardInUse) {
        m_keyboardInUse = true;
        updateCurrentRow();
    }
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (const std::optional<int> kind = focusedButton()) {
            if (auto *delegate
                = qobject_cast<CardListDelegate *>(itemDelegateForIndex(currentIndex())))
                delegate->activateButton(currentIndex(), *kind);
            event->accept();
            return;
        }
    }
    StackedListView::keyPressEvent(event);
}

bool CardListView::cardAtRest(const QModelIndex &index) const
{
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(index));
    return !delegate || m_restGuard->rests(delegate->cardId(index), visualRect(index));
}

void CardListView::setModel(QAbstractItemModel *model)
{
    // The guard sees each change before the list view lays the rows out anew.
    m_restGuard->setModel(model);
    StackedListView::setModel(model);
}

bool CardListView::onButton(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(index));
    return index.isValid() && delegate
        && delegate->cardButtonAt(visualRect(index), index, position).has_value();
}

void CardListView::mousePressEvent(QMouseEvent *event)
{
    if (m_keyboardInUse || m_focusedButton) {
        m_keyboardInUse = false;
        m_focusedButton.reset();
        updateCurrentRow();
    }
    const QPoint position = event->position().toPoint();
    const QPersistentModelIndex card = onButton(position) ? QModelIndex() : indexAt(position);
    StackedListView::mousePressEvent(event);
    if (!card.isValid() || !selectionModel())
        return;
    if (currentIndex() != card)
        selectionModel()->setCurrentIndex(card, QItemSelectionModel::NoUpdate);
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
}

void CardListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // When the row under the pointer changed since the first press, the list view takes the
    // second for a first press of its own: on a button, that would press whatever came there.
    if (onButton(event->position().toPoint())) {
        event->accept();
        return;
    }
    StackedListView::mouseDoubleClickEvent(event);
}

void CardListView::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason)
        m_keyboardInUse = true;
    else if (reason == Qt::MouseFocusReason)
        m_keyboardInUse = false;
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_focusedButton.reset();
    // Reached from the keyboard, the list starts at the current card when it is in sight, else
    // at the first card in sight: the ring is where the user looks, and nothing scrolls.
    m_focusArriving = true;
    if (m_keyboardInUse && model() && selectionModel()) {
        const auto [first, last] = visibleRows();
        const int current = currentIndex().row();
        if (first <= last && (current < first || current > last))
            selectionModel()->setCurrentIndex(
                model()->index(first, modelColumn(), rootIndex()), QItemSelectionModel::NoUpdate);
    }
    StackedListView::focusInEvent(event);
    m_focusArriving = false;
    // The list itself is announced as having the focus once this event is handled; the card
    // follows.
    QMetaObject::invokeMethod(
        this, [this] { announceFocus(); }, Qt::QueuedConnection);
}

void CardListView::focusOutEvent(QFocusEvent *event)
{
    StackedListView::focusOutEvent(event);
    updateCurrentRow();
}

void CardListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    m_focusedButton.reset();
    // The list view's own report names a child by its visual index; the cards report
    // themselves (announceFocus).
    QAbstractItemView::currentChanged(current, previous);
    updateRow(previous);
    updateRow(current);
    announceFocus();
}

bool CardListView::event(QEvent *event)
{
    // The menu key opens the current card's context menu, at the card.
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard
        && currentIndex().isValid()) {
        const QRect card = visualRect(currentIndex()).intersected(viewport()->rect());
        if (!card.isEmpty()) {
            emit customContextMenuRequested(card.center());
            event->accept();
            return true;
        }
    }
    return StackedListView::event(event);
}

void CardListView::paintEvent(QPaintEvent *event)
{
    StackedListView::paintEvent(event);
    if (showsFocusRing()) {
        QPainter painter(viewport());
        paintFocusRing(painter);
    }
}

void CardListView::paintFocusRing(QPainter &painter) const
{
    if (!showsFocusRing())
        return;
    const QModelIndex current = currentIndex();
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(current));
    if (!delegate)
        return;
    const QRect item = visualRect(current);
    QRectF shape;
    qreal radius = 0;
    qreal gap = ringGap;
    if (const std::optional<int> kind = focusedButton()) {
        gap = buttonRingGap;
        for (const CardButton &button : delegate->cardButtons(item, current)) {
            if (button.kind == *kind) {
                shape = button.rect;
                radius = button.cornerRadius < 0 ? button.rect.height() / 2 : button.cornerRadius;
            }
        }
    } else {
        const CardFrame frame = delegate->cardFrame(item, current);
        shape = frame.rect;
        radius = frame.cornerRadius;
    }
    if (shape.isEmpty())
        return;
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    QColor glow = colour;
    glow.setAlphaF(0.3);
    const auto stroke = [&](qreal offset, const QColor &c, qreal width) {
        const QRectF ring = shape.adjusted(-offset, -offset, offset, offset);
        const qreal r = std::max<qreal>(0, radius + offset);
        painter.setPen(QPen(c, width));
        painter.drawRoundedRect(ring, r, r);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Outside the shape where the viewport leaves room on both sides. Else along its edge, with
    // a glow inside: a running card's border is drawn in the accent colour too, and the ring
    // must stand out from it.
    const qreal room = std::min(shape.left(), viewport()->width() - shape.right());
    if (room >= gap + ringWidth) {
        stroke(gap + ringWidth / 2, colour, ringWidth);
    } else {
        stroke(-ringWidth / 2, colour, ringWidth);
        stroke(-ringWidth - glowWidth / 2, glow, glowWidth);
    }
    painter.restore();
}
