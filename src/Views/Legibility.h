#pragma once

#include <QColor>
#include <Qt>

class QPalette;

// How well one colour reads on another, and the least change to a colour that makes it read.
namespace Design {

// `colour` laid over the opaque `ground`: the opaque colour that is seen.
QColor over(const QColor &colour, const QColor &ground);
// Contrast of two colours as the WCAG measures it (1 to 21), from their relative luminance; a
// translucent colour counts as laid over the other.
qreal contrast(const QColor &foreground, const QColor &background);
// The least contrast a label on a filled control (a prominent button, a chosen segment) keeps
// against its fill, in every state of the control.
inline constexpr qreal minimumLabelContrast = 4.5;
// `fill` darkened as little as needed for white on it to reach `contrast`; unchanged when it does.
QColor darkenedForWhite(const QColor &fill, qreal contrast);
// `colour` made more opaque, as little as needed, until it reaches `contrast` on `ground`; fully
// opaque at most.
QColor strengthenedOn(const QColor &colour, const QColor &ground, qreal contrast);

// What weak eyes need (WCAG 2 level AA): text against what is behind it, and the shapes that carry
// meaning (icons, a switch's track, focus rings) against theirs.
inline constexpr qreal textContrast = 4.5;
inline constexpr qreal graphicContrast = 3.0;
// `colour` as it is seen on `ground`, made darker (on a light ground) or lighter (on a dark one),
// its hue and saturation kept, as little as needed to reach `contrast`; unchanged when it does.
QColor legibleOn(const QColor &colour, const QColor &ground, qreal contrast = textContrast);
// The same on every ground the screens draw on in `palette` (its window and its editable text
// backgrounds), each with `fill` laid over it first: the colour reads on all of them.
QColor legible(const QColor &colour, const QPalette &palette, qreal contrast = textContrast,
    const QColor &fill = Qt::transparent);

} // namespace Design
