#include "Views/CardPainting.h"

#include "Views/Design.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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

qsizetype charactersFitting(qreal width, int lines)
{
    // A little beyond the width, so that whatever is cut off still shows as elided.
    constexpr qsizetype beyond = 16;
    const qreal perLine = std::clamp<qreal>(std::ceil(width), 0, qreal(longestShownText));
    return std::max(lines, 1) * (qsizetype(perLine) + beyond);
}

QString cappedText(const QString &text, qsizetype limit, Qt::TextElideMode mode)
{
    if (text.size() <= limit)
        return text;
    limit = std::max<qsizetype>(limit, 2);
    if (mode != Qt::ElideMiddle) {
        qsizetype end = limit;
        if (text.at(end - 1).isHighSurrogate())
            --end;
        return text.left(end);
    }
    qsizetype head = limit / 2;
    if (text.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = limit - limit / 2;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + text.right(tail);
}

QString readText(const QString &text, Qt::TextElideMode mode)
{
    if (text.size() <= longestReadText)
        return text;
    const qsizetype kept = longestReadText - 1;
    const QChar ellipsis(0x2026);
    if (mode != Qt::ElideMiddle)
        return cappedText(text, kept) + ellipsis;
    QString tail = text.right(kept - kept / 2);
    if (tail.front().isLowSurrogate())
        tail.remove(0, 1);
    return cappedText(text, kept / 2) + ellipsis + tail;
}

qreal textWidth(const QFont &font, const QString &text)
{
    constexpr qsizetype longest = 32;
    constexpr qsizetype kept = 4096;
    if (text.size() > longest)
        return QFontMetricsF(font).horizontalAdvance(text);
    static QHash<QFont, QHash<QString, qreal>> widths;
    QHash<QString, qreal> &ofFont = widths[font];
    auto found = ofFont.constFind(text);
    if (found != ofFont.cend())
        return *found;
    if (ofFont.size() >= kept)
        ofFont.clear();
    return *ofFont.insert(text, QFontMetricsF(font).horizontalAdvance(text));
}

QuickTextWidths::QuickTextWidths(const QFont &font)
    : m_font(font)
    , m_asciiKerning(size_t(asciiEnd) * asciiEnd, std::numeric_limits<float>::quiet_NaN())
{
    m_advances.fill(-1);
}

float QuickTextWidths::advance(char16_t c, size_t slot)
{
    float &advance = m_advances[slot];
    if (advance < 0)
        advance = float(QFontMetricsF(m_font).horizontalAdvance(QChar(c)));
    return advance;
}

// What a pair's shaped width differs from its two characters' advances by.
float QuickTextWidths::kerning(char16_t first, char16_t second)
{
    const auto shape = [this, first, second] {
        const QString pair = QString(QChar(first)) + QChar(second);
        const QFontMetricsF metrics(m_font);
        return float(metrics.horizontalAdvance(pair) - metrics.horizontalAdvance(QChar(first))
            - metrics.horizontalAdvance(QChar(second)));
    };
    if (first < asciiEnd && second < asciiEnd) {
        float &value = m_asciiKerning[size_t(first) * asciiEnd + second];
        if (std::isnan(value))
            value = shape();
        return value;
    }
    const quint32 key = (quint32(first) << 16) | second;
    auto found = m_otherKerning.constFind(key);
    if (found == m_otherKerning.cend())
        found = m_otherKerning.insert(key, shape());
    return *found;
}

std::optional<qreal> QuickTextWidths::estimatedWidth(const QString &text, qreal enough)
{
    qreal sum = 0;
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Combining marks join the letter before them, and control characters are no text of a
        // line: shaping decides.
        if (u < 0x20 || (u >= 0x0300 && u < 0x0370))
            return std::nullopt;
        size_t slot;
        if (u < simpleEnd)
            slot = u;
        else if (u >= punctuationStart && u < punctuationEnd)
            slot = simpleEnd + (u - punctuationStart);
        else
            return std::nullopt;
        sum += advance(u, slot);
        if (previous)
            sum += kerning(previous, u);
        previous = u;
        if (sum > enough)
            break;
    }
    return sum;
}

bool QuickTextWidths::fits(const QString &text, qreal width)
{
    // Pairs leave out only contextual shaping, which moves these scripts by far less.
    const qreal margin = 0.005 * width + 1.5;
    if (const std::optional<qreal> estimate = estimatedWidth(text, width + margin)) {
        if (*estimate <= width - margin)
            return true;
        if (*estimate >= width + margin)
            return false;
    }
    // What is cut off lies beyond the width anyway.
    const QString shaped = cappedText(text, charactersFitting(width));
    return shaped.size() == text.size()
        ? QFontMetricsF(m_font).horizontalAdvance(oneLine(shaped)) <= width
        : false;
}

namespace {

// A line of text as positioned glyphs, and where its baseline lies below the top of the line.
struct ShapedLine
{
    QList<QGlyphRun> runs;
    qreal ascent = 0;
    qreal advance = 0;
};

// Shaping a text is most of the cost of drawing it, and cards show the same texts frame after
// frame (a running card repaints its status line many times a second): short lines are shaped
// once and kept. The least recently drawn go first, one at a time: dropping them all at once
// would make the next frame shape every text in sight again.
const ShapedLine *shapedLine(const QFont &font, const QString &text, Qt::LayoutDirection direction)
{
    constexpr qsizetype longest = 200;
    constexpr qsizetype kept = 2048;
    if (text.size() > longest)
        return nullptr;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return nullptr;
    }
    static QHash<QFont, std::shared_ptr<QCache<QString, ShapedLine>>> lines[2];
    std::shared_ptr<QCache<QString, ShapedLine>> &cache
        = lines[direction == Qt::RightToLeft ? 1 : 0][font];
    if (!cache)
        cache = std::make_shared<QCache<QString, ShapedLine>>(kept);
    QCache<QString, ShapedLine> &ofFont = *cache;
    if (const ShapedLine *found = ofFont.object(text))
        return found;

    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return nullptr;
    auto *shaped = new ShapedLine { line.glyphRuns(), line.ascent(), line.horizontalAdvance() };
    ofFont.insert(text, shaped);
    return shaped;
}

void drawShaped(
    QPainter &painter, const ShapedLine *line, const QPointF &baseline, const QString &text)
{
    if (!line) {
        painter.drawText(baseline, text);
        return;
    }
    // The runs are placed on the line's own baseline, which fallback fonts may lower below the
    // font's ascent.
    const QPointF origin(baseline.x(), baseline.y() - line->ascent);
    for (const QGlyphRun &run : line->runs)
        painter.drawGlyphRun(origin, run);
}

} // namespace

qreal drawLineText(QPainter &painter, const QFont &font, const QColor &colour, qreal x, qreal top,
    qreal height, const QString &whole, qreal width, Qt::TextElideMode elide)
{
    const QFontMetricsF fm(font);
    const QString text = width >= 0 ? cappedText(whole, charactersFitting(width), elide) : whole;
    QString shown = text;
    const ShapedLine *line = shapedLine(font, text, painter.layoutDirection());
    qreal shownWidth = line ? line->advance : textWidth(font, text);
    if (width >= 0 && shownWidth > width) {
        shown = fm.elidedText(text, elide, width);
        line = shapedLine(font, shown, painter.layoutDirection());
        shownWidth = line ? line->advance : fm.horizontalAdvance(shown);
    }
    if (shown.isEmpty())
        return 0;
    painter.setFont(font);
    painter.setPen(colour);
    drawShaped(painter, line, QPointF(x, top + (height - fm.height()) / 2 + fm.ascent()), shown);
    return shownWidth;
}

void drawFittingLineText(QPainter &painter, const QFont &font, const QColor &colour, qreal x,
    qreal top, qreal height, const QString &text)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF fm(font);
    painter.setFont(font);
    painter.setPen(colour);
    drawShaped(painter, shapedLine(font, text, painter.layoutDirection()),
        QPointF(x, top + (height - fm.height()) / 2 + fm.ascent()), text);
}

void paintTitle(QPainter &painter, const QFont &font, const QColor &colour, const QRectF &rect,
    qreal lineHeight, const QString &whole, int lines)
{
    const QString text = cappedText(whole, charactersFitting(rect.width(), std::max(lines, 1)));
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
    // The first line is what the layout fitted.
    drawFittingLineText(
        painter, font, colour, rect.left(), rect.top(), lineHeight, firstText.trimmed());
    drawLineText(painter, font, colour, rect.left(), rect.top() + lineHeight, lineHeight, rest,
        rect.width());
}

qreal badgeWidth(const QFont &font, const QString &text, const QMarginsF &padding)
{
    return textWidth(font, text) + padding.left() + padding.right();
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
    // Scaled and cut once while the card stays in sight: a smooth scale through a clip path on
    // every frame costs more than the rest of the card.
    const QString key = QStringLiteral("filled-image:%1:%2").arg(image.cacheKey()).arg(radius);
    paintCached(painter, rect.topLeft(), rect.size(), key, [&](QPainter &p) {
        const QRectF target(QPointF(0, 0), rect.size());
        p.setClipPath(Design::continuousRoundedRect(target, radius), Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image, sourceRect);
    });
}

QRectF symbolBox(const QPointF &centre, qreal size)
{
    return QRectF(std::round(centre.x() - size / 2), std::round(centre.y() - size / 2), size, size);
}

qreal deviceRatio(const QPainter &painter)
{
    const QPaintDevice *device
        = painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

void paintCached(QPainter &painter, const QPointF &topLeft, const QSizeF &size, const QString &key,
    const std::function<void(QPainter &)> &draw)
{
    if (size.isEmpty())
        return;
    const qreal ratio = deviceRatio(painter);
    const QString fullKey = QStringLiteral("zelp-card-part:%1:%2x%3@%4")
                                .arg(key)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(fullKey, &pixmap)) {
        QImage image((size * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p);
        }
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(fullKey, pixmap);
    }
    // The raster engine hands a blend of more than about a hundred rows to its thread pool and
    // waits for it; for a drawing this size waking the pool costs more than the copy, and a busy
    // machine may keep the frame waiting. Bands of fewer rows stay on this thread.
    constexpr int bandRows = 64;
    const int rows = pixmap.height();
    for (int top = 0; top < rows; top += bandRows) {
        const QRectF source(0, top, pixmap.width(), std::min(bandRows, rows - top));
        painter.drawPixmap(
            QRectF(topLeft + QPointF(0, top / ratio), source.size() / ratio), pixmap, source);
    }
}

} // namespace CardPainting
