#include "Views/DownloadListDelegate.h"

#include "ViewModels/DownloadJobRoles.h"
#include "ViewModels/DownloadListModel.h"
#include "Views/CardPainting.h"
#include "Views/PlaylistHeaderView.h"
#include "Views/ThumbnailLoader.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int frameInterval = 16; // about 60 frames a second
// The soft highlight of a waiting card reads as a steady sweep at film rate, and a spinner moves
// only when it steps to its next spoke: a few cards waiting for a long time cost little.
constexpr qint64 shimmerFrameInterval = 40; // 25 frames a second
constexpr qint64 offScreenGap = 500; // no paint for this long: the card was not shown
constexpr qint64 shimmerPeriod = 2500; // one sweep of the indeterminate bar
constexpr qint64 textFadeDuration = 500; // "Preparing download…" to "Downloading…"
constexpr qint64 spinnerPeriod = 1000; // one turn of a spinner
constexpr double springSettled = 1.0; // seconds after which both springs are at rest
constexpr double barSpringResponse = 0.3; // critically damped
constexpr double checkmarkSpringResponse = 0.5;
constexpr double checkmarkDamping = 0.7;
// The bar is at rest within this many pixels of its goal, moving less than that a frame.
constexpr double barRestPixels = 0.1;

// Every frame asks for the jobs of the rows in sight several times over (the list view measures a
// row each time it places it): the job list's own model is read directly, not through a variant.
const DownloadListModel *jobListOf(const QModelIndex &index)
{
    return index.isValid() ? qobject_cast<const DownloadListModel *>(index.model()) : nullptr;
}

std::optional<DownloadJobViewModel> jobAt(const QModelIndex &index)
{
    if (const DownloadListModel *list = jobListOf(index))
        return list->jobAt(index.row());
    const QVariant value = index.data(DownloadJobRoles::JobRole);
    if (!value.isValid() || value.metaType() != QMetaType::fromType<DownloadJobViewModel>())
        return std::nullopt;
    return value.value<DownloadJobViewModel>();
}

std::optional<PlaylistJobGroup> headerAt(const QModelIndex &index)
{
    if (const DownloadListModel *list = jobListOf(index))
        return list->playlistHeader(index.row());
    const QVariant value = index.data(DownloadJobRoles::PlaylistHeaderRole);
    if (!value.isValid() || value.metaType() != QMetaType::fromType<PlaylistJobGroup>())
        return std::nullopt;
    return value.value<PlaylistJobGroup>();
}

double easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Position and velocity of a critically damped spring released at `from` with `velocity`.
std::pair<double, double> barSpring(double from, double target, double velocity, double t)
{
    if (t >= springSettled)
        return { target, 0 };
    const double omega = 2 * M_PI / barSpringResponse;
    const double a = from - target;
    const double b = velocity + omega * a;
    const double decay = std::exp(-omega * t);
    return { target + (a + b * t) * decay, (b - omega * (a + b * t)) * decay };
}

// The checkmark's scale: an underdamped spring from 0.5 to 1, with a slight overshoot.
double checkmarkSpring(double t)
{
    if (t >= springSettled)
        return 1;
    const double omega = 2 * M_PI / checkmarkSpringResponse;
    const double zeta = checkmarkDamping;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    return 1 - 0.5 * decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

// What of `rect` the window system asked to repaint, in the painter's logical coordinates: null
// when it did not say (painting on an image, say) and so all of it; none when nothing of it.
std::optional<QRectF> exposedPart(QPainter &painter, const QRectF &rect)
{
    const QPaintEngine *engine = painter.paintEngine();
    const QRegion clip = engine ? engine->systemClip() : QRegion();
    if (clip.isEmpty())
        return QRectF();
    const QTransform toDevice = painter.deviceTransform();
    const QRegion part = clip.intersected(toDevice.mapRect(rect).toAlignedRect());
    if (part.isEmpty())
        return std::nullopt;
    return toDevice.inverted().mapRect(QRectF(part.boundingRect()));
}

double barFraction(const DownloadJobViewModel &job)
{
    const double fraction = job.status.progress().percentage;
    return std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

DownloadListDelegate::DownloadListDelegate(QAbstractItemView *view, ThumbnailLoader *thumbnails)
    : CardListDelegate(view)
    , m_thumbnails(thumbnails)
{
    m_elapsed.start();
    m_frameTimer.setInterval(frameInterval);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &DownloadListDelegate::tick);
}

DownloadListDelegate::~DownloadListDelegate() = default;

void DownloadListDelegate::setThumbnailLoader(ThumbnailLoader *thumbnails)
{
    m_thumbnails = thumbnails;
}

void DownloadListDelegate::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DownloadListDelegate::setDownloadingTextDelay(qint64 milliseconds)
{
    m_downloadingTextDelay = milliseconds;
}

qint64 DownloadListDelegate::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

int DownloadListDelegate::rowWidth(const QStyleOptionViewItem &option) const
{
    // A list view asks for sizes with a rectangle of no meaning; the rows are as wide as the
    // viewport less the list's spacing on both sides.
    if (view()) {
        int width = view()->viewport()->width();
        if (const auto *list = qobject_cast<const QListView *>(view()))
            width -= 2 * list->spacing();
        if (width > 0)
            return width;
    }
    return option.rect.width();
}

QSize DownloadListDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = rowWidth(option);
    int height = DownloadRowView::height(*job, width) + spacing;
    if (headerAt(index))
        height += PlaylistHeaderView::height() + spacing;
    return QSize(width, height);
}

QRectF DownloadListDelegate::cardRect(const QRect &itemRect, const QModelIndex &index) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return {};
    return cardRect(itemRect, *job, headerAt(index).has_value());
}

QRectF DownloadListDelegate::cardRect(
    const QRect &itemRect, const DownloadJobViewModel &job, bool header)
{
    qreal top = itemRect.top();
    if (header)
        top += PlaylistHeaderView::height() + spacing;
    return QRectF(
        itemRect.left(), top, itemRect.width(), DownloadRowView::height(job, itemRect.width()));
}

QList<RowButton> DownloadListDelegate::buttons(
    const QRect &itemRect, const QModelIndex &index) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return {};
    return DownloadRowView::buttons(*job, cardRect(itemRect, index));
}

DownloadRowState DownloadListDelegate::state(const QUuid &id) const
{
    return m_cards.value(id).state;
}

void DownloadListDelegate::retainStates(const QSet<QUuid> &ids)
{
    m_cards.removeIf([&](const auto &entry) { return !ids.contains(entry.key()); });
    m_animating.removeIf([&](const auto &entry) { return !ids.contains(entry.key()); });
    m_paintedRunning.removeIf([&](const auto &entry) { return !ids.contains(entry.key()); });
}

bool DownloadListDelegate::isAnimating() const
{
    return m_frameTimer.isActive();
}

DownloadListDelegate::Motion DownloadListDelegate::advance(
    Card &card, const DownloadJobViewModel &job, qint64 now, qreal trackWidth) const
{
    DownloadRowState &s = card.state;
    const bool cameOnScreen = card.lastPaint < 0 || now - card.lastPaint > offScreenGap;
    card.lastPaint = now;
    Motion motion;
    const bool preparing = job.isPreparing();

    // The sweep starts over each time the shimmer comes on screen; the spinner beside the text
    // turns meanwhile.
    if (preparing) {
        if (!card.shimmerShown || cameOnScreen)
            card.shimmerStart = now;
        s.shimmerPhase = double((now - card.shimmerStart) % shimmerPeriod) / shimmerPeriod;
        motion.shimmer = true;
        motion.spinner = true;
    } else {
        s.shimmerPhase = 0;
    }
    card.shimmerShown = preparing;

    // "Downloading…" is due a while after the indeterminate line was first shown; once due it
    // stays, whether or not the card was on screen at that moment.
    if (preparing && card.downloadingTextDue < 0)
        card.downloadingTextDue = now + m_downloadingTextDelay;
    s.showDownloadingText = card.downloadingTextDue >= 0 && now >= card.downloadingTextDue;
    s.downloadingTextFade = s.showDownloadingText
        ? easeInOut(double(now - card.downloadingTextDue) / textFadeDuration)
        : 0;
    if (preparing && s.showDownloadingText && now - card.downloadingTextDue < textFadeDuration)
        motion.statusLine = true;

    // The checkmark springs up once per card life, from the first time it is shown.
    if (job.status.isCompleted() && !s.showCompletionAnimation) {
        s.showCompletionAnimation = true;
        card.checkmarkStart = now;
    }
    if (s.showCompletionAnimation) {
        const double t = (now - card.checkmarkStart) / 1000.0;
        s.checkmarkScale = checkmarkSpring(t);
        motion.statusLine = motion.statusLine || (job.status.isCompleted() && t < springSettled);
    }

    // The bar eases towards each new fraction from where it stands, keeping its speed, and
    // comes to rest once what is left of the way no longer shows.
    if (job.status.isActive() && !preparing) {
        const double target = barFraction(job);
        if (std::isnan(card.barTarget)) {
            card.barTarget = card.barFrom = target;
            card.barVelocity = 0;
            card.barStart = now;
        } else if (target != card.barTarget) {
            const auto [position, velocity] = barSpring(
                card.barFrom, card.barTarget, card.barVelocity, (now - card.barStart) / 1000.0);
            card.barFrom = position;
            card.barVelocity = velocity;
            card.barTarget = target;
            card.barStart = now;
        }
        const auto [position, velocity] = barSpring(
            card.barFrom, card.barTarget, card.barVelocity, (now - card.barStart) / 1000.0);
        const bool atRest = std::abs(position - card.barTarget) * trackWidth < barRestPixels
            && std::abs(velocity) * trackWidth * frameInterval / 1000 < barRestPixels;
        if (atRest) {
            card.barFrom = card.barTarget;
            card.barVelocity = 0;
            card.barStart = now;
            s.displayedFraction = card.barTarget;
        } else {
            s.displayedFraction = position;
            motion.bar = true;
        }
    } else {
        card.barTarget = std::numeric_limits<double>::quiet_NaN();
        s.displayedFraction = std::numeric_limits<double>::quiet_NaN();
    }

    s.spinnerPhase = double(now % spinnerPeriod) / spinnerPeriod;
    return motion;
}

void DownloadListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const std::optional<PlaylistJobGroup> group = headerAt(index);
    const QRectF cardArea = cardRect(option.rect, *job, group.has_value());
    const QRectF track = DownloadRowView::progressTrack(*job, cardArea);

    Card &card = m_cards[job->id];
    const Motion motion = advance(card, *job, now(), track.width());
    if (job->status.isActive())
        m_paintedRunning.insert(job->id, *job);
    else
        m_paintedRunning.remove(job->id);
    bool thumbnailMoves = false;

    RowPaintOptions paintOptions;
    if (job->thumbnailURL) {
        if (m_thumbnails) {
            const QUrl &url = *job->thumbnailURL;
            m_thumbnails->request(url);
            paintOptions.thumbnail.phase = m_thumbnails->phase(url);
            if (paintOptions.thumbnail.phase == ThumbnailLoader::Phase::success)
                paintOptions.thumbnail.image = m_thumbnails->image(url);
            else if (paintOptions.thumbnail.phase != ThumbnailLoader::Phase::failure)
                thumbnailMoves = true; // the spinner turns until the image is there
        } else {
            paintOptions.thumbnail.phase = ThumbnailLoader::Phase::failure;
        }
    }
    if (const std::optional<int> hovered = hoveredButton(job->id))
        paintOptions.hoveredButton = RowButtonKind(*hovered);
    if (const std::optional<int> pressed = pressedButton(job->id))
        paintOptions.pressedButton = RowButtonKind(*pressed);

    // Several cards' moving parts are repainted at once: each card paints only its share.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (group) {
        const QRectF strip(option.rect.left(), option.rect.top(), option.rect.width(),
            PlaylistHeaderView::height());
        if (exposedPart(*painter, strip))
            PlaylistHeaderView::paint(*painter, strip, option.palette, *group);
    }
    if (const std::optional<QRectF> part = exposedPart(*painter, cardArea)) {
        paintOptions.exposedRect = *part;
        DownloadRowView::paint(*painter, cardArea, option.palette, *job, card.state, paintOptions);
    }
    painter->restore();

    // A report that joined the next frame stays due: this paint may not have covered it.
    const auto previous = m_animating.constFind(job->id);
    const QRectF changed = previous != m_animating.cend() ? previous->changed : QRectF();
    if (motion.bar || motion.shimmer || motion.spinner || motion.statusLine || thumbnailMoves
        || !changed.isNull()) {
        const QPointF origin = option.rect.topLeft();
        const auto relative = [&](bool moves, const QRectF &part) {
            return moves ? part.translated(-origin) : QRectF();
        };
        m_animating.insert(job->id,
            Animation { QPersistentModelIndex(index), relative(motion.bar, track),
                relative(motion.shimmer, track),
                relative(motion.spinner, DownloadRowView::statusSpinnerRect(*job, cardArea)),
                relative(motion.statusLine, DownloadRowView::statusLine(*job, cardArea)),
                relative(thumbnailMoves, DownloadRowView::thumbnailRect(cardArea)), changed });
        if (!m_frameTimer.isActive())
            m_frameTimer.start(frameInterval);
    } else {
        m_animating.remove(job->id);
    }
}

void DownloadListDelegate::tick()
{
    QAbstractItemView *const list = view();
    if (!list || !list->isVisible()) {
        m_animating.clear();
        m_frameTimer.stop();
        return;
    }
    const qint64 time = now();
    const bool shimmerDue = time - m_shimmerFrame >= shimmerFrameInterval - frameInterval / 2;
    const qint64 step = time * DownloadRowView::spinnerSteps / spinnerPeriod;
    const bool stepped = step != m_spinnerStep;
    bool everyFrame = false;
    bool shimmers = false;
    // Only rows still on screen are asked for another frame, and only for the parts that move
    // now; a row that scrolls back is painted anyway and signs up again.
    QWidget *viewport = list->viewport();
    const QRect visible = viewport->rect();
    for (auto it = m_animating.begin(); it != m_animating.end();) {
        Animation &animation = it.value();
        const QPersistentModelIndex &index = animation.index;
        const QRect item
            = index.isValid() && index.model() == list->model() ? list->visualRect(index) : QRect();
        if (!item.isValid() || !item.intersects(visible)) {
            it = m_animating.erase(it);
            continue;
        }
        const auto repaint = [&](const QRectF &part, bool due) {
            if (due && !part.isNull())
                viewport->update(
                    part.translated(item.topLeft()).toAlignedRect().adjusted(-1, -1, 1, 1));
        };
        repaint(animation.bar, true);
        repaint(animation.statusLine, true);
        repaint(animation.changed, true);
        repaint(animation.shimmer, shimmerDue);
        // A text fading in repaints the spinner beside it anyway.
        repaint(animation.spinner, stepped && animation.statusLine.isNull());
        repaint(animation.thumbnail, stepped);
        everyFrame = everyFrame || !animation.bar.isNull() || !animation.statusLine.isNull();
        shimmers = shimmers || !animation.shimmer.isNull();
        animation.changed = QRectF();
        if (animation.bar.isNull() && animation.shimmer.isNull() && animation.spinner.isNull()
            && animation.statusLine.isNull() && animation.thumbnail.isNull())
            it = m_animating.erase(it);
        else
            ++it;
    }
    if (shimmerDue && shimmers)
        m_shimmerFrame = time;
    m_spinnerStep = step;
    if (m_animating.isEmpty()) {
        m_frameTimer.stop();
        return;
    }
    // Between shimmer frames and spinner steps there is nothing to paint.
    const qint64 stepLength = spinnerPeriod / DownloadRowView::spinnerSteps;
    const qint64 untilStep = (step + 1) * spinnerPeriod / DownloadRowView::spinnerSteps - time;
    m_frameTimer.setInterval(int(everyFrame ? frameInterval
            : shimmers                      ? shimmerFrameInterval
                       : std::clamp<qint64>(untilStep, frameInterval, stepLength)));
}

QUuid DownloadListDelegate::cardId(const QModelIndex &index) const
{
    return index.data(DownloadJobRoles::IdRole).toUuid();
}

QString DownloadListDelegate::cardName(const QModelIndex &index) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return {};
    const DownloadRowContent c = DownloadRowView::content(*job, state(job->id));
    return CardPainting::readText(c.title) + QStringLiteral(", ")
        + CardPainting::readText(c.statusText);
}

QString DownloadListDelegate::cardDescription(const QModelIndex &index) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return {};
    const DownloadRowContent c = DownloadRowView::content(*job, state(job->id));
    QStringList parts;
    for (const QString &part :
        { c.percent, c.speed, c.eta, c.transferred, CardPainting::readText(c.link, Qt::ElideMiddle),
            CardPainting::readText(c.channel), c.quality, c.format, c.size, c.duration }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    // The playlist strip above the card is painted in the card's row: it is read with the card.
    if (const std::optional<PlaylistJobGroup> group = headerAt(index)) {
        const PlaylistHeaderView::Content header = PlaylistHeaderView::content(*group);
        QString strip = CardPainting::readText(header.title) + QLatin1Char(' ') + header.countText;
        if (!header.doneText.isEmpty())
            strip += QStringLiteral(", ") + header.doneText;
        parts.prepend(strip);
    }
    return parts.join(QStringLiteral(", "));
}

CardFrame DownloadListDelegate::cardFrame(const QRect &itemRect, const QModelIndex &index) const
{
    return { cardRect(itemRect, index), DownloadRowView::cornerRadius };
}

QList<CardButton> DownloadListDelegate::cardButtons(
    const QRect &itemRect, const QModelIndex &index) const
{
    QList<CardButton> result;
    for (const RowButton &b : buttons(itemRect, index))
        result.append(CardButton { int(b.kind), b.rect, b.accessibleName, b.accessibleHint });
    return result;
}

std::optional<CardButton> DownloadListDelegate::cardButtonAt(
    const QRect &itemRect, const QModelIndex &index, const QPointF &position) const
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return std::nullopt;
    const std::optional<RowButton> b
        = DownloadRowView::buttonAt(*job, cardRect(itemRect, index), position);
    if (!b)
        return std::nullopt;
    return CardButton { int(b->kind), b->rect, b->accessibleName, b->accessibleHint };
}

void DownloadListDelegate::activateButton(const QModelIndex &index, int kind)
{
    activate(index, RowButtonKind(kind));
}

QRegion DownloadListDelegate::changedRegion(
    const QRect &itemRect, const QModelIndex &index, const QList<int> &roles) const
{
    if (roles.isEmpty() || roles.contains(DownloadJobRoles::PlaylistHeaderRole))
        return itemRect;
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job)
        return itemRect;
    const auto painted = m_paintedRunning.constFind(job->id);
    if (painted == m_paintedRunning.cend()
        || !DownloadRowView::differsOnlyInProgress(*painted, *job))
        return itemRect;
    const QRectF cardArea = cardRect(itemRect, *job, headerAt(index).has_value());
    const QRectF progress = DownloadRowView::progressTrack(*job, cardArea)
                                .united(DownloadRowView::statusLine(*job, cardArea));
    // A card that animates is painted again within a frame anyway: the report joins that frame
    // rather than costing a repaint of its own.
    const auto animation = m_animating.find(job->id);
    if (animation != m_animating.end() && m_frameTimer.isActive()) {
        animation->changed = progress.translated(-QPointF(itemRect.topLeft()));
        // The frames of a shimmer or a spinner come further apart.
        if (m_frameTimer.interval() > frameInterval)
            m_frameTimer.start(frameInterval);
        return {};
    }
    return progress.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void DownloadListDelegate::activate(const QModelIndex &index, RowButtonKind kind)
{
    const std::optional<DownloadJobViewModel> job = jobAt(index);
    if (!job || !DownloadRowView::content(*job, state(job->id)).buttons.contains(kind))
        return;
    trigger(kind, *job);
}

void DownloadListDelegate::trigger(RowButtonKind kind, const DownloadJobViewModel &job)
{
    switch (kind) {
    case RowButtonKind::cancel:
        emit cancelRequested(job.id);
        break;
    case RowButtonKind::clearFailed:
    case RowButtonKind::clearCompleted:
        emit dismissRequested(job.id);
        break;
    case RowButtonKind::play:
        emit openRequested(job.status.path());
        break;
    case RowButtonKind::reveal:
        emit revealRequested(job.status.path());
        break;
    }
}
