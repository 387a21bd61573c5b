#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

// Drawing steps that the painted cards share: lines of text, wrapped titles, capsule badges and
// thumbnails. Lengths are logical pixels.
namespace CardPainting {

// The text on one line: line breaks and tabs become blanks.
QString oneLine(QString text);

// Shaping and eliding cost in the length of the whole text, and a card's title may be a pasted
// megabyte: a card works with no more of a text than it could ever show.
//
// The most characters a card keeps of one text: more than two lines of any window can show.
inline constexpr qsizetype longestShownText = 8192;
// How many characters of a text a line `width` wide can show at most, counting no visible
// character narrower than one pixel.
qsizetype charactersFitting(qreal width, int lines = 1);
// `text` cut to at most `limit` characters, never inside a surrogate pair: its start for
// Qt::ElideRight, its start and its end (half each) for Qt::ElideMiddle. Short texts are shared,
// not copied.
QString cappedText(const QString &text, qsizetype limit, Qt::TextElideMode mode = Qt::ElideRight);

// What assistive technologies read of a card's text: as much as its two title lines show in a
// wide window, then an ellipsis where the card cuts it (a title at its end, a link in its middle).
inline constexpr qsizetype longestReadText = 160;
QString readText(const QString &text, Qt::TextElideMode mode = Qt::ElideRight);

// Draws `text` left-aligned and vertically centred in a line box, elided to `width` (no limit
// when negative); returns the width drawn.
qreal drawLineText(QPainter &painter, const QFont &font, const QColor &colour, qreal x, qreal top,
    qreal height, const QString &text, qreal width = -1, Qt::TextElideMode elide = Qt::ElideRight);

// Draws `text` like drawLineText without a limit, for a line already known to fit: a long text
// is not measured first (shaping it costs more than drawing it).
void drawFittingLineText(QPainter &painter, const QFont &font, const QColor &colour, qreal x,
    qreal top, qreal height, const QString &text);

// The width of a text in a font. Short texts repeat from card to card (badges, separators,
// dates, sizes, button labels): their widths are kept.
qreal textWidth(const QFont &font, const QString &text);

// Widths of texts in one font, in a hurry. Shaping a text costs microseconds, and a long list has
// every card measured at once, so a width is first worked out from the advances of its characters
// and the kerning of each pair of neighbours, each shaped once and kept; for the simple scripts
// (Latin, Greek, Cyrillic, common punctuation) that comes within a fraction of a pixel of the
// shaped width. Only a text whose estimate lies close to the limit, or that holds other
// characters, is shaped.
class QuickTextWidths
{
public:
    explicit QuickTextWidths(const QFont &font);

    // Whether the whole text fits `width`.
    bool fits(const QString &text, qreal width);

private:
    static constexpr char16_t simpleEnd = 0x0530; // Latin to Cyrillic
    static constexpr char16_t punctuationStart = 0x2000;
    static constexpr char16_t punctuationEnd = 0x2070;
    static constexpr char16_t asciiEnd = 0x80;

    // Stops adding once past `enough`.
    std::optional<qreal> estimatedWidth(const QString &text, qreal enough);
    float advance(char16_t c, size_t slot);
    float kerning(char16_t first, char16_t second);

    QFont m_font;
    std::array<float, simpleEnd + (punctuationEnd - punctuationStart)> m_advances;
    std::vector<float> m_asciiKerning; // asciiEnd × asciiEnd, NaN until shaped
    QHash<quint32, float> m_otherKerning;
};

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

// The ratio of the device the painter's pixels land on (see Design::paintSymbol).
qreal deviceRatio(const QPainter &painter);

// Draws what `draw` paints into a `size` box (logical pixels, from the origin) at `topLeft`,
// from a cache of such drawings at the painter's pixel ratio under `key`: parts that many cards
// share and that cost more to paint than to copy (shadows, outlines). The key must say
// everything the drawing depends on but the size and the ratio.
void paintCached(QPainter &painter, const QPointF &topLeft, const QSizeF &size, const QString &key,
    const std::function<void(QPainter &)> &draw);

} // namespace CardPainting
