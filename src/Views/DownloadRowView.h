#pragma once

#include "ViewModels/DownloadJobViewModel.h"
#include "Views/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <limits>
#include <optional>

class QPainter;

// What one card shows beyond its job: the state of its animations. The list keeps one per job id
// for as long as the card lives, and works out the values from the time before each paint.
struct DownloadRowState
{
    // The completion checkmark has come on screen; its scale springs from 0.5 to 1.
    bool showCompletionAnimation = false;
    qreal checkmarkScale = 0.5;
    // Where the indeterminate bar's highlight is in its sweep, 0 to 1.
    qreal shimmerPhase = 0;
    // "Preparing download…" has given way to "Downloading…"; the cross-fade runs from 0 to 1.
    bool showDownloadingText = false;
    qreal downloadingTextFade = 0;
    // The fraction the bar shows while it eases towards the job's; NaN shows the job's own.
    double displayedFraction = std::numeric_limits<double>::quiet_NaN();
    // Turn of the spinners, 0 to 1.
    qreal spinnerPhase = 0;
};

enum class RowButtonKind { cancel, clearFailed, play, reveal, clearCompleted };

// One action button of a card, where it stands and how assistive technologies name it.
struct RowButton
{
    RowButtonKind kind;
    QRectF rect;
    QString symbol;
    qreal symbolSize;
    QString accessibleName;
    QString accessibleHint; // empty when the button has none
};

// The texts and parts a card shows for a job in a state; painting draws exactly these.
struct DownloadRowContent
{
    enum class Status { indeterminate, determinate, completed, failed, queued, cancelled };

    QString title; // the title, or the link when the job has no title yet
    QString link; // empty: no link line
    QString channel; // empty: no channel
    QString quality; // the quality badge
    QString format; // the format badge
    QString size; // empty: no size
    QString duration; // empty: no duration badge

    bool showsProgress = false; // the bar's track (running jobs)
    bool showsShimmer = false; // the sweeping highlight instead of the bar

    Status status = Status::queued;
    // The status line's text: "Preparing download…", "Downloading…" or "Merging…" beside the
    // spinner; "Downloading" before the figures; "Download complete"; the error; "Queued";
    // "Cancelled".
    QString statusText;
    // While "Downloading…" fades in, the text fading out and the opacity of statusText.
    QString fadingStatusText;
    qreal statusTextOpacity = 1;

    // The figures of a running download with a speed.
    QString percent;
    QString speed;
    QString eta;
    QString transferred;

    QList<RowButtonKind> buttons;
};

// The thumbnail as the loader has it.
struct RowThumbnail
{
    ThumbnailLoader::Phase phase = ThumbnailLoader::Phase::empty;
    QImage image;
};

struct RowPaintOptions
{
    RowThumbnail thumbnail;
    std::optional<RowButtonKind> hoveredButton;
    std::optional<RowButtonKind> pressedButton;
    // The part of the card that needs pixels; the header, the progress area and the status line
    // are skipped when they lie outside it. Null: the whole card.
    QRectF exposedRect;
};

// One card of the downloads list, painted rather than built from widgets: the list asks it for
// heights, button places and pixels. Every length is in logical pixels.
class DownloadRowView
{
    Q_DECLARE_TR_FUNCTIONS(DownloadRowView)

public:
    static constexpr qreal padding = 12;
    static constexpr qreal cornerRadius = 10;
    static constexpr QSizeF thumbnailSize { 120, 68 };
    static constexpr qreal buttonSize = 28;

    static DownloadRowContent content(
        const DownloadJobViewModel &job, const DownloadRowState &state);

    // The card's height at a width. Cheap: font metrics and at most one text width.
    static int height(const DownloadJobViewModel &job, int width);

    // The action buttons of the card that fills `cardRect`, leading to trailing.
    static QList<RowButton> buttons(const DownloadJobViewModel &job, const QRectF &cardRect);
    static std::optional<RowButton> buttonAt(
        const DownloadJobViewModel &job, const QRectF &cardRect, const QPointF &position);

    static QColor borderColor(const DownloadJobViewModel &job, const QPalette &palette);
    static qreal borderWidth(const DownloadJobViewModel &job);

    // The bar over a track of `trackWidth`: its share of the track, never narrower than 4 (a
    // fraction that is not a number gives 4) nor wider than the track.
    static qreal barWidth(qreal trackWidth, double fraction);
    // The indeterminate highlight over `track` at a phase of its sweep (before clipping).
    static QRectF shimmerRect(const QRectF &track, qreal phase);
    // The progress track of a running job's card; empty for other jobs.
    static QRectF progressTrack(const DownloadJobViewModel &job, const QRectF &cardRect);
    static QRectF statusLine(const DownloadJobViewModel &job, const QRectF &cardRect);
    // Where the spinner at the start of the status line turns (its indeterminate line).
    static QRectF statusSpinnerRect(const DownloadJobViewModel &job, const QRectF &cardRect);
    // Whether the cards of two snapshots of a running job differ at most in their progress area
    // and status line: the same job and everything but the progress alike.
    static bool differsOnlyInProgress(
        const DownloadJobViewModel &before, const DownloadJobViewModel &after);
    static QRectF thumbnailRect(const QRectF &cardRect);

    static void paint(QPainter &painter, const QRectF &cardRect, const QPalette &palette,
        const DownloadJobViewModel &job, const DownloadRowState &state,
        const RowPaintOptions &options = {});

    // A spinner of `size` at a phase of its turn, in `colour`. It steps from spoke to spoke:
    // spinnerSteps pictures a turn.
    static constexpr int spinnerSteps = 8;
    static void paintSpinner(
        QPainter &painter, const QPointF &centre, qreal size, qreal phase, const QColor &colour);
};
