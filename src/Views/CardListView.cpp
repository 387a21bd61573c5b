#include "Views/CardListView.h"

#include "Views/CardListAccessibility.h"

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
