#include "Views/SiteBadges.h"
#include "Views/Design.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

namespace {

QRectF centred(const QSizeF &size, const QPointF &move = {})
{
    return QRectF(QPointF((siteBadgeBoxSize.width() - size.width()) / 2 + move.x(),
                      (siteBadgeBoxSize.height() - size.height()) / 2 + move.y()),
        size);
}

QColor rgb(float red, float green, float blue)
{
    return QColor::fromRgbF(red, green, blue);
}

const QColor redditRed = rgb(1, 0.27f, 0);

// Butt caps, miter joins. Qt measures the miter limit from the join point, half of the ratio of
// miter length to line width, so a ratio of 10 is 5 here.
QPen strokePen(const QColor &colour, qreal width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(5);
    return pen;
}

void fillPath(QPainter &painter, QPainterPath path, const QColor &colour)
{
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, colour);
}

void fillEllipse(QPainter &painter, const QRectF &frame, const QColor &colour)
{
    QPainterPath path;
    path.addEllipse(frame);
    fillPath(painter, path, colour);
}

void strokePath(QPainter &painter, const QPainterPath &path, const QColor &colour, qreal width)
{
    painter.strokePath(path, strokePen(colour, width));
}

// A polygon given as points of its frame, placed at the frame's position.
QPainterPath polygonIn(const QRectF &frame, std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(frame.topLeft() + point);
        else
            path.lineTo(frame.topLeft() + point);
        first = false;
    }
    path.closeSubpath();
    return path;
}

QSvgRenderer *templateRenderer(const QString &name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.constFind(name);
    if (found == renderers.cend())
        found = renderers.insert(name,
            std::make_shared<QSvgRenderer>(
                QStringLiteral(":/badges/") + name + QStringLiteral(".svg")));
    return found->get()->isValid() ? found->get() : nullptr;
}

// The template image's shape, scaled to fit `frame` with its aspect kept and painted white.
void paintTemplate(QPainter &painter, const QString &name, const QRectF &frame)
{
    QSvgRenderer *renderer = templateRenderer(name);
    if (!renderer)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(qCeil(frame.width() * ratio), qCeil(frame.height() * ratio));

    static QHash<QString, QImage> cache;
    const QString key = name + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x')
        + QString::number(pixels.height());
    QImage image = cache.value(key);
    if (image.isNull()) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF drawn = QSizeF(renderer->defaultSize()).scaled(pixels, Qt::KeepAspectRatio);
        renderer->render(&p,
            QRectF(QPointF((pixels.width() - drawn.width()) / 2,
                       (pixels.height() - drawn.height()) / 2),
                drawn));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), Qt::white);
        p.end();
        cache.insert(key, image);
    }
    painter.drawImage(frame, image);
}

void paintTemplateBadge(QPainter &painter, const QPainterPath &background, const QColor &colour,
    const QString &image, qreal imageSize)
{
    fillPath(painter, background, colour);
    paintTemplate(painter, image, centred({ imageSize, imageSize }));
}

QPainterPath roundedSquare32()
{
    return Design::continuousRoundedRect(centred({ 32, 32 }), 6);
}

QPainterPath circle32()
{
    QPainterPath path;
    path.addEllipse(centred({ 32, 32 }));
    return path;
}

void paintCircleLogoBadge(
    QPainter &painter, float red, float green, float blue, const QPainterPath &glyph)
{
    fillPath(painter, circle32(), rgb(red, green, blue));
    fillPath(painter, glyph, Qt::white);
}

void paintYouTube(QPainter &painter)
{
    const QRectF frame = centred({ 42, 30 });
    fillPath(painter, Design::continuousRoundedRect(frame, 8), rgb(1, 0, 0));
    fillPath(painter, polygonIn(frame, { { 16, 9 }, { 16, 21 }, { 28, 15 } }), Qt::white);
}

void paintFacebook(QPainter &painter)
{
    const QRectF frame = centred({ 32, 32 });
    const QPointF o = frame.topLeft();
    QPainterPath f;
    f.moveTo(o + QPointF(18, 26));
    f.lineTo(o + QPointF(18, 17));
    f.lineTo(o + QPointF(22, 17));
    f.lineTo(o + QPointF(22.5, 14));
    f.lineTo(o + QPointF(18, 14));
    f.lineTo(o + QPointF(18, 12));
    f.quadTo(o + QPointF(18, 10), o + QPointF(20, 10));
    f.lineTo(o + QPointF(22, 10));
    f.lineTo(o + QPointF(22, 7));
    f.lineTo(o + QPointF(19, 7));
    f.quadTo(o + QPointF(14, 7), o + QPointF(14, 12));
    f.lineTo(o + QPointF(14, 14));
    f.lineTo(o + QPointF(11, 14));
    f.lineTo(o + QPointF(11, 17));
    f.lineTo(o + QPointF(14, 17));
    f.lineTo(o + QPointF(14, 26));
    f.closeSubpath();
    paintCircleLogoBadge(painter, 0.06f, 0.52f, 0.98f, f);
}

void paintVimeo(QPainter &painter)
{
    const QPainterPath v = polygonIn(centred({ 32, 32 }),
        { { 10, 11 }, { 16, 22 }, { 22, 11 }, { 19, 11 }, { 16, 18 }, { 13, 11 } });
    paintCircleLogoBadge(painter, 0.1f, 0.82f, 0.95f, v);
}

void paintInstagram(QPainter &painter)
{
    const QRectF frame = centred({ 30, 30 });
    QLinearGradient gradient(frame.topRight(), frame.bottomLeft());
    gradient.setColorAt(0, rgb(0.51f, 0.23f, 0.72f));
    gradient.setColorAt(0.5, rgb(0.89f, 0.19f, 0.42f));
    gradient.setColorAt(1, rgb(0.99f, 0.69f, 0.27f));
    painter.fillPath(Design::continuousRoundedRect(frame, 8), gradient);

    strokePath(painter, Design::continuousRoundedRect(centred({ 22, 22 }), 6), Qt::white, 2.5);
    QPainterPath lens;
    lens.addEllipse(centred({ 10, 10 }));
    strokePath(painter, lens, Qt::white, 2.5);
    fillEllipse(painter, centred({ 3, 3 }, { 6, -6 }), Qt::white);
}

void paintReddit(QPainter &painter)
{
    const QRectF frame = centred({ 32, 32 });
    const QPointF o = frame.topLeft();
    fillEllipse(painter, frame, redditRed);

    QPainterPath antenna;
    antenna.moveTo(o + QPointF(18, 6));
    antenna.quadTo(o + QPointF(20, 4), o + QPointF(22, 4));
    strokePath(painter, antenna, Qt::white, 1.5);
    fillEllipse(painter, centred({ 4, 4 }, { 5, -10 }), Qt::white);

    fillEllipse(painter, centred({ 22, 16 }, { 0, 3 }), Qt::white);
    fillEllipse(painter, centred({ 8, 8 }, { -10, -2 }), Qt::white);
    fillEllipse(painter, centred({ 8, 8 }, { 10, -2 }), Qt::white);
    fillEllipse(painter, centred({ 6, 6 }, { -5, 2 }), redditRed);
    fillEllipse(painter, centred({ 6, 6 }, { 5, 2 }), redditRed);

    QPainterPath mouth;
    mouth.moveTo(o + QPointF(12, 21));
    mouth.quadTo(o + QPointF(16, 24), o + QPointF(20, 21));
    strokePath(painter, mouth, redditRed, 1.5);
}

} // namespace

const QList<SiteBadge> &allSiteBadges()
{
    static const QList<SiteBadge> badges = {
        SiteBadge::YouTube,
        SiteBadge::SoundCloud,
        SiteBadge::Facebook,
        SiteBadge::Vimeo,
        SiteBadge::TikTok,
        SiteBadge::Twitch,
        SiteBadge::Dailymotion,
        SiteBadge::Instagram,
        SiteBadge::Twitter,
        SiteBadge::Reddit,
    };
    return badges;
}

QString siteBadgeName(SiteBadge badge)
{
    switch (badge) {
    case SiteBadge::YouTube:
        return QStringLiteral("YouTube");
    case SiteBadge::SoundCloud:
        return QStringLiteral("SoundCloud");
    case SiteBadge::Facebook:
        return QStringLiteral("Facebook");
    case SiteBadge::Vimeo:
        return QStringLiteral("Vimeo");
    case SiteBadge::TikTok:
        return QStringLiteral("TikTok");
    case SiteBadge::Twitch:
        return QStringLiteral("Twitch");
    case SiteBadge::Dailymotion:
        return QStringLiteral("Dailymotion");
    case SiteBadge::Instagram:
        return QStringLiteral("Instagram");
    case SiteBadge::Twitter:
        return QStringLiteral("X (Twitter)");
    case SiteBadge::Reddit:
        return QStringLiteral("Reddit");
    }
    return {};
}

QRectF siteBadgePaintedRect(SiteBadge badge)
{
    switch (badge) {
    case SiteBadge::YouTube:
        return centred({ 42, 30 });
    case SiteBadge::Instagram:
        return centred({ 30, 30 });
    case SiteBadge::SoundCloud:
    case SiteBadge::Facebook:
    case SiteBadge::Vimeo:
    case SiteBadge::TikTok:
    case SiteBadge::Twitch:
    case SiteBadge::Dailymotion:
    case SiteBadge::Twitter:
    case SiteBadge::Reddit:
        break;
    }
    return centred({ 32, 32 });
}

void paintSiteBadge(QPainter &painter, SiteBadge badge, const QPointF &boxTopLeft)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.translate(boxTopLeft);
    switch (badge) {
    case SiteBadge::YouTube:
        paintYouTube(painter);
        break;
    case SiteBadge::SoundCloud:
        paintTemplateBadge(
            painter, roundedSquare32(), rgb(1, 0.33f, 0), QStringLiteral("soundcloud"), 22);
        break;
    case SiteBadge::Facebook:
        paintFacebook(painter);
        break;
    case SiteBadge::Vimeo:
        paintVimeo(painter);
        break;
    case SiteBadge::TikTok:
        paintTemplateBadge(painter, roundedSquare32(), Qt::black, QStringLiteral("tiktok"), 20);
        break;
    case SiteBadge::Twitch:
        paintTemplateBadge(
            painter, roundedSquare32(), rgb(0.569f, 0.275f, 1), QStringLiteral("twitch"), 20);
        break;
    case SiteBadge::Dailymotion:
        paintTemplateBadge(
            painter, roundedSquare32(), rgb(0, 0.4f, 0.863f), QStringLiteral("dailymotion"), 20);
        break;
    case SiteBadge::Instagram:
        paintInstagram(painter);
        break;
    case SiteBadge::Twitter:
        paintTemplateBadge(painter, circle32(), Qt::black, QStringLiteral("x"), 18);
        break;
    case SiteBadge::Reddit:
        paintReddit(painter);
        break;
    }
    painter.restore();
}

SiteBadgeWidget::SiteBadgeWidget(SiteBadge badge, QWidget *parent)
    : QWidget(parent)
    , m_badge(badge)
{
    setFixedSize(siteBadgeBoxSize.toSize());
    setToolTip(siteBadgeName(badge));
    watchParent(parent);
}

SiteBadgeWidget::~SiteBadgeWidget()
{
    watchParent(nullptr);
}

QSize SiteBadgeWidget::sizeHint() const
{
    return siteBadgeBoxSize.toSize();
}

QRegion SiteBadgeWidget::overhangInParent(const QPoint &boxTopLeft) const
{
    const QRect painted = siteBadgePaintedRect(m_badge).translated(boxTopLeft).toAlignedRect();
    return QRegion(painted) - QRegion(QRect(boxTopLeft, size()));
}

void SiteBadgeWidget::watchParent(QWidget *parent)
{
    if (m_watchedParent == parent)
        return;
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
    m_watchedParent = parent;
    // Badges without an overhang need nothing from their parent.
    if (m_watchedParent && !overhangInParent({}).isEmpty())
        m_watchedParent->installEventFilter(this);
}

bool SiteBadgeWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentAboutToChange:
        if (m_watchedParent)
            m_watchedParent->update(overhangInParent(pos()));
        watchParent(nullptr);
        break;
    case QEvent::ParentChange:
        watchParent(parentWidget());
        if (m_watchedParent)
            m_watchedParent->update(overhangInParent(pos()));
        break;
    case QEvent::Move:
        if (m_watchedParent)
            m_watchedParent->update(overhangInParent(static_cast<QMoveEvent *>(event)->oldPos())
                + overhangInParent(pos()));
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (m_watchedParent)
            m_watchedParent->update(overhangInParent(pos()));
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool SiteBadgeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Paint
        && isVisibleTo(m_watchedParent)) {
        const QRegion region
            = overhangInParent(pos()) & static_cast<QPaintEvent *>(event)->region();
        if (!region.isEmpty()) {
            QPainter painter(m_watchedParent);
            painter.setClipRegion(region);
            paintSiteBadge(painter, m_badge, pos());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SiteBadgeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSiteBadge(painter, m_badge, QPointF(0, 0));
}

YouTubeLogo::YouTubeLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::YouTube, parent)
{
}

SoundCloudLogo::SoundCloudLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::SoundCloud, parent)
{
}

FacebookLogo::FacebookLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Facebook, parent)
{
}

VimeoLogo::VimeoLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Vimeo, parent)
{
}

TikTokLogo::TikTokLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::TikTok, parent)
{
}

TwitchLogo::TwitchLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Twitch, parent)
{
}

DailymotionLogo::DailymotionLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Dailymotion, parent)
{
}

InstagramLogo::InstagramLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Instagram, parent)
{
}

TwitterLogo::TwitterLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Twitter, parent)
{
}

RedditLogo::RedditLogo(QWidget *parent)
    : SiteBadgeWidget(SiteBadge::Reddit, parent)
{
}

SiteBadgeWidget *createSiteBadgeWidget(SiteBadge badge, QWidget *parent)
{
    switch (badge) {
    case SiteBadge::YouTube:
        return new YouTubeLogo(parent);
    case SiteBadge::SoundCloud:
        return new SoundCloudLogo(parent);
    case SiteBadge::Facebook:
        return new FacebookLogo(parent);
    case SiteBadge::Vimeo:
        return new VimeoLogo(parent);
    case SiteBadge::TikTok:
        return new TikTokLogo(parent);
    case SiteBadge::Twitch:
        return new TwitchLogo(parent);
    case SiteBadge::Dailymotion:
        return new DailymotionLogo(parent);
    case SiteBadge::Instagram:
        return new InstagramLogo(parent);
    case SiteBadge::Twitter:
        return new TwitterLogo(parent);
    case SiteBadge::Reddit:
        return new RedditLogo(parent);
    }
    return nullptr;
}

#include "moc_SiteBadges.cpp"
