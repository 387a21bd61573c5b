#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

// The sites the downloads screen advertises, each as a small coloured badge with a white mark.
enum class SiteBadge {
    YouTube,
    SoundCloud,
    Facebook,
    Vimeo,
    TikTok,
    Twitch,
    Dailymotion,
    Instagram,
    Twitter,
    Reddit,
};

// The box every badge lays out in. Some backgrounds are 32 high and stand out of it by one pixel
// at the top and bottom.
inline constexpr QSizeF siteBadgeBoxSize { 42, 30 };

// The badges in the order the supported-sites footer shows them.
const QList<SiteBadge> &allSiteBadges();
// The site's name, shown as the badge's tooltip.
QString siteBadgeName(SiteBadge badge);
// The area the badge paints, relative to the top-left corner of its box; taller than the box
// where the background overhangs it.
QRectF siteBadgePaintedRect(SiteBadge badge);
// Paints the badge with its box at `boxTopLeft`, overhang included, on any painter (the job
// list paints its footer inside a list view, without widgets).
void paintSiteBadge(QPainter &painter, SiteBadge badge, const QPointF &boxTopLeft);

// A badge as a widget of exactly the box's size. A child widget cannot paint outside its own
// rectangle, so the rows that overhang the box are painted on the parent, in the parent's paint
// event just before the parent's own painting; a parent that fills those rows itself in its
// paintEvent covers them.
class SiteBadgeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SiteBadgeWidget(SiteBadge badge, QWidget *parent = nullptr);
    ~SiteBadgeWidget() override;

    SiteBadge badge() const { return m_badge; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the overhang lies in the parent's coordinates when the box sits at `boxTopLeft`.
    QRegion overhangInParent(const QPoint &boxTopLeft) const;
    void watchParent(QWidget *parent);

    SiteBadge m_badge;
    QWidget *m_watchedParent = nullptr;
};

class YouTubeLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit YouTubeLogo(QWidget *parent = nullptr);
};

class SoundCloudLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit SoundCloudLogo(QWidget *parent = nullptr);
};

class FacebookLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit FacebookLogo(QWidget *parent = nullptr);
};

class VimeoLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit VimeoLogo(QWidget *parent = nullptr);
};

class TikTokLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit TikTokLogo(QWidget *parent = nullptr);
};

class TwitchLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit TwitchLogo(QWidget *parent = nullptr);
};

class DailymotionLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit DailymotionLogo(QWidget *parent = nullptr);
};

class InstagramLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit InstagramLogo(QWidget *parent = nullptr);
};

class TwitterLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit TwitterLogo(QWidget *parent = nullptr);
};

class RedditLogo : public SiteBadgeWidget
{
    Q_OBJECT
public:
    explicit RedditLogo(QWidget *parent = nullptr);
};

// The badge's own widget class (YouTubeLogo for SiteBadge::YouTube, ...).
SiteBadgeWidget *createSiteBadgeWidget(SiteBadge badge, QWidget *parent = nullptr);
