#include "Views/PlaylistHeaderView.h"

#include "Views/Design.h"
#include "Views/DesignTokens.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal spacing = 8;
constexpr qreal spacerMinimum = 8;

QFont captionFont()
{
    return Design::font(Design::TextStyle::caption);
}

QFont titleFont()
{
    return Design::font(Design::TextStyle::caption, QFont::DemiBold);
}

qreal symbolSize()
{
    return Design::pixelSize(Design::TextStyle::caption) + 2;
}

qreal lineHeight()
{
    static const qreal height = std::max(QFontMetricsF(captionFont()).height(), symbolSize());
    return height;
}

qreal drawText(QPainter &painter, const QFont &font, const QColor &colour, qreal x,
    const QRectF &line, const QString &text, qreal width = -1)
{
    const QFontMetricsF fm(font);
    QString shown = text;
    if (width >= 0 && fm.horizontalAdvance(text) > width)
        shown = fm.elidedText(text, Qt::ElideRight, width);
    if (shown.isEmpty())
        return 0;
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(
        QPointF(x, line.top() + (line.height() - fm.height()) / 2 + fm.ascent()), shown);
    return fm.horizontalAdvance(shown);
}

} // namespace

PlaylistHeaderView::Content PlaylistHeaderView::content(const PlaylistJobGroup &group)
{
    Content c;
    c.title = group.title;
    c.title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    c.countText = tr("— %1 videos").arg(group.totalCount);
    if (group.completedCount + group.failedCount == group.totalCount) {
        c.doneText = tr("%1 done").arg(QString::number(group.completedCount)
            + QStringLiteral(" of ") + QString::number(group.totalCount));
    }
    return c;
}

int PlaylistHeaderView::height()
{
    return int(std::ceil(2 * verticalPadding + lineHeight()));
}

void PlaylistHeaderView::paint(
    QPainter &painter, const QRectF &rect, const QPalette &palette, const PlaylistJobGroup &group)
{
    const Content c = content(group);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Design::continuousRoundedRect(rect, DesignTokens::cornerRadius),
        Design::primary(palette, 0.04));

    const QRectF line(rect.left() + horizontalPadding, rect.top() + verticalPadding,
        rect.width() - 2 * horizontalPadding, rect.height() - 2 * verticalPadding);
    const QFont caption = captionFont();
    const QFont title = titleFont();
    const QFontMetricsF fm(caption);
    const qreal countWidth = fm.horizontalAdvance(c.countText);
    const qreal doneWidth = c.doneText.isEmpty() ? 0 : fm.horizontalAdvance(c.doneText);
    const qreal size = symbolSize();

    qreal room = line.width() - size - spacing - spacing - countWidth - spacing - spacerMinimum;
    if (!c.doneText.isEmpty())
        room -= spacing + doneWidth;

    painter.save();
    painter.setClipRect(line, Qt::IntersectClip);
    qreal x = line.left();
    Design::paintSymbol(painter, QStringLiteral("list.bullet"),
        QRectF(x, std::round(line.center().y() - size / 2), size, size),
        Design::secondaryText(palette, 1, Design::primary(palette, 0.04)));
    x += size + spacing;
    const qreal titleWidth = drawText(
        painter, title, Design::primary(palette), x, line, c.title, std::max<qreal>(room, 0));
    if (titleWidth > 0)
        x += titleWidth + spacing;
    drawText(painter, caption, Design::secondaryText(palette, 1, Design::primary(palette, 0.04)), x,
        line, c.countText);
    if (!c.doneText.isEmpty())
        drawText(painter, caption,
            Design::legible(Design::systemGreen(palette), palette, Design::textContrast,
                Design::primary(palette, 0.04)),
            line.right() - doneWidth, line, c.doneText);
    painter.restore();
    painter.restore();
}
