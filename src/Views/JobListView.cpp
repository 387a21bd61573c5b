#include "Views/JobListView.h"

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
    : CardListView(parent)
{
    setViewportMargins(sidePadding, 0, sidePadding, 0);
    verticalScrollBar()->setSingleStep(20);
    setAccessibleName(tr("Downloads list"));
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

void JobListView::updateGeometries()
{
    CardListView::updateGeometries();
    // Room for the footer below the last card.
    QScrollBar *bar = verticalScrollBar();
    const int contentsHeight = contentsSize().height() + footerHeight();
    bar->setRange(0, std::max(0, contentsHeight - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

void JobListView::paintEvent(QPaintEvent *event)
{
    CardListView::paintEvent(event);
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
    return CardListView::viewportEvent(event);
}
