#include "Views/Design.h"
#include "Views/DesignTokens.h"

#include <QApplication>
#include <QCache>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace Design {

namespace {

// Inter reads much like the interface font the screens were drawn for; where it is missing the
// desktop's own font is used.
QStringList fontFamilies()
{
    static const QStringList families = [] {
        QStringList list;
        if (QFontDatabase::families().contains(QStringLiteral("Inter")))
            list << QStringLiteral("Inter");
        list << QApplication::font().family();
        return list;
    }();
    return families;
}

struct SystemColour
{
    QRgb light;
    QRgb dark;
};

QColor system(const QPalette &palette, SystemColour colour, qreal opacity)
{
    return withOpacity(QColor::fromRgb(isDark(palette) ? colour.dark : colour.light), opacity);
}

} // namespace

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

QFont font(TextStyle style, QFont::Weight weight)
{
    return font(pixelSize(style), style == TextStyle::headline ? QFont::DemiBold : weight);
}

void useApplicationFont()
{
    // The desktop's family stays the fallback after the default is replaced.
    fontFamilies();
    QApplication::setFont(font(TextStyle::body));
}

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont monospaced(const QFont &base)
{
    QFont f = base;
    f.setFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

QFont monospacedDigits(const QFont &base)
{
    // Qt 6.4 cannot switch on the font's tabular figures (QFont::setFeature comes with 6.7), so
    // the digits keep the font's own widths there.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    QFont f = base;
    f.setFeature(QFont::Tag("tnum"), 1);
    return f;
#else
    return base;
#endif
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(std::clamp<float>(colour.alphaF() * opacity, 0, 1));
    return colour;
}

QColor accentFill(const QPalette &palette)
{
    return darkenedForWhite(accent(palette), accentLabelContrast);
}

QColor secondaryText(const QPalette &palette, qreal opacity, const QColor &fill)
{
    const QColor quieter = legible(secondary(palette, opacity), palette, textContrast, fill);
    if (opacity >= 1)
        return quieter;
    // Never louder than plain secondary text, which a raised quieter one could overtake.
    const QColor plain = legible(secondary(palette), palette, textContrast, fill);
    const QColor window = palette.color(QPalette::Window);
    return contrast(quieter, window) > contrast(plain, window) ? plain : quieter;
}

QColor focusRing(const QPalette &palette, const QColor &fill)
{
    return legible(accent(palette), palette, graphicContrast, fill);
}

QColor accent(const QPalette &palette, qreal opacity)
{
    return withOpacity(palette.color(QPalette::Active, QPalette::Highlight), opacity);
}

QColor systemBlue(const QPalette &palette, qreal opacity)
{
    return system(palette, { qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF) }, opacity);
}

QColor systemGreen(const QPalette &palette, qreal opacity)
{
    return system(palette, { qRgb(0x28, 0xA7, 0x45), qRgb(0x32, 0xD7, 0x4B) }, opacity);
}

QColor systemOrange(const QPalette &palette, qreal opacity)
{
    return system(palette, { qRgb(0xFF, 0x95, 0x00), qRgb(0xFF, 0x9F, 0x0A) }, opacity);
}

QColor systemRed(const QPalette &palette, qreal opacity)
{
    return system(palette, { qRgb(0xFF, 0x3B, 0x30), qRgb(0xFF, 0x45, 0x3A) }, opacity);
}

QColor systemGray(const QPalette &palette, qreal opacity)
{
    return system(palette, { qRgb(0x8E, 0x8E, 0x93), qRgb(0x98, 0x98, 0x9D) }, opacity);
}

QColor primary(const QPalette &palette, qreal opacity)
{
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

// Secondary text is the text colour with part of the ground showing through, as on the platform
// the screens were drawn for; it keeps its contrast in light and dark palettes alike.
QColor secondary(const QPalette &palette, qreal opacity)
{
    return withOpacity(
        palette.color(QPalette::WindowText), (isDark(palette) ? 0.55 : 0.5) * opacity);
}

QColor textBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal limit = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::clamp(radius, 0.0, limit);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }

    // Each corner starts (1 + smoothing) × r before the corner point: a cubic eases into a
    // shortened circular arc and a second cubic eases out, so the curvature has no jump where the
    // corner meets the straight edge. Smoothing shrinks where the sides leave no room for it.
    constexpr qreal smoothingWanted = 0.6;
    const qreal p = std::min((1 + smoothingWanted) * r, limit);
    const qreal smoothing = p / r - 1;
    const qreal arcDegrees = 90 * (1 - smoothing);
    const qreal arcSection = std::sin(qDegreesToRadians(arcDegrees / 2)) * r * std::sqrt(2.0);
    const qreal alpha = (90 - arcDegrees) / 2;
    const qreal p3ToP4 = r * std::tan(qDegreesToRadians(alpha / 2));
    const qreal beta = 45 * smoothing;
    const qreal c = p3ToP4 * std::cos(qDegreesToRadians(beta));
    const qreal d = c * std::tan(qDegreesToRadians(beta));
    const qreal b = (p - arcSection - c - d) / 3;
    const qreal a = 2 * b;

    // The top-right corner, relative to the corner point; the others are it turned by quarter
    // turns clockwise, in clockwise order.
    const std::array<QPointF, 4> corners
        = { rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft() };
    for (int k = 0; k < 4; ++k) {
        const QPointF corner = corners[k];
        auto at = [&](qreal x, qreal y) {
            for (int turn = 0; turn < k; ++turn)
                std::tie(x, y) = std::make_pair(-y, x);
            return corner + QPointF(x, y);
        };
        if (k == 0)
            path.moveTo(at(-p, 0));
        else
            path.lineTo(at(-p, 0));
        path.cubicTo(at(-p + a, 0), at(-p + a + b, 0), at(-p + a + b + c, d));
        const QPointF centre = at(-r, r);
        path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r),
            45 + arcDegrees / 2 - 90 * k, -arcDegrees);
        path.cubicTo(at(0, p - a - b), at(0, p - a), at(0, p));
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF &rect)
{
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

namespace {

QString symbolResource(const QString &name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Names of the freedesktop icon theme used when no drawing of our own is bundled.
QString themeName(const QString &name)
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download-symbolic") },
        { QStringLiteral("arrow.down.circle.fill"), QStringLiteral("folder-download-symbolic") },
        { QStringLiteral("clock.arrow.circlepath"),
            QStringLiteral("document-open-recent-symbolic") },
        { QStringLiteral("music.note"), QStringLiteral("audio-x-generic-symbolic") },
        { QStringLiteral("film"), QStringLiteral("video-x-generic-symbolic") },
        { QStringLiteral("gear"), QStringLiteral("emblem-system-symbolic") },
        { QStringLiteral("xmark"), QStringLiteral("window-close-symbolic") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close-symbolic") },
        { QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic") },
        { QStringLiteral("folder"), QStringLiteral("folder-symbolic") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic") },
        { QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("dialog-warning-symbolic") },
        { QStringLiteral("list.bullet"), QStringLiteral("view-list-symbolic") },
    };
    return names.value(name);
}

// One renderer per bundled drawing, made on first use.
QSvgRenderer *bundledRenderer(const QString &name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.constFind(name);
    if (found == renderers.cend()) {
        std::shared_ptr<QSvgRenderer> renderer;
        if (QFile::exists(symbolResource(name))) {
            renderer = std::make_shared<QSvgRenderer>(symbolResource(name));
            if (!renderer->isValid())
                renderer.reset();
        }
        found = renderers.insert(name, renderer);
    }
    return found->get();
}

// The symbol's shape at the painter's device-pixel ratio, filled with one colour.
QImage tintedImage(const QString &name, const QSizeF &size, qreal ratio, const QColor &colour)
{
    const QSize pixels = (size * ratio).toSize();
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (QSvgRenderer *renderer = bundledRenderer(name)) {
            QSizeF drawn = renderer->defaultSize().scaled(pixels, Qt::KeepAspectRatio);
            renderer->render(&p,
                QRectF(QPointF((pixels.width() - drawn.width()) / 2,
                           (pixels.height() - drawn.height()) / 2),
                    drawn));
        } else {
            const QIcon icon = QIcon::fromTheme(themeName(name));
            if (icon.isNull())
                return {};
            icon.paint(&p, QRect(QPoint(0, 0), pixels));
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(QString name, QColor colour)
        : m_name(std::move(name))
        , m_colour(colour)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor colour = m_colour;
        if (mode == QIcon::Disabled)
            colour = withOpacity(colour, 0.4);
        paintSymbol(*painter, m_name, rect, colour);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QColor colour = m_colour;
        if (mode == QIcon::Disabled)
            colour = withOpacity(colour, 0.4);
        return QPixmap::fromImage(tintedImage(m_name, size, scale, colour));
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_colour); }
    QString key() const override { return QStringLiteral("ZelpSymbol"); }

private:
    QString m_name;
    QColor m_colour;
};

} // namespace

namespace {

// Rendering a drawing costs far more than copying its pixels, and a list repaints the same few
// symbols in the same sizes and colours on every frame: keep the recent ones.
QImage cachedTintedImage(const QString &name, const QSizeF &size, qreal ratio, const QColor &colour)
{
    static QCache<QString, QImage> images(4 * 1024 * 1024);
    const QString key = name + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x')
        + QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio)
        + QLatin1Char('|') + QString::number(colour.rgba(), 16);
    if (const QImage *found = images.object(key))
        return *found;
    QImage image = tintedImage(name, size, ratio, colour);
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
    images.insert(key, new QImage(image), cost);
    return image;
}

} // namespace

bool hasSymbol(const QString &name)
{
    return bundledRenderer(name) || !QIcon::fromTheme(themeName(name)).isNull();
}

void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour)
{
    // The engine's device is where the pixels land: a widget painted through QWidget::render()
    // or into an effect's buffer reports its own ratio, the target may have another.
    const QPaintDevice *device
        = painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QImage image = cachedTintedImage(name, rect.size(), ratio, colour);
    if (!image.isNull())
        painter.drawImage(rect.topLeft(), image);
}

QIcon symbolIcon(const QString &name, const QColor &colour)
{
    return QIcon(new SymbolIconEngine(name, colour));
}

} // namespace Design

namespace DesignTokens {

QLinearGradient accentGradient(
    const QRectF &rect, const QPalette &palette, Qt::LayoutDirection layoutDirection)
{
    const qreal y = rect.center().y();
    const bool rtl = layoutDirection == Qt::RightToLeft;
    QLinearGradient gradient(
        QPointF(rtl ? rect.right() : rect.left(), y), QPointF(rtl ? rect.left() : rect.right(), y));
    gradient.setColorAt(0, Design::systemBlue(palette));
    gradient.setColorAt(1, Design::systemBlue(palette, 0.7));
    return gradient;
}

} // namespace DesignTokens
