#include "Views/DownloadRowView.h"

#include "ViewModels/DisplayFormat.h"
#include "Views/CardPainting.h"
#include "Views/Design.h"
#include "Views/DesignTokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

using CardPainting::drawLineText;
using CardPainting::oneLine;
using CardPainting::symbolBox;

constexpr qreal stackSpacing = 8;
constexpr qreal headerSpacing = 12;
constexpr qreal spacerMinimum = 8;
constexpr qreal infoSpacing = 4;
constexpr qreal factsSpacing = 6;
constexpr qreal buttonSpacing = 6;
constexpr qreal thumbnailRadius = 6;
constexpr qreal barHeight = 4;
constexpr qreal barRadius = 3;
constexpr qreal dotSize = 6;
constexpr qreal miniSpinnerSize = 10;
constexpr qreal smallSpinnerSize = 16;
constexpr qreal checkmarkSize = 12;
constexpr qreal placeholderSymbolSize = 20;
constexpr QMarginsF badgePadding { 6, 2, 6, 2 };

struct Metrics
{
    QFont title = Design::font(13, QFont::DemiBold);
    QFont caption = Design::font(Design::TextStyle::caption);
    QFont captionDigits = Design::monospacedDigits(caption);
    QFont badge = Design::font(10, QFont::DemiBold);
    QFont duration = Design::font(10, QFont::Medium);

    qreal titleLine = QFontMetricsF(title).lineSpacing();
    qreal captionHeight = QFontMetricsF(caption).height();
    qreal badgeHeight = QFontMetricsF(badge).height() + 4;
    qreal factsHeight = std::max(captionHeight, badgeHeight);
    qreal statusHeight = std::max({ captionHeight, checkmarkSize, miniSpinnerSize });
};

const Metrics &metrics()
{
    static const Metrics m;
    return m;
}

qreal actionsWidth(const DownloadJobViewModel &job)
{
    switch (job.status.kind()) {
    case DownloadStatus::Kind::completed:
        return 3 * DownloadRowView::buttonSize + 2 * buttonSpacing;
    case DownloadStatus::Kind::cancelled:
        return 0;
    default:
        return DownloadRowView::buttonSize;
    }
}

// Width of the title, link and facts column for a card of `cardWidth`: what is left beside the
// thumbnail, the actions and the flexible space between them.
qreal infoWidth(const DownloadJobViewModel &job, qreal cardWidth)
{
    const qreal actions = actionsWidth(job);
    const qreal content = cardWidth - 2 * DownloadRowView::padding;
    qreal width = content - DownloadRowView::thumbnailSize.width() - headerSpacing - headerSpacing
        - spacerMinimum;
    if (actions > 0)
        width -= headerSpacing + actions;
    return std::max<qreal>(width, 0);
}

QString titleText(const DownloadJobViewModel &job)
{
    return oneLine(job.title.isEmpty() ? job.url : job.title);
}

qreal infoHeight(const DownloadJobViewModel &job, int titleLines)
{
    const Metrics &m = metrics();
    qreal height = titleLines * m.titleLine;
    if (!job.title.isEmpty())
        height += infoSpacing + m.captionHeight;
    return height + infoSpacing + m.factsHeight;
}

qreal headerHeight(const DownloadJobViewModel &job, qreal cardWidth)
{
    const qreal floor
        = std::max(DownloadRowView::thumbnailSize.height(), DownloadRowView::buttonSize);
    // Only measure the title when a second line would make the header taller.
    if (infoHeight(job, 2) <= floor)
        return floor;
    const int lines
        = CardPainting::titleLineCount(metrics().title, titleText(job), infoWidth(job, cardWidth));
    return std::max(floor, infoHeight(job, lines));
}

QRectF contentRect(const QRectF &cardRect)
{
    const qreal p = DownloadRowView::padding;
    return cardRect.adjusted(p, p, -p, -p);
}

QString formatBadge(DownloadFormat format)
{
    return format == DownloadFormat::mp3 ? QStringLiteral("MP3") : QStringLiteral("MP4");
}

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

DownloadRowContent DownloadRowView::content(
    const DownloadJobViewModel &job, const DownloadRowState &state)
{
    DownloadRowContent c;
    c.title = titleText(job);
    if (!job.title.isEmpty())
        c.link = oneLine(job.url);
    if (job.channelName && !job.channelName->isEmpty())
        c.channel = oneLine(*job.channelName);
    c.quality = job.qualityLabel();
    c.format = formatBadge(job.format);
    if (job.fileSize)
        c.size = DisplayFormat::byteCount(*job.fileSize, DisplayFormat::ByteCountStyle::file);
    if (job.duration)
        c.duration = DisplayFormat::durationText(*job.duration);

    const DownloadStatus &status = job.status;
    switch (status.kind()) {
    case DownloadStatus::Kind::active: {
        const DownloadProgress &progress = status.progress();
        c.showsProgress = true;
        c.buttons = { RowButtonKind::cancel };
        if (job.isPreparing()) {
            c.showsShimmer = true;
            c.status = DownloadRowContent::Status::indeterminate;
            if (progress.percentage >= 1) {
                c.statusText = tr("Merging…");
            } else if (state.showDownloadingText) {
                c.statusText = tr("Downloading…");
                c.statusTextOpacity = std::clamp<qreal>(state.downloadingTextFade, 0, 1);
                if (c.statusTextOpacity < 1)
                    c.fadingStatusText = tr("Preparing download…");
            } else {
                c.statusText = tr("Preparing download…");
            }
        } else {
            using DisplayFormat::ByteCountStyle;
            c.status = DownloadRowContent::Status::determinate;
            c.statusText = tr("Downloading");
            c.percent = DisplayFormat::percentText(progress.percentage);
            c.speed
                = tr("%1/s").arg(DisplayFormat::byteCount(progress.speed, ByteCountStyle::memory));
            c.eta = DisplayFormat::etaText(progress.eta);
            c.transferred = tr("%1 / %2").arg(
                DisplayFormat::byteCount(progress.downloadedBytes, ByteCountStyle::file),
                DisplayFormat::byteCount(progress.totalBytes, ByteCountStyle::file));
        }
        break;
    }
    case DownloadStatus::Kind::queued:
        c.status = DownloadRowContent::Status::queued;
        c.statusText = tr("Queued");
        c.buttons = { RowButtonKind::cancel };
        break;
    case DownloadStatus::Kind::completed:
        c.status = DownloadRowContent::Status::completed;
        c.statusText = tr("Download complete");
        c.buttons = { RowButtonKind::play, RowButtonKind::reveal, RowButtonKind::clearCompleted };
        break;
    case DownloadStatus::Kind::failed:
        c.status = DownloadRowContent::Status::failed;
        c.statusText = oneLine(status.error());
        c.buttons = { RowButtonKind::clearFailed };
        break;
    case DownloadStatus::Kind::cancelled:
        c.status = DownloadRowContent::Status::cancelled;
        c.statusText = tr("Cancelled");
        break;
    }
    return c;
}

int DownloadRowView::height(const DownloadJobViewModel &job, int width)
{
    const Metrics &m = metrics();
    qreal h = 2 * padding + headerHeight(job, width) + stackSpacing + m.statusHeight;
    if (job.status.isActive())
        h += barHeight + stackSpacing;
    return int(std::ceil(h));
}

QList<RowButton> DownloadRowView::buttons(const DownloadJobViewModel &job, const QRectF &cardRect)
{
    const DownloadRowContent c = content(job, {});
    const QRectF area = contentRect(cardRect);
    QList<RowButton> result;
    qreal x = area.right() - actionsWidth(job);
    for (RowButtonKind kind : c.buttons) {
        RowButton b { kind, QRectF(x, area.top(), buttonSize, buttonSize), {}, 12, {}, {} };
        switch (kind) {
        case RowButtonKind::cancel:
            b.symbol = QStringLiteral("xmark");
            b.accessibleName = tr("Cancel download");
            break;
        case RowButtonKind::clearFailed:
            b.symbol = QStringLiteral("xmark");
            b.accessibleName = tr("Clear failed download");
            break;
        case RowButtonKind::play:
            b.symbol = QStringLiteral("play.fill");
            b.symbolSize = 11;
            b.accessibleName = tr("Play video");
            b.accessibleHint = tr("Opens the downloaded file with the default player");
            break;
        case RowButtonKind::reveal:
            b.symbol = QStringLiteral("folder");
            b.symbolSize = 11;
            b.accessibleName = tr("Reveal in File Manager");
            b.accessibleHint = tr("Opens the file manager and selects the downloaded file");
            break;
        case RowButtonKind::clearCompleted:
            b.symbol = QStringLiteral("xmark");
            b.symbolSize = 11;
            b.accessibleName = tr("Clear from list");
            b.accessibleHint = tr("Removes this item from the downloads list, keeps it in History");
            break;
        }
        result.append(b);
        x += buttonSize + buttonSpacing;
    }
    return result;
}

std::optional<RowButton> DownloadRowView::buttonAt(
    const DownloadJobViewModel &job, const QRectF &cardRect, const QPointF &position)
{
    for (const RowButton &b : buttons(job, cardRect)) {
        // The buttons are circles: the corners of their squares are not theirs.
        const QPointF d = position - b.rect.center();
        if (QPointF::dotProduct(d, d) <= (buttonSize / 2) * (buttonSize / 2))
            return b;
    }
    return std::nullopt;
}

QColor DownloadRowView::borderColor(const DownloadJobViewModel &job, const QPalette &palette)
{
    switch (job.status.kind()) {
    case DownloadStatus::Kind::active:
        return Design::accent(palette);
    case DownloadStatus::Kind::completed:
        return Design::systemGreen(palette, 0.4);
    case DownloadStatus::Kind::failed:
        return Design::systemOrange(palette, 0.4);
    case DownloadStatus::Kind::queued:
    case DownloadStatus::Kind::cancelled:
        break;
    }
    return Design::primary(palette, 0.12);
}

qreal DownloadRowView::borderWidth(const DownloadJobViewModel &job)
{
    return job.status.isActive() ? 1.5 : 1.0;
}

qreal DownloadRowView::barWidth(qreal trackWidth, double fraction)
{
    const qreal minimum = 4;
    qreal width = trackWidth * fraction;
    if (!(width >= minimum)) // also NaN
        width = minimum;
    return std::min(width, std::max(trackWidth, minimum));
}

QRectF DownloadRowView::shimmerRect(const QRectF &track, qreal phase)
{
    const qreal w = track.width();
    return QRectF(track.left() + w * phase * 1.4 - 0.4 * w, track.top(), 0.4 * w, track.height());
}

QRectF DownloadRowView::progressTrack(const DownloadJobViewModel &job, const QRectF &cardRect)
{
    if (!job.status.isActive())
        return {};
    const QRectF area = contentRect(cardRect);
    const qreal top = area.top() + headerHeight(job, cardRect.width()) + stackSpacing;
    return QRectF(area.left(), top, area.width(), barHeight);
}

QRectF DownloadRowView::statusLine(const DownloadJobViewModel &job, const QRectF &cardRect)
{
    const QRectF area = contentRect(cardRect);
    qreal top = area.top() + headerHeight(job, cardRect.width()) + stackSpacing;
    if (job.status.isActive())
        top += barHeight + stackSpacing;
    return QRectF(area.left(), top, area.width(), metrics().statusHeight);
}

QRectF DownloadRowView::thumbnailRect(const QRectF &cardRect)
{
    return QRectF(contentRect(cardRect).topLeft(), thumbnailSize);
}

void DownloadRowView::paintSpinner(
    QPainter &painter, const QPointF &centre, qreal size, qreal phase, const QColor &colour)
{
    // Eight spokes that fade behind the leading one; the lead steps from spoke to spoke.
    constexpr int spokes = 8;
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
        painter.fillPath(
            Design::continuousRoundedRect(rect, thumbnailRadius), Design::systemGray(palette, 0.2));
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
    const QColor separator = Design::secondary(palette, 0.5);
    if (!c.channel.isEmpty()) {
        const qreal room = row.width() - fixed - 2 * factsSpacing - dotWidth;
        x += drawLineText(painter, m.caption, Design::secondary(palette), x, row.top(),
            row.height(), c.channel, std::max<qreal>(room, 0));
        x += factsSpacing;
        x += drawLineText(painter, m.caption, separator, x, row.top(), row.height(), dot);
        x += factsSpacing;
    }
    x += CardPainting::paintBadge(painter, x, row, c.quality, m.badge, badgePadding,
        Design::systemBlue(palette), Design::systemBlue(palette, 0.15));
    x += factsSpacing;
    x += CardPainting::paintBadge(painter, x, row, c.format, m.badge, badgePadding,
        Design::secondary(palette), Design::secondary(palette, 0.15));
    if (!c.size.isEmpty()) {
        x += factsSpacing;
        x += drawLineText(painter, m.caption, separator, x, row.top(), row.height(), dot);
        x += factsSpacing;
        drawLineText(painter, m.caption, Design::secondary(palette), x, row.top(), row.height(),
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
            fill = Design::accent(palette);
            if (pressed)
                fill = fill.darker(120);
            else if (hovered)
                fill = fill.lighter(112);
        } else {
            fill = Design::primary(palette, pressed ? 0.2 : hovered ? 0.14 : 0.08);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(b.rect);
        const QColor symbolColour = play ? QColor(Qt::white)
            : hovered || pressed         ? Design::primary(palette, 0.85)
                                         : Design::secondary(palette);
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
            drawLineText(painter, m.caption, Design::secondary(palette), x, line.top(),
                line.height(), c.fadingStatusText, room);
            painter.restore();
        }
        painter.save();
        painter.setOpacity(painter.opacity() * c.statusTextOpacity);
        drawLineText(painter, m.caption, Design::secondary(palette), x, line.top(), line.height(),
            c.statusText, room);
        painter.restore();
        break;
    }
    case DownloadRowContent::Status::determinate: {
        fillDot(painter, x, line, Design::systemGreen(palette));
        x += dotSize;
        const QString separator = QStringLiteral("  |  ");
        const QColor separatorColour = Design::secondary(palette, 0.5);
        struct Segment
        {
            QString text;
            QColor colour;
            QFont font;
        };
        const Segment segments[] = {
            { c.statusText, Design::systemGreen(palette), m.caption },
            { separator, separatorColour, m.caption },
            { c.percent, Design::secondary(palette), m.captionDigits },
            { separator, separatorColour, m.caption },
            { c.speed, Design::primary(palette), m.captionDigits },
            { separator, separatorColour, m.caption },
            { c.eta, Design::primary(palette), m.captionDigits },
            { separator, separatorColour, m.caption },
            { c.transferred, Design::secondary(palette), m.captionDigits },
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
        Design::paintSymbol(
            painter, QStringLiteral("checkmark.circle.fill"), box, Design::systemGreen(palette));
        painter.restore();
        x += checkmarkSize + 6;
        drawLineText(painter, m.caption, Design::systemGreen(palette), x, line.top(), line.height(),
            c.statusText, line.right() - x);
        break;
    }
    case DownloadRowContent::Status::failed:
        fillDot(painter, x, line, Design::systemOrange(palette));
        x += dotSize + 8;
        drawLineText(painter, m.caption, Design::secondary(palette), x, line.top(), line.height(),
            c.statusText, line.right() - x);
        break;
    case DownloadRowContent::Status::queued:
    case DownloadRowContent::Status::cancelled: {
        const QColor colour = c.status == DownloadRowContent::Status::queued
            ? Design::systemOrange(palette)
            : Design::systemGray(palette);
        fillDot(painter, x, line, colour);
        x += dotSize + 8;
        drawLineText(painter, m.caption, colour, x, line.top(), line.height(), c.statusText,
            line.right() - x);
        break;
    }
    }
}

void paintProgress(QPainter &painter, const QRectF &track, const QPalette &palette,
    const DownloadJobViewModel &job, const DownloadRowContent &c, const DownloadRowState &state)
{
    const QPainterPath trackShape = Design::continuousRoundedRect(track, barRadius);
    painter.fillPath(trackShape, Design::systemGray(palette, 0.15));
    if (c.showsShimmer) {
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
    const DownloadRowContent c = content(job, state);
    const QRectF area = contentRect(cardRect);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The outline only, kept inside the card so neighbouring rows never repaint over it.
    const qreal lineWidth = borderWidth(job);
    QPen border(borderColor(job, palette), lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = lineWidth / 2;
    painter.drawPath(Design::continuousRoundedRect(
        cardRect.adjusted(inset, inset, -inset, -inset), cornerRadius - inset));

    const auto exposed = [&](const QRectF &part) {
        return options.exposedRect.isNull() || options.exposedRect.intersects(part);
    };

    // Header: thumbnail, information column, actions.
    const qreal header = headerHeight(job, cardRect.width());
    if (exposed(QRectF(area.left(), area.top(), area.width(), header))) {
        paintThumbnail(painter, thumbnailRect(cardRect), palette, job, state, options.thumbnail);

        const qreal infoLeft = area.left() + thumbnailSize.width() + headerSpacing;
        const qreal infoW = infoWidth(job, cardRect.width());
        const int titleLines = CardPainting::titleLineCount(m.title, c.title, infoW);
        qreal y = area.top();
        CardPainting::paintTitle(painter, m.title, Design::primary(palette),
            QRectF(infoLeft, y, infoW, titleLines * m.titleLine), m.titleLine, c.title, titleLines);
        y += titleLines * m.titleLine + infoSpacing;
        if (!c.link.isEmpty()) {
            drawLineText(painter, m.caption, Design::secondary(palette, 0.7), infoLeft, y,
                m.captionHeight, c.link, infoW, Qt::ElideMiddle);
            y += m.captionHeight + infoSpacing;
        }
        paintFacts(painter, QRectF(infoLeft, y, infoW, m.factsHeight), palette, c);

        paintButtons(painter, palette, job, cardRect, options);
    }

    qreal y = area.top() + header + stackSpacing;
    if (c.showsProgress) {
        const QRectF track(area.left(), y, area.width(), barHeight);
        if (exposed(track))
            paintProgress(painter, track, palette, job, c, state);
        y += barHeight + stackSpacing;
    }
    const QRectF status(area.left(), y, area.width(), m.statusHeight);
    if (exposed(status))
        paintStatus(painter, status, palette, c, state);

    painter.restore();
}
