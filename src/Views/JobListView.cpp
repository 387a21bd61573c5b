#include "Views/JobListView.h"

#include "Views/CardListDelegate.h"
#include "Views/JobListMotion.h"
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
    , m_motion(new JobListMotion(*this))
{
    setViewportMargins(sidePadding, 0, sidePadding, 0);
    verticalScrollBar()->setSingleStep(20);
    setAccessibleName(tr("Downloads list"));
}

int JobListView::footerHeight() const
{
    return footerTopPadding + SupportedSitesFooter::contentSize().height() + footerBottomPadding;
}

int JobListView::cardsHeight() const
{
    return model() && model()->rowCount() > 0 ? contentsSize().height() : 0;
}

QRect JobListView::footerRect() const
{
    const int contentsBottom = cardsHeight();
    return QRect(0, contentsBottom - verticalOffset() + footerTopPadding, viewport()->width(),
        SupportedSitesFooter::contentSize().height());
}

void JobListView::updateGeometries()
{
    // The base class shows or hides the bar from its own range, which leaves out the painted
    // footer, and the range set below puts it back: with cards and footer that just overflow,
    // each layout would hide the bar and the next show it, without end. So the bar's
    // visibility is decided here, from the contents with the footer. A bar once shown stays
    // while the contents at the narrower width overflow; they only grow when narrowed.
    const int contentsBottom = cardsHeight();
    const bool overflows = contentsBottom + footerHeight() > viewport()->height();
    const Qt::ScrollBarPolicy policy = overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (policy != verticalScrollBarPolicy())
        setVerticalScrollBarPolicy(policy);
    CardListView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, contentsBottom + footerHeight() - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

void JobListView::setModel(QAbstractItemModel *model)
{
    // The motion sees each change before the list view lays the rows out anew.
    m_motion->setModel(model);
    CardListView::setModel(model);
}

bool JobListView::cardAtRest(const QModelIndex &index) const
{
    const auto *delegate = qobject_cast<const CardListDelegate *>(itemDelegateForIndex(index));
    return !delegate
        || (m_motion->rests(delegate->cardId(index), visualRect(index))
            && CardListView::cardAtRest(index));
}

void JobListView::paintEvent(QPaintEvent *event)
{
    m_motion->settle();
    const bool moving = m_motion->isRunning();
    if (moving)
        m_motion->paint(event);
    else
        CardListView::paintEvent(event);
    m_motion->framePainted();
    const QRect footer = footerRect().translated(0, qRound(m_motion->footerOffset()));
    if (moving && showsFocusRing()) {
        QPainter painter(viewport());
        paintFocusRing(painter);
    }
    if (!footer.intersects(viewport()->rect()))
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    SupportedSitesFooter::paint(painter, footer, palette());
}

void JobListView::hideEvent(QHideEvent *event)
{
    m_motion->stop();
    CardListView::hideEvent(event);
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
