#include "Views/Legibility.h"

#include <QHash>
#include <QList>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace Design {

namespace {

qreal linear(float channel)
{
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &colour)
{
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

} // namespace

QColor over(const QColor &colour, const QColor &ground)
{
    const float a = colour.alphaF();
    const auto mix = [a](float top, float bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(mix(colour.redF(), ground.redF()),
        mix(colour.greenF(), ground.greenF()), mix(colour.blueF(), ground.blueF()));
}

qreal contrast(const QColor &foreground, const QColor &background)
{
    QColor ground = background;
    ground.setAlphaF(1);
    const qreal a = luminance(over(foreground, ground));
    const qreal b = luminance(ground);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor darkenedForWhite(const QColor &fill, qreal wanted)
{
    const QColor white(Qt::white);
    if (contrast(white, fill) >= wanted)
        return fill;
    // The lightness that reaches the contrast, searched in whole steps so that the colour that
    // is drawn (eight bits a channel) is the one that was measured.
    const QColor hsl = fill.toHsl();
    int low = 0;
    int high = hsl.lightness();
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        QColor candidate = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), mid, fill.alpha());
        if (contrast(white, candidate.toRgb()) >= wanted)
            low = mid;
        else
            high = mid - 1;
    }
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), low, fill.alpha()).toRgb();
}

QColor strengthenedOn(const QColor &colour, const QColor &ground, qreal wanted)
{
    QColor stronger = colour;
    // In steps of one alpha level, as the colour is drawn.
    while (stronger.alpha() < 255 && contrast(stronger, ground) < wanted)
        stronger.setAlpha(stronger.alpha() + 1);
    return stronger;
}

namespace {

// The opaque colour of `hsl`'s hue and saturation at `lightness`.
QColor atLightness(const QColor &hsl, int lightness)
{
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
}

// Whether `colour`, drawn on each of `grounds`, reaches `wanted` on all of them.
bool readsOnAll(const QColor &colour, const QList<QColor> &grounds, qreal wanted)
{
    return std::all_of(grounds.cbegin(), grounds.cend(),
        [&](const QColor &ground) { return contrast(colour, ground) >= wanted; });
}

QColor searchLegible(const QColor &colour, const QList<QColor> &grounds, qreal wanted)
{
    if (readsOnAll(colour, grounds, wanted))
        return colour;
    // The colour as it is seen on the first ground, opaque; then moved away from the grounds'
    // lightness, in whole steps so that the colour drawn is the one measured.
    const QColor seen = over(colour, grounds.first());
    const QColor hsl = seen.toHsl();
    const bool lightGround = luminance(grounds.first()) > 0.18;
    int near = hsl.lightness();
    int far = lightGround ? 0 : 255;
    if (!readsOnAll(atLightness(hsl, far), grounds, wanted))
        return atLightness(hsl, far);
    // The lightness nearest the seen one that still reads: `far` always reads, `near` does not.
    while (std::abs(far - near) > 1) {
        const int mid = (near + far) / 2;
        if (readsOnAll(atLightness(hsl, mid), grounds, wanted))
            far = mid;
        else
            near = mid;
    }
    return atLightness(hsl, far);
}

// Lists and cards ask for the same few colours on every frame: keep the answers, found without
// allocating.
struct LegibleKey
{
    QRgba64 colour;
    QRgba64 first;
    QRgba64 second; // the first again when there is one ground
    int wanted; // thousandths

    bool operator==(const LegibleKey &other) const
    {
        return colour == other.colour && first == other.first && second == other.second
            && wanted == other.wanted;
    }
};

size_t qHash(const LegibleKey &key, size_t seed = 0)
{
    return qHashMulti(
        seed, quint64(key.colour), quint64(key.first), quint64(key.second), key.wanted);
}

QColor legibleOnGrounds(
    const QColor &colour, const QColor &first, const QColor &second, qreal wanted)
{
    static QHash<LegibleKey, QColor> answers;
    const LegibleKey key { colour.rgba64(), first.rgba64(), second.rgba64(),
        int(std::lround(wanted * 1000)) };
    if (const auto found = answers.constFind(key); found != answers.cend())
        return *found;
    if (answers.size() > 4096)
        answers.clear();
    QList<QColor> grounds { first };
    if (second != first)
        grounds.append(second);
    // A little above what is wanted: the painter's blending rounds differently from `over`.
    const QColor answer = searchLegible(colour, grounds, wanted + 0.08);
    answers.insert(key, answer);
    return answer;
}

} // namespace

QColor legibleOn(const QColor &colour, const QColor &ground, qreal wanted)
{
    QColor opaque = ground;
    opaque.setAlphaF(1);
    return legibleOnGrounds(colour, opaque, opaque, wanted);
}

QColor legible(const QColor &colour, const QPalette &palette, qreal wanted, const QColor &fill)
{
    const auto ground = [&](QPalette::ColorRole role) {
        QColor plain = palette.color(QPalette::Active, role);
        plain.setAlphaF(1);
        return over(fill, plain);
    };
    return legibleOnGrounds(colour, ground(QPalette::Window), ground(QPalette::Base), wanted);
}

} // namespace Design
