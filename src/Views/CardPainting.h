#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// Drawing steps that the painted cards share: lines of text, wrapped titles, capsule badges and
// thumbnails. Lengths are logical pixels.
namespace CardPainting {

// The text on one line: line breaks and tabs become blanks.
QString oneLine(QString text);

// Draws `text` left-aligned and vertically centred in a line box, elided to `width` (no limit
// when negative); returns the width drawn.
qreal drawLineText(QPainter &painter, const QFont &font, const QColor &colour, qreal x, qreal top,
    qreal height, const QString &text, qreal width = -1, Qt::TextElideMode elide = Qt::ElideRight);

// 1 when the whole text fits `width` in `font`, else 2: titles take at most two lines.
int titleLineCount(const QFont &font, const QString &text, qreal width);
// The text in at most `lines` lines of `lineHeight` from the top of `rect`, wrapped at word
// boundaries; the last line is elided at its end.
void paintTitle(QPainter &painter, const QFont &font, const QColor &colour, const QRectF &rect,
    qreal lineHeight, const QString &text, int lines);

// A capsule badge at `x`, vertically centred on `row`, of the text with `padding` around it;
// returns its width.
qreal badgeWidth(const QFont &font, const QString &text, const QMarginsF &padding);
qreal paintBadge(QPainter &painter, qreal x, const QRectF &row, const QString &text,
    const QFont &font, const QMarginsF &padding, const QColor &textColour, const QColor &fill);

// The image scaled to fill `rect` with its aspect ratio kept (its middle shows), clipped to a
// rounded rectangle of `radius` with continuous corners.
void paintFilledImage(QPainter &painter, const QRectF &rect, const QImage &image, qreal radius);

// A symbol box on whole logical pixels, so the tinted drawing lands on device pixels.
QRectF symbolBox(const QPointF &centre, qreal size);

} // namespace CardPainting
