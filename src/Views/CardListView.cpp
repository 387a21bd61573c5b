#include "Views/CardListView.h"

#include "Views/CardListAccessibility.h"
#include "Views/CardListDelegate.h"
#include "Views/SlimScrollBarStyle.h"

#include <QAccessible>
#include <QScrollBar>

CardListView::CardListView(QWidget *parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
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
            // Assistive technologies hear of the change through the base class, which repaints
            // the whole row.
            if (QAccessible::isActive())
                QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
            else
                viewport()->update(delegate->changedRegion(item, topLeft, roles));
            return;
        }
    }
    m_layoutDue = true;
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void CardListView::doItemsLayout()
{
    m_layoutDue = false;
    QListView::doItemsLayout();
}

void CardListView::reset()
{
    m_layoutDue = true;
    QListView::reset();
}

void CardListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_layoutDue = true;
    QListView::rowsInserted(parent, start, end);
}

void CardListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_layoutDue = true;
    QListView::rowsAboutToBeRemoved(parent, start, end);
}
