/*
 * Works out everything a download card shows and where it goes, without widgets: the texts and
 * buttons for a job's status, the card's height, and the rectangles of its buttons, progress
 * track, status line, spinner and thumbnail. Places stack down from the top of the padded content
 * area. First comes a header at least as tall as the thumbnail and a button, then stackSpacing,
 * then, for running jobs only, the bar and another stackSpacing, then the status line. height,
 * progressTrack and statusLine each repeat this sum, so they must change together. Buttons are
 * listed by content and right-aligned using actionsWidth, so both must agree on each status's
 * button count.
 */
#include "Views/DownloadRowView.h"

#include "ViewModels/DisplayFormat.h"
#include "Views/CardPainting.h"
#include "Views/Design.h"
#include "Views/DownloadRowGeometry.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

using CardPainting::oneLine;
using namespace DownloadRowGeometry;

// Width of the trailing button row: n buttons take n * buttonSize plus n - 1 spacings, so a
// completed card's three take 3 * 28 + 2 * buttonSpacing. A cancelled card has no buttons and each
// other status has one, matching the lists that content builds.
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

// A card's text on one line, of no more than it can show.
QString shownLine(const QString &text, Qt::TextElideMode mode = Qt::ElideRight)
{
    return oneLine(CardPainting::cappedText(text, CardPainting::longestShownText, mode));
}

QString titleText(const DownloadJobViewModel &job)
{
    // A job without a title yet shows its link in the title's place.
    return shownLine(job.title.isEmpty() ? job.url : job.title);
}

// Height of the text column beside the thumbnail: the title lines, then a caption line only when
// the job has a title (the same case in which content fills in the link), then the facts line,
// with infoSpacing before each line after the title. For example, two title lines and no title
// give 2 * titleLine + infoSpacing + factsHeight.
qreal infoHeight(const DownloadJobViewModel &job, int titleLines)
{
    const Metrics &m = metrics();
    qreal height = titleLines * m.titleLine;
    if (!job.title.isEmpty())
        height += infoSpacing + m.captionHeight;
    return height + infoSpacing + m.factsHeight;
}

QString formatBadge(DownloadFormat format)
{
    // Any format other than mp3 is badged MP4.
    return format == DownloadFormat::mp3 ? QStringLiteral("MP3") : QStringLiteral("MP4");
}

} // namespace

// Built once on first use and shared by every card; the initialisation of a function-local static
// is thread-safe in C++.
const Metrics &DownloadRowGeometry::metrics()
{
    static const Metrics m;
    return m;
}

// The text column's width is the card less padding on both sides, the thumbnail, two header
// spacings and the spacer's minimum. When the card has buttons, one more header spacing and the
// button row also come off. The result is clamped at 0, so a very narrow card gives no negative
// width.
qreal DownloadRowGeometry::infoWidth(const DownloadJobViewModel &job, qreal cardWidth)
{
    const qreal actions = actionsWidth(job);
    const qreal content = cardWidth - 2 * DownloadRowView::padding;
    qreal width = content - DownloadRowView::thumbnailSize.width() - headerSpacing - headerSpacing
        - spacerMinimum;
    if (actions > 0)
        width -= headerSpacing + actions;
    return std::max<qreal>(width, 0);
}

// Every card of a long list is measured at once, so widths are estimated where that is safe.
int DownloadRowGeometry::titleLines(const QString &title, qreal width)
{
    // Built from the metrics' title font on the first call and reused by every later one. The
    // result is only ever 1 or 2: an empty title or one that fits counts as one line, anything
    // else as two.
    static CardPainting::QuickTextWidths widths(metrics().title);
    return title.isEmpty() || widths.fits(title, width) ? 1 : 2;
}

qreal DownloadRowGeometry::headerHeight(const DownloadJobViewModel &job, qreal cardWidth)
{
    // The header is never shorter than the thumbnail or a button: with the sizes here, max(68, 28)
    // = 68.
    const qreal floor
        = std::max(DownloadRowView::thumbnailSize.height(), DownloadRowView::buttonSize);
    // Only measure the title when a second line would make the header taller.
    if (infoHeight(job, 2) <= floor)
        return floor;
    // The title is measured against the column's width after the buttons are taken off, so a
    // completed card's title wraps sooner than a queued one's.
    const int lines = titleLines(titleText(job), infoWidth(job, cardWidth));
    return std::max(floor, infoHeight(job, lines));
}

QRectF DownloadRowGeometry::contentRect(const QRectF &cardRect)
{
    const qreal p = DownloadRowView::padding;
    return cardRect.adjusted(p, p, -p, -p);
}

// Optional job fields that are unset or empty leave their strings empty, which the painter reads
// as "not shown". The state only changes the preparing texts and their fade, never the buttons.
DownloadRowContent DownloadRowView::content(
    const DownloadJobViewModel &job, const DownloadRowState &state)
{
    DownloadRowContent c;
    c.title = titleText(job);
    if (!job.title.isEmpty())
        c.link = shownLine(job.url, Qt::ElideMiddle);
    // A channel that is set but empty is treated as absent.
    if (job.channelName && !job.channelName->isEmpty())
        c.channel = shownLine(*job.channelName);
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
        // A preparing job shows no figures: the bar becomes the shimmer and the status line a
        // spinner text.
        if (job.isPreparing()) {
            c.showsShimmer = true;
            c.status = DownloadRowContent::Status::indeterminate;
            // A percentage of 1 or more while still preparing reads as merging. Below that, the
            // text depends on whether the card's state has switched to "Downloading…".
            if (progress.percentage >= 1) {
                c.statusText = tr("Merging…");
            } else if (state.showDownloadingText) {
                c.statusText = tr("Downloading…");
                // The fade is clamped to 0–1 so an overshooting animation value gives no opacity
                // out of range. Until it reaches 1, the old text is kept so it can fade out under
                // the new one.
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
        c.statusText = shownLine(status.error());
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
    // A default state is enough here, because the state changes no button.
    const DownloadRowContent c = content(job, {});
    const QRectF area = contentRect(cardRect);
    QList<RowButton> result;
    // The row starts actionsWidth to the left of the content's right edge, so the last button ends
    // flush with it. For example, a completed card's first button starts at right - (84 + 2 *
    // buttonSpacing).
    qreal x = area.right() - actionsWidth(job);
    for (RowButtonKind kind : c.buttons) {
        // Each button is a buttonSize square on the content's top edge; its symbol size starts at
        // 12 and its texts start empty until the switch fills them.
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
        // The hit test uses the inscribed circle of radius 14, compared in squares. A point 12
        // right and 8 down from a centre gives 144 + 64 = 208 > 196, so it misses although it lies
        // in the square. The first button hit is returned.
        if (QPointF::dotProduct(d, d) <= (buttonSize / 2) * (buttonSize / 2))
            return b;
    }
    return std::nullopt;
}

QColor DownloadRowView::borderColor(const DownloadJobViewModel &job, const QPalette &palette)
{
    // Running cards take the accent colour, completed and failed cards tinted green and orange;
    // queued and cancelled cards fall through to the faint primary default.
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
    // For example, a track of 200 at 0.01 gives 2, which is raised to 4; at 1.5 it gives 300,
    // which is cut to 200.
    qreal width = trackWidth * fraction;
    if (!(width >= minimum)) // also NaN
        width = minimum;
    return std::min(width, std::max(trackWidth, minimum));
}

QRectF DownloadRowView::shimmerRect(const QRectF &track, qreal phase)
{
    const qreal w = track.width();
    // The highlight is 0.4 of the track wide, and its left edge travels 1.4 widths as the phase
    // runs from 0 to 1. At 0 it lies wholly left of the track (left - 0.4w); at 1 it starts at the
    // right edge (left + w). It therefore enters and leaves completely, and the caller clips it.
    return QRectF(track.left() + w * phase * 1.4 - 0.4 * w, track.top(), 0.4 * w, track.height());
}

QRectF DownloadRowView::progressTrack(const DownloadJobViewModel &job, const QRectF &cardRect)
{
    // Only running jobs have a bar; other jobs get a null rectangle.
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
    // A running card's status line sits below the bar and its spacing, as in height's sum.
    if (job.status.isActive())
        top += barHeight + stackSpacing;
    return QRectF(area.left(), top, area.width(), metrics().statusHeight);
}

QRectF DownloadRowView::statusSpinnerRect(const DownloadJobViewModel &job, const QRectF &cardRect)
{
    const QRectF line = statusLine(job, cardRect);
    // A miniSpinnerSize square at the line's left edge, centred vertically on the line.
    return QRectF(
        line.left(), line.center().y() - miniSpinnerSize / 2, miniSpinnerSize, miniSpinnerSize);
}

bool DownloadRowView::differsOnlyInProgress(
    const DownloadJobViewModel &before, const DownloadJobViewModel &after)
{
    // Unless both snapshots are running, the answer is always false.
    if (!before.status.isActive() || !after.status.isActive())
        return false;
    // The copy of before takes after's status and progress; if the copy then equals after, nothing
    // else changed.
    DownloadJobViewModel progressed = before;
    progressed.status = after.status;
    progressed.progress = after.progress;
    return progressed == after;
}

QRectF DownloadRowView::thumbnailRect(const QRectF &cardRect)
{
    return QRectF(contentRect(cardRect).topLeft(), thumbnailSize);
}
