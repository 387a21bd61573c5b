#include "Views/CardListView.h"

#include "Views/CardListAccessibility.h"
#include "Views/CardListDelegate.h"
#include "Views/SlimScrollBarStyle.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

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
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Like the other controls of the window, it takes the focus from the keyboard only, so that a
    // click on a card's button leaves the focus where the user was typing.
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

    connect(
        verticalScrollBar(), &QScrollBar::valueChanged, this, &CardListView::visibleRowsChanged);
    connect(
        verticalScrollBar(), &QScrollBar::rangeChanged, this, &CardListView::visibleRowsChanged);
}

CardListView::~CardListView()
{
    CardListAccessibility::viewDestroyed(this);
}

void CardListView::setStackedLayout(bool stacked)
{
    if (m_stacked == stacked)
        return;
    m_stacked = stacked;
    m_heights.clear();
    m_ends.clear();
    scheduleDelayedItemsLayout();
}

void CardListView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_heights.clear();
    m_ends.clear();
    QListView::setModel(model);
    if (!model)
        return;
    m_modelConnections << connect(
        model, &QAbstractItemModel::rowsRemoved, this, &CardListView::stackedRowsRemoved);
    m_modelConnections << connect(
        model, &QAbstractItemModel::layoutChanged, this, &CardListView::stackedLayoutChanged);
    m_modelConnections << connect(
        model, &QAbstractItemModel::rowsMoved, this, &CardListView::stackedLayoutChanged);
}

bool CardListView::stackedValid() const
{
    return m_stacked && model() && m_heights.size() == model()->rowCount(rootIndex());
}

void CardListView::ensureStacked() const
{
    if (m_stacked && model() && !stackedValid())
        const_cast<CardListView *>(this)->executeDelayedItemsLayout();
}

int CardListView::measure(int row)
{
    ++m_measurements;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), 0);
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
    return delegate ? std::max(0, delegate->sizeHint(option, index).height()) : 0;
}

void CardListView::sumFrom(int row)
{
    m_ends.resize(m_heights.size());
    int end = row > 0 ? m_ends.at(row - 1) : 0;
    for (int r = row; r < m_heights.size(); ++r) {
        end += m_heights.at(r);
        m_ends[r] = end;
    }
}

void CardListView::remeasure(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_heights.size()) - 1);
    if (first > last)
        return;
    bool moved = false;
    for (int row = first; row <= last; ++row) {
        const int height = measure(row);
        moved = moved || height != m_heights.at(row);
        m_heights[row] = height;
    }
    if (moved)
        sumFrom(first);
}

void CardListView::updateFrom(int row)
{
    row = std::clamp(row, 0, std::max(0, int(m_ends.size()) - 1));
    const int top = (row > 0 ? m_ends.value(row - 1) : 0) - verticalOffset();
    if (top < viewport()->height())
        viewport()->update(QRect(0, std::max(0, top), viewport()->width(), viewport()->height()));
}

int CardListView::stackedRowAt(int y) const
{
    if (y < 0)
        return -1;
    const auto found = std::upper_bound(m_ends.cbegin(), m_ends.cend(), y);
    return found == m_ends.cend() ? -1 : int(found - m_ends.cbegin());
}

void CardListView::stackedRowsRemoved(const QModelIndex &parent, int start, int end)
{
    if (!m_stacked || parent != rootIndex())
        return;
    if (m_heights.size() < end + 1
        || m_heights.size() - (end - start + 1) != model()->rowCount(parent)) {
        m_heights.clear();
        scheduleDelayedItemsLayout();
        return;
    }
    m_heights.remove(start, end - start + 1);
    sumFrom(start);
    // The rows that now meet where the removed ones were may be measured differently (the
    // first and the last rows of a list often are).
    remeasure(start - 1, start);
    updateGeometries();
    updateFrom(start - 1);
}

void CardListView::stackedLayoutChanged()
{
    if (!m_stacked)
        return;
    m_heights.clear();
    scheduleDelayedItemsLayout();
}

std::pair<int, int> CardListView::visibleRows() const
{
    if (!model() || model()->rowCount() == 0)
        return { 0, -1 };
    const int x = viewport()->width() / 2;
    const QModelIndex top = indexAt(QPoint(x, 0));
    if (!top.isValid())
        return { 0, -1 };
    const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
    return { top.row(), bottom.isValid() ? bottom.row() : model()->rowCount() - 1 };
}

void CardListView::dataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(topLeft));
    if (!m_layoutDue && delegate && topLeft == bottomRight && topLeft.isValid()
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
    if (stackedValid() && topLeft.isValid() && topLeft.parent() == rootIndex()) {
        remeasure(topLeft.row(), bottomRight.row());
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        updateGeometries();
        updateFrom(topLeft.row());
        CardListAccessibility::rowsChanged(this, topLeft.row(), bottomRight.row());
        return;
    }
    m_layoutDue = true;
    QListView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex())
        CardListAccessibility::rowsChanged(this, topLeft.row(), bottomRight.row());
}

void CardListView::doItemsLayout()
{
    m_layoutDue = false;
    if (!m_stacked) {
        QListView::doItemsLayout();
        return;
    }
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    m_heights.resize(rows);
    for (int row = 0; row < rows; ++row)
        m_heights[row] = measure(row);
    sumFrom(0);
    // What the list view's own layout would do next, without that layout.
    QAbstractItemView::doItemsLayout();
}

void CardListView::reset()
{
    m_layoutDue = true;
    m_focusedButton.reset();
    CardListAccessibility::modelReset(this);
    m_heights.clear();
    m_ends.clear();
    QListView::reset();
}

void CardListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (!m_stacked || parent != rootIndex() || (m_heights.isEmpty() && start > 0)
        || m_heights.size() + (end - start + 1) != model()->rowCount(parent)) {
        m_layoutDue = true;
        if (m_stacked)
            m_heights.clear();
        QListView::rowsInserted(parent, start, end);
    } else {
        insertStackedRows(start, end);
    }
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
    if (!m_stacked) {
        m_layoutDue = true;
        QListView::rowsAboutToBeRemoved(parent, start, end);
        return;
    }
    // The heights go once the rows have (stackedRowsRemoved).
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void CardListView::insertStackedRows(int start, int end)
{
    // The new rows are measured; those before and after them only when they are their
    // neighbours, the others keep their places or move down together.
    m_heights.insert(start, end - start + 1, 0);
    for (int row = start; row <= end; ++row)
        m_heights[row] = measure(row);
    sumFrom(start);
    remeasure(start - 1, start - 1);
    remeasure(end + 1, end + 1);
    QAbstractItemView::rowsInserted(rootIndex(), start, end);
    updateGeometries();
    // Only what lies from the card before the new ones down changes.
    updateFrom(start - 1);
}

QRect CardListView::stackedRect(const QModelIndex &index) const
{
    ensureStacked();
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn()
        || index.row() >= m_ends.size())
        return {};
    const int row = index.row();
    return QRect(0, m_ends.at(row) - m_heights.at(row), viewport()->width(), m_heights.at(row));
}

QRect CardListView::visualRect(const QModelIndex &index) const
{
    if (!m_stacked)
        return QListView::visualRect(index);
    const QRect rect = stackedRect(index);
    return rect.isValid() ? rect.translated(-horizontalOffset(), -verticalOffset()) : QRect();
}

QModelIndex CardListView::indexAt(const QPoint &point) const
{
    if (!m_stacked)
        return QListView::indexAt(point);
    if (!model() || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    ensureStacked();
    const int row = stackedRowAt(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
}

void CardListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!m_stacked) {
        QListView::scrollTo(index, hint);
        return;
    }
    const QRect rect = stackedRect(index);
    if (!rect.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    int value = bar->value();
    switch (hint) {
    case PositionAtTop:
        value = rect.top();
        break;
    case PositionAtBottom:
        value = rect.bottom() + 1 - height;
        break;
    case PositionAtCenter:
        value = rect.center().y() - height / 2;
        break;
    case EnsureVisible:
        if (rect.top() < value)
            value = rect.top();
        else if (rect.bottom() + 1 > value + height)
            value = std::min(rect.top(), rect.bottom() + 1 - height);
        break;
    }
    bar->setValue(value);
}

void CardListView::updateGeometries()
{
    if (!m_stacked) {
        QListView::updateGeometries();
        return;
    }
    QAbstractItemView::updateGeometries();
    horizontalScrollBar()->setRange(0, 0);
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, stackedHeight() - viewport()->height()));
}

void CardListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // A card's height follows its width (a title wraps to more lines), but the list view lays
    // out again only when its height changes. Once per turn, and not while a layout's own
    // scroll bar changes the width.
    if (!m_stacked || m_widthLayoutPosted || state() != NoState || m_heights.isEmpty()
        || event->size().width() == event->oldSize().width())
        return;
    m_widthLayoutPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_widthLayoutPosted = false;
            setState(ExpandingState);
            doItemsLayout();
            setState(NoState);
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void CardListView::paintStacked(QPaintEvent *event)
{
    ensureStacked();
    QAbstractItemDelegate *delegate = itemDelegate();
    if (!model() || !delegate || m_ends.isEmpty())
        return;
    const QRect area = event->rect();
    const int first = stackedRowAt(std::max(0, area.top() + verticalOffset()));
    if (first < 0)
        return;
    int last = stackedRowAt(area.bottom() + verticalOffset());
    if (last < 0)
        last = int(m_ends.size()) - 1;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        option.index = index;
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focused && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

QModelIndex CardListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (!m_stacked)
        return QListView::moveCursor(action, modifiers);
    ensureStacked();
    const int rows = int(m_ends.size());
    if (!model() || rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        target = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = rows - 1;
        break;
    case MovePageUp:
    case MovePageDown: {
        const int from = row < 0 ? 0 : m_ends.at(row) - m_heights.at(row);
        const int step = viewport()->height();
        const int y = action == MovePageUp ? from - step : from + step;
        target = y <= 0 ? 0 : y >= stackedHeight() ? rows - 1 : stackedRowAt(y);
        break;
    }
    case MoveLeft:
    case MoveRight:
        break;
    }
    target = std::clamp(target, 0, rows - 1);
    return model()->index(target, modelColumn(), rootIndex());
}

void CardListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!m_stacked) {
        QListView::setSelection(rect, command);
        return;
    }
    if (!selectionModel() || m_ends.isEmpty())
        return;
    const QRect area = rect.normalized();
    int first = stackedRowAt(std::max(0, area.top() + verticalOffset()));
    int last = stackedRowAt(area.bottom() + verticalOffset());
    if (first < 0) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    if (last < 0)
        last = int(m_ends.size()) - 1;
    selectionModel()->select(QItemSelection(model()->index(first, modelColumn(), rootIndex()),
                                 model()->index(last, modelColumn(), rootIndex())),
        command);
}

QRegion CardListView::visualRegionForSelection(const QItemSelection &selection) const
{
    if (!m_stacked)
        return QListView::visualRegionForSelection(selection);
    QRegion region;
    const QRect viewportRect = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex())
            continue;
        const QRect top = visualRect(model()->index(range.top(), modelColumn(), rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), modelColumn(), rootIndex()));
        region += top.united(bottom).intersected(viewportRect);
    }
    return region;
}

// --- Keyboard ---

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
    return QListView::focusNextPrevChild(next);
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
    QListView::keyPressEvent(event);
}

void CardListView::mousePressEvent(QMouseEvent *event)
{
    if (m_keyboardInUse || m_focusedButton) {
        m_keyboardInUse = false;
        m_focusedButton.reset();
        updateCurrentRow();
    }
    QListView::mousePressEvent(event);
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
    QListView::focusInEvent(event);
    m_focusArriving = false;
    // The list itself is announced as having the focus once this event is handled; the card
    // follows.
    QMetaObject::invokeMethod(
        this, [this] { announceFocus(); }, Qt::QueuedConnection);
}

void CardListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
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
    return QListView::event(event);
}

void CardListView::paintEvent(QPaintEvent *event)
{
    if (m_stacked)
        paintStacked(event);
    else
        QListView::paintEvent(event);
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
