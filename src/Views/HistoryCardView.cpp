#include "Views/HistoryCardView.h"

#include "ViewModels/DisplayFormat.h"
#include "Views/CardPainting.h"
#include "Views/Design.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using CardPainting::drawLineText;
using CardPainting::symbolBox;

constexpr qreal rowSpacing = DesignTokens::paddingLarge; // thumbnail to information column
constexpr qreal stackSpacing = DesignTokens::spacingSmall; // lines of the information column
constexpr qreal metadataSpacing = 6;
constexpr qreal actionSpacing = DesignTokens::spacingSmall;
constexpr qreal thumbnailRadius = DesignTokens::cornerRadius / 2;
constexpr qreal placeholderSymbolSize = 16;
constexpr QMarginsF badgePadding { 8, 3, 8, 3 };
constexpr qreal buttonPadding = 8;
constexpr qreal buttonSymbolSize = 12;
constexpr qreal buttonSymbolGap = 4;
constexpr qreal buttonRadius = HistoryCardView::buttonCornerRadius;
constexpr qreal shadowBlur = 4; // the shadow's radius
constexpr qreal shadowOffset = 2;
constexpr qreal shadowOpacity = 0.08;

struct Metrics
{
    QFont headline = Design::font(Design::TextStyle::headline);
    QFont caption = Design::font(Design::TextStyle::caption);
    QFont badge = Design::font(Design::TextStyle::caption, QFont::Medium);

    qreal headlineLine = QFontMetricsF(headline).lineSpacing();
    qreal captionHeight = QFontMetricsF(caption).height();
    qreal badgeHeight = QFontMetricsF(badge).height() + badgePadding.top() + badgePadding.bottom();
    qreal metadataHeight = std::max(captionHeight, badgeHeight);
};

const Metrics &metrics()
{
    static const Metrics m;
    return m;
}

// The text on one line, of no more than a card can show, copied only when it holds a line
// break or a tab or is cut.
QString oneLine(const QString &whole, Qt::TextElideMode mode = Qt::ElideRight)
{
    const QString text = CardPainting::cappedText(whole, CardPainting::longestShownText, mode);
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator;
    });
    return plain ? text : CardPainting::oneLine(text);
}

CardPainting::QuickTextWidths &headlineWidths()
{
    static CardPainting::QuickTextWidths widths(metrics().headline);
    return widths;
}

CardPainting::QuickTextWidths &captionWidths()
{
    static CardPainting::QuickTextWidths widths(metrics().caption);
    return widths;
}

qreal infoWidth(qreal cardWidth)
{
    return std::max<qreal>(cardWidth - 2 * HistoryCardView::padding
            - HistoryCardView::thumbnailSize.width() - rowSpacing,
        0);
}

struct CardLayout
{
    QRectF thumbnail;
    int headlineLines = 1;
    QRectF headline;
    QRectF urlLine; // null: none
    QRectF metadata;
    QRectF actions; // null: none
};

qreal infoHeight(const DownloadHistoryItem &item, int headlineLines)
{
    const Metrics &m = metrics();
    qreal height = headlineLines * m.headlineLine;
    if (HistoryCardView::showsURLLine(item))
        height += stackSpacing + m.captionHeight;
    height += stackSpacing + m.metadataHeight;
    if (item.outputPath)
        height += stackSpacing + HistoryCardView::buttonHeight;
    return height;
}

CardLayout layoutFor(const DownloadHistoryItem &item, const QRectF &cardRect)
{
    const Metrics &m = metrics();
    const qreal p = HistoryCardView::padding;
    const QRectF area = cardRect.adjusted(p, p, -p, -p);
    CardLayout l;
    l.thumbnail = QRectF(area.topLeft(), HistoryCardView::thumbnailSize);
    const qreal left = area.left() + HistoryCardView::thumbnailSize.width() + rowSpacing;
    const qreal width = infoWidth(cardRect.width());
    l.headlineLines = HistoryCardView::headlineLines(item, cardRect.width());
    qreal y = area.top();
    l.headline = QRectF(left, y, width, l.headlineLines * m.headlineLine);
    y = l.headline.bottom() + stackSpacing;
    if (HistoryCardView::showsURLLine(item)) {
        l.urlLine = QRectF(left, y, width, m.captionHeight);
        y = l.urlLine.bottom() + stackSpacing;
    }
    l.metadata = QRectF(left, y, width, m.metadataHeight);
    y = l.metadata.bottom() + stackSpacing;
    if (item.outputPath)
        l.actions = QRectF(left, y, width, HistoryCardView::buttonHeight);
    return l;
}

qreal buttonWidth(const QString &text)
{
    return buttonPadding + buttonSymbolSize + buttonSymbolGap
        + CardPainting::textWidth(metrics().caption, text) + buttonPadding;
}

// The card's shadow, blurred once per device-pixel ratio and drawn as eight slices around the
// card (the card covers the middle).
class ShadowSlices
{
public:
    static constexpr qreal extent = 3 * shadowBlur / 2; // three standard deviations
    static constexpr qreal corner = extent + HistoryCardView::cornerRadius;
    static constexpr qreal side = 2 * corner + 1;

    const QImage &image(qreal ratio)
    {
        const int key = qRound(ratio * 100);
        auto found = m_images.constFind(key);
        if (found == m_images.cend())
            found = m_images.insert(key, make(ratio));
        return *found;
    }

private:
    static QImage make(qreal ratio)
    {
        const int pixels = int(std::ceil(side * ratio));
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            p.fillPath(Design::continuousRoundedRect(
                           QRectF(extent, extent, side - 2 * extent, side - 2 * extent),
                           HistoryCardView::cornerRadius),
                Design::withOpacity(Qt::black, shadowOpacity));
        }
        blur(image, shadowBlur / 2 * ratio);
        image.setDevicePixelRatio(ratio);
        return image;
    }

    // A Gaussian blur of the alpha channel (the image is black), one direction at a time.
    static void blur(QImage &image, qreal sigma)
    {
        const int radius = int(std::ceil(3 * sigma));
        std::vector<double> kernel(size_t(2 * radius + 1));
        double total = 0;
        for (int i = -radius; i <= radius; ++i)
            total += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        for (double &k : kernel)
            k /= total;
        const int w = image.width();
        const int h = image.height();
        std::vector<double> alpha(size_t(w * h));
        for (int y = 0; y < h; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x)
                alpha[size_t(y * w + x)] = qAlpha(line[x]);
        }
        std::vector<double> pass(alpha.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += kernel[size_t(i + radius)]
                        * alpha[size_t(y * w + std::clamp(x + i, 0, w - 1))];
                pass[size_t(y * w + x)] = sum;
            }
        }
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += kernel[size_t(i + radius)]
                        * pass[size_t(std::clamp(y + i, 0, h - 1) * w + x)];
                line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(sum)), 0, 255));
            }
        }
    }

    QHash<int, QImage> m_images;
};

void paintShadow(QPainter &painter, const QRectF &cardRect)
{
    static ShadowSlices slices;
    const qreal ratio = CardPainting::deviceRatio(painter);
    const QImage &image = slices.image(ratio);
    const qreal c = ShadowSlices::corner;
    const qreal e = ShadowSlices::extent;
    const QRectF target = cardRect.adjusted(-e, -e, e, e).translated(0, shadowOffset);
    if (target.width() < 2 * c || target.height() < 2 * c)
        return;
    const qreal s = ShadowSlices::side;
    // Source slices in the image's logical pixels.
    const qreal xs[] = { 0, c, s - c, s };
    const qreal ys[] = { 0, c, s - c, s };
    const qreal xt[] = { target.left(), target.left() + c, target.right() - c, target.right() };
    const qreal yt[] = { target.top(), target.top() + c, target.bottom() - c, target.bottom() };
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            const QRectF to(QPointF(xt[column], yt[row]), QPointF(xt[column + 1], yt[row + 1]));
            const QRectF from(QPointF(xs[column] * ratio, ys[row] * ratio),
                QPointF(xs[column + 1] * ratio, ys[row + 1] * ratio));
            painter.drawImage(to, image, from);
        }
    }
    painter.restore();
}

// The card's shadow, fill and outline. They look the same on every card of a size, and are
// copied from a drawing made once: drawn for every card on every scroll step they would cost more
// than the rest of the card.
void paintBackground(QPainter &painter, const QRectF &cardRect, const QPalette &palette)
{
    const QColor fill = Design::controlBackground(palette);
    const QColor outline = Design::primary(palette, 0.06);
    const qreal e = ShadowSlices::extent;
    const QSizeF size = cardRect.size() + QSizeF(2 * e, 2 * e + shadowOffset);
    const QString key = QStringLiteral("history-card:%1:%2").arg(fill.rgba()).arg(outline.rgba());
    CardPainting::paintCached(
        painter, cardRect.topLeft() - QPointF(e, e), size, key, [&](QPainter &p) {
            const QRectF card(QPointF(e, e), cardRect.size());
            paintShadow(p, card);
            const QPainterPath shape
                = Design::continuousRoundedRect(card, HistoryCardView::cornerRadius);
            p.fillPath(shape, fill);
            p.setPen(QPen(outline, 0.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
        });
}

void paintThumbnail(QPainter &painter, const QRectF &frame, const QPalette &palette,
    const HistoryCardPaintOptions &options)
{
    if (options.thumbnailPhase == ThumbnailLoader::Phase::success && !options.thumbnail.isNull()) {
        CardPainting::paintFilledImage(painter, frame, options.thumbnail, thumbnailRadius);
        return;
    }
    const QSizeF size = HistoryCardView::placeholderSize;
    const QRectF placeholder(
        QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2),
        size);
    painter.fillPath(Design::continuousRoundedRect(placeholder, thumbnailRadius),
        Design::systemGray(palette, 0.2));
    Design::paintSymbol(painter, QStringLiteral("play.fill"),
        symbolBox(frame.center(), placeholderSymbolSize), Design::systemGray(palette, 0.6));
}

void paintMetadata(
    QPainter &painter, const QRectF &row, const QPalette &palette, const HistoryCardContent &c)
{
    const Metrics &m = metrics();
    painter.save();
    painter.setClipRect(row, Qt::IntersectClip);
    qreal x = row.left();
    x += CardPainting::paintBadge(painter, x, row, c.quality, m.badge, badgePadding,
        Design::legible(Design::systemBlue(palette), palette, Design::textContrast,
            Design::systemBlue(palette, 0.12)),
        Design::systemBlue(palette, 0.12));
    x += metadataSpacing;
    x += CardPainting::paintBadge(painter, x, row, c.format, m.badge, badgePadding,
        Design::secondaryText(palette, 1, Design::secondary(palette, 0.15)),
        Design::secondary(palette, 0.15));
    const QString dot = QStringLiteral("·");
    const auto fact = [&](const QString &text) {
        x += metadataSpacing;
        x += drawLineText(painter, m.caption, Design::secondaryText(palette, 0.5), x, row.top(),
            row.height(), dot);
        x += metadataSpacing;
        x += drawLineText(painter, m.caption, Design::secondaryText(palette), x, row.top(),
            row.height(), text, std::max<qreal>(row.right() - x, 0));
    };
    if (!c.size.isEmpty())
        fact(c.size);
    fact(c.date);
    painter.restore();
}

void paintButton(QPainter &painter, const QPalette &palette, const HistoryCardButton &b,
    bool hovered, bool pressed)
{
    const bool dark = Design::isDark(palette);
    const qreal base = dark ? 0.10 : 0.04;
    const QColor fill = Design::primary(palette, base + (pressed ? 0.10 : hovered ? 0.05 : 0));
    const QColor outline = Design::primary(palette, dark ? 0.14 : 0.18);
    const QString key = QStringLiteral("history-button:%1:%2").arg(fill.rgba()).arg(outline.rgba());
    CardPainting::paintCached(painter, b.rect.topLeft(), b.rect.size(), key, [&](QPainter &p) {
        const QRectF box(QPointF(0, 0), b.rect.size());
        p.fillPath(Design::continuousRoundedRect(box, buttonRadius), fill);
        p.setPen(QPen(outline, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Design::continuousRoundedRect(
            box.adjusted(0.25, 0.25, -0.25, -0.25), buttonRadius - 0.25));
    });

    const Metrics &m = metrics();
    const QColor colour = Design::primary(palette, 0.85);
    qreal x = b.rect.left() + buttonPadding;
    Design::paintSymbol(painter, b.symbol,
        symbolBox(QPointF(x + buttonSymbolSize / 2, b.rect.center().y()), buttonSymbolSize),
        colour);
    x += buttonSymbolSize + buttonSymbolGap;
    drawLineText(painter, m.caption, colour, x, b.rect.top(), b.rect.height(), b.text);
}

} // namespace

QString HistoryCardView::shortQuality(const QString &quality)
{
    const qsizetype cut = quality.indexOf(QStringLiteral(" ("));
    return cut < 0 ? quality : quality.left(cut);
}

QString HistoryCardView::formatText(const DownloadHistoryItem &item)
{
    return item.format.value_or(QStringLiteral("MP4"));
}

QString HistoryCardView::headline(const DownloadHistoryItem &item)
{
    return oneLine(item.title.isEmpty() ? item.url : item.title);
}

bool HistoryCardView::showsURLLine(const DownloadHistoryItem &item)
{
    return !item.title.isEmpty() && item.title != QLatin1String("Unknown Title");
}

QString HistoryCardView::sizeText(std::optional<qint64> bytes)
{
    if (!bytes)
        return {};
    return DisplayFormat::byteCount(
        *bytes, DisplayFormat::ByteCountStyle::file, DisplayFormat::ByteCountUnits::all);
}

QString HistoryCardView::dateText(const DownloadHistoryItem &item, const QDateTime &now)
{
    return DisplayFormat::relativeDateText(item.completedAt.value_or(item.createdAt), now);
}

HistoryCardContent HistoryCardView::content(
    const DownloadHistoryItem &item, std::optional<qint64> fileSize, const QDateTime &now)
{
    HistoryCardContent c;
    c.headline = headline(item);
    if (showsURLLine(item))
        c.urlLine = oneLine(item.url, Qt::ElideMiddle);
    c.quality = oneLine(shortQuality(item.quality));
    c.format = oneLine(formatText(item));
    c.showsActions = item.outputPath.has_value();
    if (c.showsActions)
        c.size = sizeText(fileSize);
    c.date = dateText(item, now);
    c.accessibilityDescription = CardPainting::readText(c.headline) + QStringLiteral(", ")
        + CardPainting::readText(c.quality) + QStringLiteral(", ") + c.date;
    return c;
}

int HistoryCardView::headlineLines(const DownloadHistoryItem &item, qreal cardWidth)
{
    // The headline as stored: a line break counts as the blank it is drawn as.
    const QString &text = item.title.isEmpty() ? item.url : item.title;
    return text.isEmpty() || headlineWidths().fits(text, infoWidth(cardWidth)) ? 1 : 2;
}

int HistoryCardView::height(const DownloadHistoryItem &item, int width)
{
    const qreal info = infoHeight(item, headlineLines(item, width));
    return int(std::ceil(2 * padding + std::max(thumbnailSize.height(), info)));
}

QRectF HistoryCardView::thumbnailRect(const QRectF &cardRect)
{
    return QRectF(cardRect.topLeft() + QPointF(padding, padding), thumbnailSize);
}

QList<HistoryCardButton> HistoryCardView::buttons(
    const DownloadHistoryItem &item, const QRectF &cardRect)
{
    if (!item.outputPath)
        return {};
    const QRectF row = layoutFor(item, cardRect).actions;
    HistoryCardButton play { HistoryButtonKind::play, {}, QStringLiteral("play.circle.fill"),
        tr("Play"), tr("Play video"), tr("Opens the video file with the default player") };
    HistoryCardButton reveal { HistoryButtonKind::reveal, {}, QStringLiteral("folder"),
        tr("Reveal"), tr("Reveal in File Manager"),
        tr("Opens the file manager and selects the downloaded file") };
    // Whole pixels, so the buttons' drawings land on device pixels.
    const qreal revealWidth = std::ceil(buttonWidth(reveal.text));
    const qreal playWidth = std::ceil(buttonWidth(play.text));
    reveal.rect = QRectF(row.right() - revealWidth, row.top(), revealWidth, row.height());
    play.rect = QRectF(
        reveal.rect.left() - actionSpacing - playWidth, row.top(), playWidth, row.height());
    return { play, reveal };
}

std::optional<HistoryCardButton> HistoryCardView::buttonAt(
    const DownloadHistoryItem &item, const QRectF &cardRect, const QPointF &position)
{
    for (const HistoryCardButton &b : buttons(item, cardRect)) {
        if (b.rect.contains(position))
            return b;
    }
    return std::nullopt;
}

void HistoryCardView::paint(QPainter &painter, const QRectF &cardRect, const QPalette &palette,
    const DownloadHistoryItem &item, const HistoryCardContent &c,
    const HistoryCardPaintOptions &options)
{
    const Metrics &m = metrics();
    const CardLayout l = layoutFor(item, cardRect);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    paintBackground(painter, cardRect, palette);

    paintThumbnail(painter, l.thumbnail, palette, options);

    // A line known to fit is drawn without measuring it again.
    if (l.headlineLines == 1)
        CardPainting::drawFittingLineText(painter, m.headline, Design::primary(palette),
            l.headline.left(), l.headline.top(), m.headlineLine, c.headline);
    else
        CardPainting::paintTitle(painter, m.headline, Design::primary(palette), l.headline,
            m.headlineLine, c.headline, l.headlineLines);
    if (!l.urlLine.isNull() && !c.urlLine.isEmpty()) {
        const QColor colour = Design::secondaryText(palette, 0.7);
        if (captionWidths().fits(c.urlLine, l.urlLine.width()))
            CardPainting::drawFittingLineText(painter, m.caption, colour, l.urlLine.left(),
                l.urlLine.top(), l.urlLine.height(), c.urlLine);
        else
            drawLineText(painter, m.caption, colour, l.urlLine.left(), l.urlLine.top(),
                l.urlLine.height(), c.urlLine, l.urlLine.width(), Qt::ElideMiddle);
    }
    paintMetadata(painter, l.metadata, palette, c);

    if (c.showsActions) {
        for (const HistoryCardButton &b : buttons(item, cardRect))
            paintButton(painter, palette, b, options.hoveredButton == b.kind,
                options.pressedButton == b.kind);
    }
    painter.restore();
}
