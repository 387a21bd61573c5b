#pragma once

// Contrast as the WCAG measures it, read off drawn pixels. Written here on its own, apart from
// the application's design code, so that a fault there does not hide itself in the measurement.
// Header-only: it needs QtGui, which only the Views and application tests link.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace Contrast {

inline double luminance(const QColor &colour)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

// The contrast ratio of two opaque colours, 1 to 21.
inline double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a label reads on what it is drawn on: `shown` and `blank` are one drawing with the label
// and without it, at the same size and pixel ratio. Of the pixels that the label changed, within
// `area` (logical pixels; all of the drawing when empty), the one furthest from the ground under
// it gives the label's colour (the core of a stroke); the result is that colour against the
// weakest ground under the label, so a label on a gradient is judged where the gradient is
// closest to it. 1 when the label changed nothing.
inline double labelOnGround(const QImage &shown, const QImage &blank, QRect area = {})
{
    const qreal pixelRatio = shown.devicePixelRatio();
    const QRect all(QPoint(0, 0), shown.size());
    const QRect pixels = area.isEmpty() ? all
                                        : QRect((QPointF(area.topLeft()) * pixelRatio).toPoint(),
                                            (QSizeF(area.size()) * pixelRatio).toSize())
                                              .intersected(all);
    QList<QPoint> changed;
    QColor label;
    double strongest = 1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor with = shown.pixelColor(x, y);
            const QColor without = blank.pixelColor(x, y);
            if (with == without)
                continue;
            changed.append(QPoint(x, y));
            if (const double r = ratio(with, without); r > strongest) {
                strongest = r;
                label = with;
            }
        }
    }
    if (changed.isEmpty())
        return 1;
    double weakest = strongest;
    for (const QPoint &p : std::as_const(changed))
        weakest = std::min(weakest, ratio(label, blank.pixelColor(p)));
    return weakest;
}

// The same for a label on a fill that changes only from top to bottom, measured on one drawing
// (for a control whose symbol would move if its label went): each row's ground is the colour
// most of that row shows within `area`.
inline double labelOnRows(const QImage &shown, QRect area)
{
    const qreal pixelRatio = shown.devicePixelRatio();
    const QRect pixels = QRect((QPointF(area.topLeft()) * pixelRatio).toPoint(),
        (QSizeF(area.size()) * pixelRatio).toSize())
                             .intersected(QRect(QPoint(0, 0), shown.size()));
    QList<std::pair<QPoint, QColor>> changed; // a pixel off its row's ground, and that ground
    QColor label;
    double strongest = 1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[shown.pixel(x, y)];
        const QColor ground
            = QColor::fromRgba(std::max_element(counts.cbegin(), counts.cend()).key());
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            if (pixel.rgba() == ground.rgba())
                continue;
            changed.append({ QPoint(x, y), ground });
            if (const double r = ratio(pixel, ground); r > strongest) {
                strongest = r;
                label = pixel;
            }
        }
    }
    double weakest = strongest;
    for (const auto &[point, ground] : std::as_const(changed)) {
        Q_UNUSED(point);
        weakest = std::min(weakest, ratio(label, ground));
    }
    return weakest;
}

} // namespace Contrast
