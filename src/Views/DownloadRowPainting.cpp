#include "Views/DownloadRowView.h"

#include "ViewModels/DisplayFormat.h"
#include "Views/CardPainting.h"
#include "Views/Design.h"
#include "Views/DesignTokens.h"
#include "Views/DownloadRowGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

using CardPainting::drawLineText;
using CardPainting::symbolBox;
using namespace DownloadRowGeometry;

qreal advance(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

void fillDot(QPainter &painter, qreal x, const QRectF &line, const QColor &colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(x, line.center().y() - dotSize / 2, dotSize, dotSize));
}

} // namespace

void DownloadRowView::paintSpinner(
    QPainter &painter, const QPointF &centre, qreal size, qreal phase, const QColor &colour)
{
    // Spokes that fade behind the leading one; the lead steps from spoke to spoke.
    constexpr int spokes = spinnerSteps;
    const int lead = int(std::floor(phase * spokes)) % spokes;
    const qreal outer = size / 2;
    const qreal inner = size * 0.22;
    QPen pen(colour, std::max<qreal>(size * 0.11, 1.2), Qt::SolidLine, Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    for (int i = 0; i < spokes; ++i) {
        const int behind = (lead - i + spokes) % spokes;
        QColor c = colour;
        c.setAlphaF(colour.alphaF() * (1.0 - 0.8 * behind / (spokes - 1)));
        pen.setColor(c);
        painter.setPen(pen);
        const qreal angle = qDegreesToRadians(-90.0 + 360.0 * i / spokes);
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(dir * (inner + pen.widthF() / 2), dir * (outer - pen.widthF() / 2));
    }
    painter.restore();
}

namespace {

void paintThumbnail(QPainter &painter, const QRectF &rect, const QPalette &palette,
    const DownloadJobViewModel &job, const DownloadRowState &state, const RowThumbnail &thumbnail)
{
    const bool hasImage = job.thumbnailURL && thumbnail.phase == ThumbnailLoader::Phase::success
        && !thumbnail.image.isNull();
    if (hasImage) {
        CardPainting::paintFilledImage(painter, rect, thumbnail.image, thumbnailRadius);
    } else {
        const QColor fill = Design::systemGray(palette, 0.2);
        CardPainting::paintCached(painter, rect.topLeft(), rect.size(),
            QStringLiteral("job-placeholder:%1").arg(fill.rgba()), [&](QPainter &p) {
                p.fillPath(Design::continuousRoundedRect(
                               QRectF(QPointF(0, 0), rect.size()), thumbnailRadius),
                    fill);
            });
        const bool loading = job.thumbnailURL
            && (thumbnail.phase == ThumbnailLoader::Phase::loading
                || thumbnail.phase == ThumbnailLoader::Phase::empty);
        // The spinner takes the play symbol's place: drawn over it, the two would tangle.
        if (loading)
            DownloadRowView::paintSpinner(painter, rect.center(), smallSpinnerSize,
                state.spinnerPhase, Design::secondary(palette));
        else
            Design::paintSymbol(painter, QStringLiteral("play.fill"),
                symbolBox(rect.center(), placeholderSymbolSize), Design::systemGray(palette, 0.5));
    }

    if (job.duration) {
        const QString text = DisplayFormat::durationText(*job.duration);
        const Metrics &m = metrics();
        const QFontMetricsF fm(m.duration);
        const QSizeF badge(fm.horizontalAdvance(text) + 8, fm.height() + 4);
        const QRectF badgeRect(
            QPointF(rect.right() - 4 - badge.width(), rect.bottom() - 4 - badge.height()), badge);
        painter.fillPath(
            Design::continuousRoundedRect(badgeRect, 3), Design::withOpacity(Qt::black, 0.75));
        drawLineText(painter, m.duration, Qt::white, badgeRect.left() + 4, badgeRect.top(),
            badgeRect.height(), text);
    }
}

void paintFacts(
    QPainter &painter, const QRectF &row, const QPalette &palette, const DownloadRowContent &c)
{
    const Metrics &m = metrics();
    const QString dot = QStringLiteral("·");
    const qreal dotWidth = advance(m.caption, dot);
    const qreal qualityWidth = CardPainting::badgeWidth(m.badge, c.quality, badgePadding);
    const qreal formatWidth = CardPainting::badgeWidth(m.badge, c.format, badgePadding);
    qreal fixed = qualityWidth + factsSpacing + formatWidth;
    if (!c.size.isEmpty())
        fixed += factsSpacing + dotWidth + factsSpacing + advance(m.caption, c.size);

    painter.save();
    painter.setClipRect(row, Qt::IntersectClip);
    qreal x = row.left();
    const QColor separator = Design::secondaryText(palette, 0.5);
    if (!c.channel.isEmpty()) {
        const qreal room = row.width() - fixed - 2 * factsSpacing - dotWidth;
        x += drawLineText(painter, m.caption, Design::secondaryText(palette), x, row.top(),
            row.height(), c.channel, std::max<qreal>(room, 0));
        x += factsSpacing;
        x += drawLineText(painter, m.caption, separator, x, row.top(), row.height(), dot);
        x += factsSpacing;
    }
    x += CardPainting::paintBadge(painter, x, row, c.quality, m.badge, badgePadding,
        Design::legible(Design::systemBlue(palette), palette, Design::textContrast,
            Design::systemBlue(palette, 0.15)),
        Design::systemBlue(palette, 0.15));
    x += factsSpacing;
    x += CardPainting::paintBadge(painter, x, row, c.format, m.badge, badgePadding,
        Design::secondaryText(palette, 1, Design::secondary(palette, 0.15)),
        Design::secondary(palette, 0.15));
    if (!c.size.isEmpty()) {
        x += factsSpacing;
        x += drawLineText(painter, m.caption, separator, x, row.top(), row.height(), dot);
        x += factsSpacing;
        drawLineText(painter, m.caption, Design::secondaryText(palette), x, row.top(), row.height(),
            c.size, row.right() - x);
    }
    painter.restore();
}

void paintButtons(QPainter &painter, const QPalette &palette, const DownloadJobViewModel &job,
    const QRectF &cardRect, const RowPaintOptions &options)
{
    for (const RowButton &b : DownloadRowView::buttons(job, cardRect)) {
        const bool hovered = options.hoveredButton == b.kind;
        const bool pressed = options.pressedButton == b.kind;
        const bool play = b.kind == RowButtonKind::play;
        QColor fill;
        if (play) {
            // The white symbol stands on the accent, darkened where the accent is light.
            fill = Design::accentFill(palette);
            if (pressed)
                fill = fill.darker(120);
            else if (hovered)
                fill = Design::darkenedForWhite(fill.lighter(112), Design::minimumLabelContrast);
        } else {
            fill = Design::primary(palette, pressed ? 0.2 : hovered ? 0.14 : 0.08);
        }
        CardPainting::paintCached(painter, b.rect.topLeft(), b.rect.size(),
            QStringLiteral("job-button:%1").arg(fill.rgba()), [&](QPainter &p) {
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawEllipse(QRectF(QPointF(0, 0), b.rect.size()));
            });
        const QColor symbolColour = play ? QColor(Qt::white)
            : hovered || pressed
            ? Design::primary(palette, 0.85)
            : Design::legible(Design::secondary(palette), palette, Design::graphicContrast, fill);
        Design::paintSymbol(
            painter, b.symbol, symbolBox(b.rect.center(), b.symbolSize), symbolColour);
    }
}

void paintStatus(QPainter &painter, const QRectF &line, const QPalette &palette,
    const DownloadRowContent &c, const DownloadRowState &state)
{
    const Metrics &m = metrics();
    qreal x = line.left();
    switch (c.status) {
    case DownloadRowContent::Status::indeterminate: {
        DownloadRowView::paintSpinner(painter, QPointF(x + miniSpinnerSize / 2, line.center().y()),
            miniSpinnerSize, state.spinnerPhase, Design::secondary(palette));
        x += miniSpinnerSize + 6;
        const qreal room = line.right() - x;
        if (!c.fadingStatusText.isEmpty()) {
            painter.save();
            painter.setOpacity(painter.opacity() * (1 - c.statusTextOpacity));
            drawLineText(painter, m.caption, Design::secondaryText(palette), x, line.top(),
                line.height(), c.fadingStatusText, room);
            painter.restore();
        }
        painter.save();
        painter.setOpacity(painter.opacity() * c.statusTextOpacity);
        drawLineText(painter, m.caption, Design::secondaryText(palette), x, line.top(),
            line.height(), c.statusText, room);
        painter.restore();
        break;
    }
    case DownloadRowContent::Status::determinate: {
        const QColor green = Design::legible(Design::systemGreen(palette), palette);
        fillDot(painter, x, line, green);
        x += dotSize;
        const QString separator = QStringLiteral("  |  ");
        const QColor separatorColour = Design::secondaryText(palette, 0.5);
        struct Segment
        {
            QString text;
            QColor colour;
            QFont font;
        };
        const Segment segments[] = {
            { c.statusText, green, m.caption },
            { separator, separatorColour, m.caption },
            { c.percent, Design::secondaryText(palette), m.captionDigits },
            { separator, separatorColour, m.caption },
            { c.speed, Design::primary(palette), m.captionDigits },
            { separator, separatorColour, m.caption },
            { c.eta, Design::primary(palette), m.captionDigits },
            { separator, separatorColour, m.caption },
            { c.transferred, Design::secondaryText(palette), m.captionDigits },
        };
        for (const Segment &s : segments) {
            const qreal room = line.right() - x;
            if (room <= 0)
                break;
            x += drawLineText(
                painter, s.font, s.colour, x, line.top(), line.height(), s.text, room);
        }
        break;
    }
    case DownloadRowContent::Status::completed: {
        const QRectF box
            = symbolBox(QPointF(x + checkmarkSize / 2, line.center().y()), checkmarkSize);
        painter.save();
        painter.translate(box.center());
        painter.scale(state.checkmarkScale, state.checkmarkScale);
        painter.translate(-box.center());
        const QColor green = Design::legible(Design::systemGreen(palette), palette);
        Design::paintSymbol(painter, QStringLiteral("checkmark.circle.fill"), box, green);
        painter.restore();
        x += checkmarkSize + 6;
        drawLineText(painter, m.caption, green, x, line.top(), line.height(), c.statusText,
            line.right() - x);
        break;
    }
    case DownloadRowContent::Status::failed:
        fillDot(painter, x, line,
            Design::legible(Design::systemOrange(palette), palette, Design::graphicContrast));
        x += dotSize + 8;
        drawLineText(painter, m.caption, Design::secondaryText(palette), x, line.top(),
            line.height(), c.statusText, line.right() - x);
        break;
    case DownloadRowContent::Status::queued:
    case DownloadRowContent::Status::cancelled: {
        const QColor colour = Design::legible(c.status == DownloadRowContent::Status::queued
                ? Design::systemOrange(palette)
                : Design::systemGray(palette),
            palette);
        fillDot(painter, x, line, colour);
        x += dotSize + 8;
        drawLineText(painter, m.caption, colour, x, line.top(), line.height(), c.statusText,
            line.right() - x);
        break;
    }
    }
}

void paintProgress(QPainter &painter, const QRectF &track, const QPalette &palette,
    const DownloadJobViewModel &job, const DownloadRowState &state)
{
    const QPainterPath trackShape = Design::continuousRoundedRect(track, barRadius);
    painter.fillPath(trackShape, Design::systemGray(palette, 0.15));
    if (job.isPreparing()) {
        const QRectF highlight = DownloadRowView::shimmerRect(track, state.shimmerPhase);
        painter.save();
        painter.setClipPath(trackShape, Qt::IntersectClip);
        painter.fillPath(Design::continuousRoundedRect(highlight, barRadius),
            DesignTokens::accentGradient(highlight, palette));
        painter.restore();
        return;
    }
    const double fraction = std::isnan(state.displayedFraction) ? job.status.progress().percentage
                                                                : state.displayedFraction;
    const QRectF bar(track.topLeft(),
        QSizeF(DownloadRowView::barWidth(track.width(), fraction), track.height()));
    painter.fillPath(
        Design::continuousRoundedRect(bar, barRadius), DesignTokens::accentGradient(bar, palette));
}

} // namespace

void DownloadRowView::paint(QPainter &painter, const QRectF &cardRect, const QPalette &palette,
    const DownloadJobViewModel &job, const DownloadRowState &state, const RowPaintOptions &options)
{
    const Metrics &m = metrics();
    const QRectF area = contentRect(cardRect);
    const qreal header = headerHeight(job, cardRect.width());
    const QRectF headerRow(area.left(), area.top(), area.width(), header);
    qreal y = area.top() + header + stackSpacing;
    std::optional<QRectF> track;
    if (job.status.isActive()) {
        track = QRectF(area.left(), y, area.width(), barHeight);
        y += barHeight + stackSpacing;
    }
    const QRectF status(area.left(), y, area.width(), m.statusHeight);

    const auto exposed = [&](const QRectF &part) {
        return options.exposedRect.isNull() || options.exposedRect.intersects(part);
    };
    // A frame of an animation asks for the progress area or the status line alone: the texts
    // of the card are only worked out for the parts that are painted.
    const bool headerExposed = exposed(headerRow);
    const bool statusExposed = exposed(status);
    std::optional<DownloadRowContent> c;
    if (headerExposed || statusExposed)
        c = content(job, state);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The outline only, kept inside the card so neighbouring rows never repaint over it. It
    // and its corners lie within the corner radius of the card's edges. Cards of a list share
    // a few sizes, and a shape this tall costs far more to fill than to copy.
    const QRectF clearOfBorder
        = cardRect.adjusted(cornerRadius, cornerRadius, -cornerRadius, -cornerRadius);
    if (options.exposedRect.isNull() || !clearOfBorder.contains(options.exposedRect)) {
        const qreal lineWidth = borderWidth(job);
        const QColor colour = borderColor(job, palette);
        const QString key
            = QStringLiteral("job-card-border:%1:%2").arg(colour.rgba()).arg(lineWidth);
        CardPainting::paintCached(
            painter, cardRect.topLeft(), cardRect.size(), key, [&](QPainter &p) {
                QPen border(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                border.setMiterLimit(10);
                p.setPen(border);
                p.setBrush(Qt::NoBrush);
                const qreal inset = lineWidth / 2;
                p.drawPath(Design::continuousRoundedRect(
                    QRectF(QPointF(0, 0), cardRect.size()).adjusted(inset, inset, -inset, -inset),
                    cornerRadius - inset));
            });
    }

    // Header: thumbnail, information column, actions.
    if (headerExposed) {
        paintThumbnail(painter, thumbnailRect(cardRect), palette, job, state, options.thumbnail);

        const qreal infoLeft = area.left() + thumbnailSize.width() + headerSpacing;
        const qreal infoW = infoWidth(job, cardRect.width());
        const int lines = titleLines(c->title, infoW);
        qreal line = area.top();
        CardPainting::paintTitle(painter, m.title, Design::primary(palette),
            QRectF(infoLeft, line, infoW, lines * m.titleLine), m.titleLine, c->title, lines);
        line += lines * m.titleLine + infoSpacing;
        if (!c->link.isEmpty()) {
            drawLineText(painter, m.caption, Design::secondaryText(palette, 0.7), infoLeft, line,
                m.captionHeight, c->link, infoW, Qt::ElideMiddle);
            line += m.captionHeight + infoSpacing;
        }
        paintFacts(painter, QRectF(infoLeft, line, infoW, m.factsHeight), palette, *c);

        paintButtons(painter, palette, job, cardRect, options);
    }

    if (track && exposed(*track))
        paintProgress(painter, *track, palette, job, state);
    if (statusExposed)
        paintStatus(painter, status, palette, *c, state);

    painter.restore();
}
