#include "Views/JobListView.h"

#include "Views/JobListAccessibility.h"
#include "Views/SupportedSitesFooter.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace {
constexpr int footerTopPadding = 24;
constexpr int footerBottomPadding = 8;
constexpr int sidePadding = 4;
} // namespace

JobListView::JobListView(QWidget *parent)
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
    setViewportMargins(sidePadding, 0, sidePadding, 0);
    verticalScrollBar()->setSingleStep(20);
    setAccessibleName(tr("Downloads list"));
    JobListAccessibility::install();

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &JobListView::visibleRowsChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &JobListView::visibleRowsChanged);
}

int JobListView::footerHeight() const
{
    return footerTopPadding + SupportedSitesFooter::contentSize().height() + footerBottomPadding;
}

QRect JobListView::footerRect() const
{
    const int contentsBottom = model() && model()->rowCount() > 0 ? contentsSize().height() : 0;
    return QRect(0, contentsBottom - verticalOffset() + footerTopPadding, viewport()->width(),
        SupportedSitesFooter::contentSize().height());
}

std::pair<int, int> JobListView::visibleRows() const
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

void JobListView::updateGeometries()
{
    QListView::updateGeometries();
    // Room for the footer below the last card.
    QScrollBar *bar = verticalScrollBar();
    const int contentsHeight = contentsSize().height() + footerHeight();
    bar->setRange(0, std::max(0, contentsHeight - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

void JobListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    const QRect footer = footerRect();
    if (!footer.intersects(viewport()->rect()))
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    SupportedSitesFooter::paint(painter, footer, palette());
}

bool JobListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto site = SupportedSitesFooter::siteAt(footerRect(), help->pos())) {
            QToolTip::showText(help->globalPos(), *site, viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}
