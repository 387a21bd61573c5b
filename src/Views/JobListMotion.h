#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QUuid>
#include <QVariantAnimation>

#include <optional>

class JobListView;
class QAbstractItemModel;
class QPaintEvent;

// How the cards of a job column move when rows come, go or change places.
//
// Nothing here walks the model: the cards as last painted are remembered when the first change
// after a frame arrives, and the next frame compares them (by card id) with the new layout. A
// card that stayed in sight slides from where it was shown to its new place; a card new in sight
// that was inserted (or every card after a reset, i.e. a new filter) comes in from one card
// height above its place while fading in; a card that left fades out where it stood, drawn from
// a picture taken before its row went. A card that merely scrolls into sight because rows above
// it changed slides with its neighbours. Row changes ride a critically damped spring; a reset
// (the filter) eases in and out over 0.2 s. The footer below the cards slides with them.
//
// While anything moves the view paints its rows through paint(); otherwise the list view paints
// as usual and this costs nothing per frame.
class JobListMotion : public QObject
{
    Q_OBJECT

public:
    // What a card shows while it moves: a vertical offset from its laid-out place and an opacity.
    struct Pose
    {
        qreal offset = 0;
        qreal opacity = 1;
    };

    explicit JobListMotion(JobListView &view);

    // Must be called before the view connects to the model, so the cards are remembered before
    // the view reacts to a change.
    void setModel(QAbstractItemModel *model);

    // For tests: how long row changes and resets take.
    void setDurations(int rowChangeMs, int resetMs);
    static QEasingCurve resetCurve();
    static constexpr int resetDuration = 200;

    bool isRunning() const;
    // The pose of a card in motion; none when the card rests at its place.
    std::optional<Pose> pose(const QUuid &id) const;
    // Whether the card laid out at `rect` (viewport coordinates) stands where it was last shown
    // and stays there: it does not move, and no change waiting to be shown has moved it.
    bool rests(const QUuid &id, const QRectF &rect) const;
    // Cards that left the list and are still fading out.
    int leavingCount() const;
    qreal footerOffset() const;

    // The view's frame: call settle() before painting, paint() instead of the list view's own
    // painting while isRunning(), and framePainted() after the frame.
    void settle();
    void paint(QPaintEvent *event);
    void framePainted();
    // Drops every motion at once (the view hid, or animations were switched off).
    void stop();

signals:
    void finished();

private:
    struct Shown
    {
        QPersistentModelIndex index;
        QUuid id;
        QRectF rect; // as shown, in viewport coordinates
        qreal opacity = 1;
    };
    struct Moving
    {
        QPersistentModelIndex index;
        Pose from;
    };
    struct Leaving
    {
        QPixmap picture;
        QRectF rect;
        qreal fromOpacity = 1;
    };

    bool watching() const;
    void remember();
    void captureLeaving(int first, int last);
    void recordInserted(int first, int last);
    QUuid idOf(const QModelIndex &index) const;
    QPixmap picture(const QModelIndex &index, const QSize &size) const;
    Pose current(const Moving &moving) const;
    qreal leavingOpacity(const Leaving &leaving) const;
    void start(bool reset);

    JobListView &m_view;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QVariantAnimation m_clock;
    qreal m_progress = 1;
    int m_rowChangeDuration;
    int m_resetDuration = resetDuration;

    // Since the last frame: the cards as then shown, what came and went, whether it was a reset.
    bool m_hasFrame = false; // the view painted since it was last shown
    bool m_changed = false;
    bool m_reset = false;
    QList<Shown> m_shown;
    std::optional<qreal> m_footerShown;
    QSet<QUuid> m_inserted;
    QHash<QUuid, Leaving> m_captured;

    QHash<QUuid, Moving> m_moving;
    QList<Leaving> m_leaving;
    qreal m_footerFrom = 0;
};
