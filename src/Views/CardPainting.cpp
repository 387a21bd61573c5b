#include "Views/CardPainting.h"

#include "Views/Design.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace CardPainting {

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

qreal drawLineText(QPainter &painter, const QFont &font, const QColor &colour, qreal x, qreal top,
    qreal height, const QString &text, qreal width, Qt::TextElideMode elide)
{
    const QFontMetricsF fm(font);
    QString shown = text;
    if (width >= 0 && fm.horizontalAdvance(text) > width)
        shown = fm.elidedText(text, elide, width);
    if (shown.isEmpty())
        return 0;
    painter.setFont(font);
    painter.setPen(colour);
    const qreal baseline = top + (height - fm.height()) / 2 + fm.ascent();
    painter.drawText(QPointF(x, baseline), shown);
    return fm.horizontalAdvance(shown);
}

int titleLineCount(const QFont &font, const QString &text, qreal width)
{
    if (text.isEmpty())
        return 1;
    return QFontMetricsF(font).horizontalAdvance(text) <= width ? 1 : 2;
}

void paintTitle(QPainter &painter, const QFont &font, const QColor &colour, const QRectF &rect,
    qreal lineHeight, const QString &text, int lines)
{
    if (lines <= 1) {
        drawLineText(
            painter, font, colour, rect.left(), rect.top(), lineHeight, text, rect.width());
        return;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(rect.width());
    layout.endLayout();
    const QString firstText = text.left(first.textStart() + first.textLength());
    const QString rest = text.mid(firstText.size()).trimmed();
    drawLineText(painter, font, colour, rect.left(), rect.top(), lineHeight, firstText.trimmed(),
        rect.width());
    drawLineText(painter, font, colour, rect.left(), rect.top() + lineHeight, lineHeight, rest,
        rect.width());
}

qreal badgeWidth(const QFont &font, const QString &text, const QMarginsF &padding)
{
    return QFontMetricsF(font).horizontalAdvance(text) + padding.left() + padding.right();
}

qreal paintBadge(QPainter &painter, qreal x, const QRectF &row, const QString &text,
    const QFont &font, const QMarginsF &padding, const QColor &textColour, const QColor &fill)
{
    const qreal width = badgeWidth(font, text, padding);
    const qreal height = QFontMetricsF(font).height() + padding.top() + padding.bottom();
    const QRectF rect(x, row.center().y() - height / 2, width, height);
    painter.fillPath(Design::capsule(rect), fill);
    drawLineText(painter, font, textColour, x + padding.left(), rect.top() + padding.top(),
        height - padding.top() - padding.bottom(), text);
    return width;
}

void paintFilledImage(QPainter &painter, const QRectF &rect, const QImage &image, qreal radius)
{
    if (image.isNull() || rect.isEmpty())
        return;
    const qreal scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF source(rect.width() / scale, rect.height() / scale);
    const QRectF sourceRect(
        QPointF((image.width() - source.width()) / 2, (image.height() - source.height()) / 2),
        source);
    painter.save();
    painter.setClipPath(Design::continuousRoundedRect(rect, radius), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image, sourceRect);
    painter.restore();
}

QRectF symbolBox(const QPointF &centre, qreal size)
{
    return QRectF(std::round(centre.x() - size / 2), std::round(centre.y() - size / 2), size, size);
}

} // namespace CardPainting
