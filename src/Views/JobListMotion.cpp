#include "Views/JobListMotion.h"

#include "Views/CardListDelegate.h"
#include "Views/JobListView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractItemModel>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Beyond this many inserted rows between two frames, further rows new in sight are taken as
// having slid in, not as arrivals: remembering them all would cost for every row of a long
// playlist filed at once, and only the first screenful can be seen anyway.
constexpr int insertedIdsKept = 256;
constexpr int insertedRangeKept = 64;

bool moves(const JobListMotion::Pose &pose)
{
    return std::abs(pose.offset) >= 0.5 || pose.opacity < 1;
}

} // namespace

JobListMotion::JobListMotion(JobListView &view)
    : QObject(&view)
    , m_view(view)
    , m_rowChangeDuration(ViewAnimation::springDuration())
{
    m_clock.setStartValue(0.0);
    m_clock.setEndValue(1.0);
    connect(&m_clock, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        m_view.viewport()->update();
    });
    connect(&m_clock, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_moving.clear();
        m_leaving.clear();
        m_footerFrom = 0;
        m_view.viewport()->update();
        emit finished();
    });
}

QEasingCurve JobListMotion::resetCurve()
{
    // The usual ease-in-out: cubic Bézier (0.42, 0) (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void JobListMotion::setDurations(int rowChangeMs, int resetMs)
{
    m_rowChangeDuration = std::max(1, rowChangeMs);
    m_resetDuration = std::max(1, resetMs);
}

void JobListMotion::setModel(QAbstractItemModel *model)
{
    stop();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (!model)
        return;
    m_connections << connect(
        model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &parent) {
            if (!parent.isValid())
                remember();
        });
    m_connections << connect(model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &parent, int first, int last) {
            if (!parent.isValid())
                recordInserted(first, last);
        });
    m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &parent, int first, int last) {
            if (!parent.isValid())
                captureLeaving(first, last);
        });
    m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
        [this](const QModelIndex &) { remember(); });
    m_connections << connect(
        model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { remember(); });
    m_connections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_model)
            return;
        remember();
        if (!m_changed)
            return;
        m_reset = true;
        captureLeaving(0, m_model->rowCount() - 1);
    });
}

bool JobListMotion::watching() const
{
    return m_hasFrame && ViewAnimation::enabled() && m_view.isVisible() && m_model
        && m_view.model() == m_model.data();
}

QUuid JobListMotion::idOf(const QModelIndex &index) const
{
    const auto *delegate = qobject_cast<const CardListDelegate *>(m_view.itemDelegate());
    return delegate ? delegate->cardId(index) : QUuid();
}

JobListMotion::Pose JobListMotion::current(const Moving &moving) const
{
    const qreal p = isRunning() ? m_progress : 1;
    return { moving.from.offset * (1 - p), moving.from.opacity + (1 - moving.from.opacity) * p };
}

qreal JobListMotion::leavingOpacity(const Leaving &leaving) const
{
    return isRunning() ? leaving.fromOpacity * (1 - m_progress) : 0;
}

bool JobListMotion::isRunning() const
{
    return m_clock.state() == QAbstractAnimation::Running;
}

std::optional<JobListMotion::Pose> JobListMotion::pose(const QUuid &id) const
{
    const auto it = m_moving.constFind(id);
    if (it == m_moving.cend() || !isRunning())
        return std::nullopt;
    return current(*it);
}

bool JobListMotion::rests(const QUuid &id, const QRectF &rect) const
{
    if (pose(id))
        return false;
    if (!m_changed)
        return true;
    for (const Shown &shown : std::as_const(m_shown)) {
        if (shown.id == id)
            return shown.rect == rect && shown.opacity >= 1;
    }
    return false;
}

int JobListMotion::leavingCount() const
{
    return isRunning() ? int(m_leaving.size()) : 0;
}

qreal JobListMotion::footerOffset() const
{
    return isRunning() ? m_footerFrom * (1 - m_progress) : 0;
}

void JobListMotion::remember()
{
    // Once per frame: later changes before the next frame compare with the same picture.
    if (m_changed || !watching())
        return;
    m_changed = true;
    m_reset = false;
    m_shown.clear();
    m_inserted.clear();
    m_captured.clear();
    m_footerShown.reset();

    const QRect viewport = m_view.viewport()->rect();
    QSet<QUuid> seen;
    const auto note = [&](const QModelIndex &index) {
        const QUuid id = idOf(index);
        if (seen.contains(id))
            return;
        QRectF rect = m_view.visualRect(index);
        Pose pose;
        if (const auto moving = m_moving.constFind(id); moving != m_moving.cend())
            pose = current(*moving);
        rect.translate(0, pose.offset);
        if (!rect.intersects(viewport))
            return;
        seen.insert(id);
        m_shown.append({ QPersistentModelIndex(index), id, rect, pose.opacity });
    };
    const auto [first, last] = m_view.visibleRows();
    for (int row = first; row <= last; ++row)
        note(m_model->index(row, 0));
    for (const Moving &moving : std::as_const(m_moving)) {
        if (moving.index.isValid())
            note(moving.index);
    }
    if (m_model->rowCount() > 0)
        m_footerShown = m_view.footerRect().top() + footerOffset();
}

void JobListMotion::recordInserted(int first, int last)
{
    if (!m_changed || last - first >= insertedRangeKept)
        return;
    for (int row = first; row <= last && m_inserted.size() < insertedIdsKept; ++row)
        m_inserted.insert(idOf(m_model->index(row, 0)));
}

void JobListMotion::captureLeaving(int first, int last)
{
    remember();
    if (!m_changed)
        return;
    for (const Shown &shown : std::as_const(m_shown)) {
        const int row = shown.index.row();
        if (shown.index.isValid() && row >= first && row <= last && !m_captured.contains(shown.id))
            m_captured.insert(shown.id,
                Leaving {
                    picture(shown.index, shown.rect.size().toSize()), shown.rect, shown.opacity });
    }
}

QPixmap JobListMotion::picture(const QModelIndex &index, const QSize &size) const
{
    const qreal ratio = m_view.viewport()->devicePixelRatioF();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionViewItem option;
    m_view.initViewItemOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    option.index = index;
    m_view.itemDelegate()->paint(&painter, option, index);
    return picture;
}

void JobListMotion::settle()
{
    if (!m_changed)
        return;
    m_changed = false;
    const bool reset = m_reset;
    m_reset = false;
    const QList<Shown> shown = std::exchange(m_shown, {});
    const QSet<QUuid> inserted = std::exchange(m_inserted, {});
    QHash<QUuid, Leaving> captured = std::exchange(m_captured, {});
    const std::optional<qreal> footerShown = std::exchange(m_footerShown, std::nullopt);
    if (!watching() || !m_model)
        return;

    // What still moves goes on from where it stands now.
    for (Moving &moving : m_moving)
        moving.from = current(moving);
    for (Leaving &leaving : m_leaving)
        leaving.fromOpacity = leavingOpacity(leaving);
    m_footerFrom = footerOffset();
    m_leaving.removeIf([](const Leaving &leaving) { return leaving.fromOpacity <= 0; });

    QHash<QUuid, const Shown *> shownById;
    for (const Shown &s : shown)
        shownById.insert(s.id, &s);
    const auto place = [this](const QUuid &id, const QModelIndex &index, const Pose &pose) {
        if (moves(pose))
            m_moving.insert(id, Moving { QPersistentModelIndex(index), pose });
        else
            m_moving.remove(id);
    };

    // The rows now in sight, in order. A row that was not shown and did not arrive slid in
    // with its neighbours: it takes the offset of the nearest row before it that was shown
    // (or after it, at the top).
    struct Row
    {
        QModelIndex index;
        QUuid id;
        std::optional<qreal> offset;
        bool drifting = false;
    };
    QList<Row> rows;
    QSet<QUuid> placed;
    const auto [first, last] = m_view.visibleRows();
    for (int r = first; r <= last; ++r) {
        const QModelIndex index = m_model->index(r, 0);
        Row row { index, idOf(index), std::nullopt, false };
        placed.insert(row.id);
        const qreal top = m_view.visualRect(index).top();
        if (const Shown *before = shownById.value(row.id)) {
            const Pose pose { before->rect.top() - top, before->opacity };
            place(row.id, index, pose);
            row.offset = pose.offset;
            captured.remove(row.id);
        } else if (reset || inserted.contains(row.id)) {
            place(row.id, index, Pose { -qreal(m_view.visualRect(index).height()), 0 });
        } else if (const auto moving = m_moving.constFind(row.id); moving != m_moving.cend()) {
            row.offset = moving->from.offset;
        } else {
            row.drifting = true;
        }
        rows.append(row);
    }
    std::optional<qreal> neighbour;
    for (const Row &row : rows) {
        if (row.offset) {
            neighbour = row.offset;
            break;
        }
    }
    for (const Row &row : rows) {
        if (row.offset)
            neighbour = row.offset;
        else if (row.drifting && neighbour)
            place(row.id, row.index, Pose { *neighbour, 1 });
    }

    // Cards shown before and now out of sight: pushed away (they slide out), or gone (they
    // fade where they stood).
    for (const Shown &s : shown) {
        if (placed.contains(s.id))
            continue;
        if (s.index.isValid()) {
            place(
                s.id, s.index, Pose { s.rect.top() - m_view.visualRect(s.index).top(), s.opacity });
        } else if (const auto leaving = captured.constFind(s.id); leaving != captured.cend()) {
            m_leaving.append(*leaving);
        }
    }
    m_moving.removeIf([](const auto &entry) { return !entry.value().index.isValid(); });

    const QRect viewport = m_view.viewport()->rect();
    if (footerShown) {
        const QRect footer = m_view.footerRect();
        const qreal offset = *footerShown - footer.top();
        if (footer.intersects(viewport) || footer.translated(0, int(offset)).intersects(viewport))
            m_footerFrom = offset;
    }
    if (std::abs(m_footerFrom) < 0.5)
        m_footerFrom = 0;

    if (!m_moving.isEmpty() || !m_leaving.isEmpty() || m_footerFrom != 0)
        start(reset);
    else
        m_clock.stop();
}

void JobListMotion::start(bool reset)
{
    m_clock.stop();
    m_clock.setDuration(reset ? m_resetDuration : m_rowChangeDuration);
    m_clock.setEasingCurve(reset ? resetCurve() : ViewAnimation::spring());
    m_progress = 0;
    m_clock.start();
    m_view.viewport()->update();
}

void JobListMotion::paint(QPaintEvent *)
{
    QAbstractItemDelegate *delegate = m_view.itemDelegate();
    if (!m_model || !delegate)
        return;
    QPainter painter(m_view.viewport());
    QStyleOptionViewItem base;
    m_view.initViewItemOption(&base);
    const QRect viewport = m_view.viewport()->rect();

    // The rows laid out in sight, and those moving in from outside it, in row order.
    QList<QModelIndex> indexes;
    const auto [first, last] = m_view.visibleRows();
    for (int row = first; row <= last; ++row)
        indexes.append(m_model->index(row, 0));
    for (const Moving &moving : std::as_const(m_moving)) {
        if (moving.index.isValid() && (moving.index.row() < first || moving.index.row() > last))
            indexes.append(moving.index);
    }
    std::sort(indexes.begin(), indexes.end(),
        [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });

    for (const QModelIndex &index : std::as_const(indexes)) {
        Pose pose;
        if (const auto moving = m_moving.constFind(idOf(index)); moving != m_moving.cend())
            pose = current(*moving);
        const QRect rect = m_view.visualRect(index).translated(0, qRound(pose.offset));
        if (!rect.intersects(viewport) || pose.opacity <= 0)
            continue;
        QStyleOptionViewItem option = base;
        option.rect = rect;
        option.index = index;
        painter.setOpacity(pose.opacity);
        delegate->paint(&painter, option, index);
    }
    for (const Leaving &leaving : std::as_const(m_leaving)) {
        const qreal opacity = leavingOpacity(leaving);
        if (opacity <= 0 || !leaving.rect.intersects(viewport))
            continue;
        painter.setOpacity(opacity);
        painter.drawPixmap(leaving.rect.topLeft(), leaving.picture);
    }
}

void JobListMotion::framePainted()
{
    m_hasFrame = true;
}

void JobListMotion::stop()
{
    m_clock.stop();
    m_progress = 1;
    m_changed = false;
    m_reset = false;
    m_hasFrame = false;
    m_shown.clear();
    m_inserted.clear();
    m_captured.clear();
    m_footerShown.reset();
    m_moving.clear();
    m_leaving.clear();
    m_footerFrom = 0;
}
