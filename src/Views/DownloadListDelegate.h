#pragma once

#include "Views/CardListDelegate.h"
#include "Views/DownloadRowView.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <limits>
#include <optional>

class QAbstractItemView;
class ThumbnailLoader;

// Paints the rows of a downloads list (an optional playlist header, then the job's card) and
// runs the cards' buttons and animations. Rows come from a model serving DownloadJobRoles.
//
// The card of a row fills the item rectangle's width, so the view decides the side padding. A
// card's height depends on the width (a title takes one or two lines): the view should lay its
// items out again when it is resized (QListView::Adjust) and must not assume uniform sizes.
// Each card's animation state is kept per job id, so it survives the job moving between lists.
class DownloadListDelegate : public CardListDelegate
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    // Between a playlist header and its card, and below every card.
    static constexpr int spacing = 8;

    // `view` becomes the parent; the delegate repaints its animating rows through it.
    explicit DownloadListDelegate(QAbstractItemView *view, ThumbnailLoader *thumbnails = nullptr);
    ~DownloadListDelegate() override;

    void setThumbnailLoader(ThumbnailLoader *thumbnails);
    // For tests: the time source of every animation, and the wait before "Preparing download…"
    // turns into "Downloading…" (10 s).
    void setClock(Clock clock);
    void setDownloadingTextDelay(qint64 milliseconds);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // The card's rectangle inside a row's item rectangle, and its buttons there (for hit tests
    // and the accessibility of the buttons).
    QRectF cardRect(const QRect &itemRect, const QModelIndex &index) const;
    QList<RowButton> buttons(const QRect &itemRect, const QModelIndex &index) const;
    // Acts as a click on the row's button of that kind would; nothing when the card has none.
    void activate(const QModelIndex &index, RowButtonKind kind);

    QUuid cardId(const QModelIndex &index) const override;
    // The title and the status ("Queued", "Downloading", "Download complete", the error…); the
    // figures and facts follow in the description, which changes with every progress report.
    QString cardName(const QModelIndex &index) const override;
    QString cardDescription(const QModelIndex &index) const override;
    CardFrame cardFrame(const QRect &itemRect, const QModelIndex &index) const override;
    QList<CardButton> cardButtons(const QRect &itemRect, const QModelIndex &index) const override;
    std::optional<CardButton> cardButtonAt(
        const QRect &itemRect, const QModelIndex &index, const QPointF &position) const override;
    void activateButton(const QModelIndex &index, int kind) override;
    // A progress report of a running card repaints its progress area and status line only.
    QRegion changedRegion(
        const QRect &itemRect, const QModelIndex &index, const QList<int> &roles) const override;

    // A card's animation state as last painted; the initial state for a card never painted.
    DownloadRowState state(const QUuid &id) const;
    // Forgets the state of every card whose job is not in `ids` (jobs that left the lists).
    void retainStates(const QSet<QUuid> &ids);
    // True while some visible card animates and the frame timer runs.
    bool isAnimating() const;

signals:
    void cancelRequested(const QUuid &id);
    void dismissRequested(const QUuid &id);
    void openRequested(const QUrl &file);
    void revealRequested(const QUrl &file);

private:
    struct Card
    {
        DownloadRowState state;
        qint64 lastPaint = -1;
        bool shimmerShown = false;
        qint64 shimmerStart = 0;
        qint64 downloadingTextDue = -1;
        qint64 checkmarkStart = 0;
        double barTarget = std::numeric_limits<double>::quiet_NaN();
        double barFrom = 0;
        double barVelocity = 0;
        qint64 barStart = 0;
    };

    // Which parts of a card still move.
    struct Motion
    {
        bool bar = false; // the bar easing: every frame
        bool shimmer = false; // the highlight sweeping: every shimmer frame
        bool spinner = false; // the status line's spinner: when it steps to its next spoke
        bool statusLine = false; // a text fading in, the checkmark springing: every frame
    };

    // A row that wants another frame: the rectangles of its parts that move, relative to its
    // item rectangle; null for the parts at rest. Each is repainted only as often as what moves
    // in it shows: a spinner at its steps, the shimmer at a lower rate than the rest.
    struct Animation
    {
        QPersistentModelIndex index;
        QRectF bar;
        QRectF shimmer;
        QRectF spinner;
        QRectF statusLine;
        QRectF thumbnail; // its spinner, while the image loads
        // Changed by a report since the last frame; painted with the next one.
        QRectF changed;
    };

    qint64 now() const;
    // Brings a card's state to the time `now` for a progress track `trackWidth` wide.
    Motion advance(Card &card, const DownloadJobViewModel &job, qint64 now, qreal trackWidth) const;
    static QRectF cardRect(const QRect &itemRect, const DownloadJobViewModel &job, bool header);
    int rowWidth(const QStyleOptionViewItem &option) const;
    void trigger(RowButtonKind kind, const DownloadJobViewModel &job);
    void tick();

    QPointer<ThumbnailLoader> m_thumbnails;
    Clock m_clock;
    QElapsedTimer m_elapsed;
    qint64 m_downloadingTextDelay = 10000;
    mutable QHash<QUuid, Card> m_cards;
    mutable QHash<QUuid, Animation> m_animating;
    // The snapshots of running jobs as last painted: what a new report is compared with.
    mutable QHash<QUuid, DownloadJobViewModel> m_paintedRunning;
    mutable QTimer m_frameTimer;
    // When the shimmer was last repainted, and the spinners' step then.
    qint64 m_shimmerFrame = std::numeric_limits<qint64>::min() / 2;
    qint64 m_spinnerStep = -1;
};
