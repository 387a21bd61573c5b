#include "Views/StackedListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

StackedListView::StackedListView(QWidget *parent)
    : QListView(parent)
{
    connect(
        verticalScrollBar(), &QScrollBar::valueChanged, this, &StackedListView::visibleRowsChanged);
    connect(
        verticalScrollBar(), &QScrollBar::rangeChanged, this, &StackedListView::visibleRowsChanged);
}

void StackedListView::setStackedLayout(bool stacked)
{
    if (m_stacked == stacked)
        return;
    m_stacked = stacked;
    m_heights.clear();
    m_ends.clear();
    scheduleDelayedItemsLayout();
}

void StackedListView::setModel(QAbstractItemModel *model)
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
        model, &QAbstractItemModel::rowsRemoved, this, &StackedListView::stackedRowsRemoved);
    m_modelConnections << connect(
        model, &QAbstractItemModel::layoutChanged, this, &StackedListView::stackedLayoutChanged);
    m_modelConnections << connect(
        model, &QAbstractItemModel::rowsMoved, this, &StackedListView::stackedLayoutChanged);
}

bool StackedListView::stackedValid() const
{
    return m_stacked && model() && m_heights.size() == model()->rowCount(rootIndex());
}

void StackedListView::ensureStacked() const
{
    if (m_stacked && model() && !stackedValid())
        const_cast<StackedListView *>(this)->executeDelayedItemsLayout();
}

QStyleOptionViewItem StackedListView::measuringOption() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), 0);
    return option;
}

int StackedListView::measure(int row, const QStyleOptionViewItem &option)
{
    ++m_measurements;
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
    return delegate ? std::max(0, delegate->sizeHint(option, index).height()) : 0;
}

void StackedListView::sumFrom(int row)
{
    m_ends.resize(m_heights.size());
    int end = row > 0 ? m_ends.at(row - 1) : 0;
    for (int r = row; r < m_heights.size(); ++r) {
        end += m_heights.at(r);
        m_ends[r] = end;
    }
}

void StackedListView::remeasure(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_heights.size()) - 1);
    if (first > last)
        return;
    const QStyleOptionViewItem option = measuringOption();
    bool moved = false;
    for (int row = first; row <= last; ++row) {
        const int height = measure(row, option);
        moved = moved || height != m_heights.at(row);
        m_heights[row] = height;
    }
    if (moved)
        sumFrom(first);
}

void StackedListView::updateFrom(int row)
{
    row = std::clamp(row, 0, std::max(0, int(m_ends.size()) - 1));
    const int top = (row > 0 ? m_ends.value(row - 1) : 0) - verticalOffset();
    if (top < viewport()->height())
        viewport()->update(QRect(0, std::max(0, top), viewport()->width(), viewport()->height()));
}

int StackedListView::stackedRowAt(int y) const
{
    if (y < 0)
        return -1;
    const auto found = std::upper_bound(m_ends.cbegin(), m_ends.cend(), y);
    return found == m_ends.cend() ? -1 : int(found - m_ends.cbegin());
}

void StackedListView::stackedRowsRemoved(const QModelIndex &parent, int start, int end)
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

void StackedListView::stackedLayoutChanged()
{
    if (!m_stacked)
        return;
    m_heights.clear();
    scheduleDelayedItemsLayout();
}

std::pair<int, int> StackedListView::visibleRows() const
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

void StackedListView::insertStackedRows(int start, int end)
{
    // The new rows are measured; those before and after them only when they are their
    // neighbours, the others keep their places or move down together.
    m_heights.insert(start, end - start + 1, 0);
    const QStyleOptionViewItem option = measuringOption();
    for (int row = start; row <= end; ++row)
        m_heights[row] = measure(row, option);
    sumFrom(start);
    remeasure(start - 1, start - 1);
    remeasure(end + 1, end + 1);
    QAbstractItemView::rowsInserted(rootIndex(), start, end);
    updateGeometries();
    // Only what lies from the card before the new ones down changes.
    updateFrom(start - 1);
}

QRect StackedListView::stackedRect(const QModelIndex &index) const
{
    ensureStacked();
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn()
        || index.row() >= m_ends.size())
        return {};
    const int row = index.row();
    return QRect(0, m_ends.at(row) - m_heights.at(row), viewport()->width(), m_heights.at(row));
}

QRect StackedListView::visualRect(const QModelIndex &index) const
{
    if (!m_stacked)
        return QListView::visualRect(index);
    const QRect rect = stackedRect(index);
    return rect.isValid() ? rect.translated(-horizontalOffset(), -verticalOffset()) : QRect();
}

QModelIndex StackedListView::indexAt(const QPoint &point) const
{
    if (!m_stacked)
        return QListView::indexAt(point);
    if (!model() || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    ensureStacked();
    const int row = stackedRowAt(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
}

void StackedListView::scrollTo(const QModelIndex &index, ScrollHint hint)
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

void StackedListView::updateGeometries()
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

void StackedListView::resizeEvent(QResizeEvent *event)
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

void StackedListView::paintStacked(QPaintEvent *event)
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

QModelIndex StackedListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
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

void StackedListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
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

QRegion StackedListView::visualRegionForSelection(const QItemSelection &selection) const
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

void StackedListView::doItemsLayout()
{
    m_layoutDue = false;
    if (!m_stacked) {
        QListView::doItemsLayout();
        return;
    }
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    m_heights.resize(rows);
    const QStyleOptionViewItem option = measuringOption();
    for (int row = 0; row < rows; ++row)
        m_heights[row] = measure(row, option);
    sumFrom(0);
    // What the list view's own layout would do next, without that layout.
    QAbstractItemView::doItemsLayout();
}

void StackedListView::dataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (stackedValid() && topLeft.isValid() && topLeft.parent() == rootIndex()) {
        remeasure(topLeft.row(), bottomRight.row());
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        updateGeometries();
        updateFrom(topLeft.row());
        return;
    }
    m_layoutDue = true;
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void StackedListView::reset()
{
    m_layoutDue = true;
    m_heights.clear();
    m_ends.clear();
    QListView::reset();
}

void StackedListView::rowsInserted(const QModelIndex &parent, int start, int end)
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
}

void StackedListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (!m_stacked) {
        m_layoutDue = true;
        QListView::rowsAboutToBeRemoved(parent, start, end);
        return;
    }
    // The heights go once the rows have (stackedRowsRemoved).
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void StackedListView::paintEvent(QPaintEvent *event)
{
    if (m_stacked)
        paintStacked(event);
    else
        QListView::paintEvent(event);
}
