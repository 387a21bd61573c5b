#include "Views/SupportedSitesFooter.h"

#include "Views/Design.h"
#include "Views/SiteBadges.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr qreal badgeWidth = 42;
constexpr qreal badgeHeight = 30;
constexpr qreal badgeSpacing = 24;
constexpr qreal rowSpacing = 16;
constexpr qreal moreSitesTopPadding = 8;
constexpr int badgesPerRow = 5;

QString moreSitesText()
{
    return QCoreApplication::translate("DownloadListView", "+ more sites");
}

QFont moreSitesFont()
{
    return Design::font(Design::TextStyle::caption2);
}

qreal rowWidth()
{
    return badgesPerRow * badgeWidth + (badgesPerRow - 1) * badgeSpacing;
}

// Top-left corner of each badge's box, in footer order, for a footer whose top centre is `top`.
QList<QPointF> badgeOrigins(const QPointF &top)
{
    QList<QPointF> origins;
    const qreal left = top.x() - rowWidth() / 2;
    for (int i = 0; i < allSiteBadges().size(); ++i) {
        const int row = i / badgesPerRow;
        const int column = i % badgesPerRow;
        origins << QPointF(left + column * (badgeWidth + badgeSpacing),
            top.y() + row * (badgeHeight + rowSpacing));
    }
    return origins;
}

qreal rowsHeight()
{
    const int rows = int((allSiteBadges().size() + badgesPerRow - 1) / badgesPerRow);
    return rows * badgeHeight + (rows - 1) * rowSpacing;
}

} // namespace

SupportedSitesFooter::SupportedSitesFooter(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover, false);
}

QSize SupportedSitesFooter::contentSize()
{
    const QFontMetricsF metrics(moreSitesFont());
    const qreal height = rowsHeight() + rowSpacing + moreSitesTopPadding + metrics.height();
    return QSizeF(rowWidth() + 2, height + 2).toSize();
}

QSize SupportedSitesFooter::sizeHint() const
{
    return contentSize();
}

void SupportedSitesFooter::paint(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    // One point of room above and below: the round badges stand out of their boxes by that much.
    const QPointF top(rect.center().x(), rect.top() + 1);
    const QList<SiteBadge> badges = allSiteBadges();
    const QList<QPointF> origins = badgeOrigins(top);
    for (int i = 0; i < badges.size(); ++i)
        paintSiteBadge(painter, badges.at(i), origins.at(i));

    painter.save();
    painter.setFont(moreSitesFont());
    painter.setPen(Design::secondaryText(palette, 0.4));
    const qreal textTop = top.y() + rowsHeight() + rowSpacing + moreSitesTopPadding;
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QRectF(rect.left(), textTop, rect.width(), metrics.height()),
        Qt::AlignHCenter | Qt::AlignTop, moreSitesText());
    painter.restore();
}

std::optional<QString> SupportedSitesFooter::siteAt(const QRectF &rect, const QPointF &point)
{
    const QPointF top(rect.center().x(), rect.top() + 1);
    const QList<SiteBadge> badges = allSiteBadges();
    const QList<QPointF> origins = badgeOrigins(top);
    for (int i = 0; i < badges.size(); ++i) {
        if (QRectF(origins.at(i), QSizeF(badgeWidth, badgeHeight)).contains(point))
            return siteBadgeName(badges.at(i));
    }
    return std::nullopt;
}

void SupportedSitesFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, rect(), palette());
}

bool SupportedSitesFooter::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto site = siteAt(rect(), help->pos()))
            QToolTip::showText(help->globalPos(), *site, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
