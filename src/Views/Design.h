#pragma once

#include "Views/Legibility.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QString>

class QPainter;

// The one place where the screens' text styles, colours, shapes and symbols become Qt fonts,
// palette colours, paths and icons. Views never pick a font size or a colour of their own.
namespace Design {

enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2,
};

// Pixel size of a text style (sizes are logical pixels, like every length of the design).
int pixelSize(TextStyle style);
// The application font at a text style's size. headline is semibold; the others take `weight`.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// Makes the body font the application's default, so that what Qt draws with its default font
// (menus, context menus, standard dialogs) matches the screens.
void useApplicationFont();
// The application font at an explicit pixel size.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The same font with the monospaced design (digits and letters of one width).
QFont monospaced(const QFont &font);
// Digits of one width in a proportional font, so changing numbers do not shift their text.
QFont monospacedDigits(const QFont &font);

// True when the palette's window colour is dark; the system colours then take their dark forms.
bool isDark(const QPalette &palette);

QColor accent(const QPalette &palette, qreal opacity = 1);
QColor systemBlue(const QPalette &palette, qreal opacity = 1);
QColor systemGreen(const QPalette &palette, qreal opacity = 1);
QColor systemOrange(const QPalette &palette, qreal opacity = 1);
QColor systemRed(const QPalette &palette, qreal opacity = 1);
QColor systemGray(const QPalette &palette, qreal opacity = 1);
// The text colour, and the quieter colour of secondary text, each at an extra opacity.
QColor primary(const QPalette &palette, qreal opacity = 1);
QColor secondary(const QPalette &palette, qreal opacity = 1);
// Background of editable text, and of controls.
QColor textBackground(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor withOpacity(QColor colour, qreal opacity);

// White labels stand on the accent. A light accent (many desktops choose one) is darkened, its
// hue kept, until white on it reaches this contrast: a step above the minimum, so that a hover
// that lightens the fill still keeps the minimum.
inline constexpr qreal accentLabelContrast = 4.6;
// The fill behind white labels: the accent, darkened where white would not read on it.
QColor accentFill(const QPalette &palette);

// Secondary text at an extra opacity, kept readable on the palette's grounds (and `fill` over
// them).
QColor secondaryText(
    const QPalette &palette, qreal opacity = 1, const QColor &fill = Qt::transparent);
// The accent as a focus ring: readable as a shape on the palette's grounds.
QColor focusRing(const QPalette &palette, const QColor &fill = Qt::transparent);

// A rounded rectangle with continuous (curvature-continuous) corners; the radius is clamped so
// that a radius of half the shorter side or more gives a capsule.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);
// A capsule (fully rounded ends) of the rectangle, with continuous corners.
QPainterPath capsule(const QRectF &rect);

// The symbols the screens name ("arrow.down.circle", "xmark", "play.fill", ...), drawn in one
// colour. Unknown names draw nothing.
bool hasSymbol(const QString &name);
void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour);
// The symbol as an icon of one colour, sharp at every device-pixel ratio.
QIcon symbolIcon(const QString &name, const QColor &colour);

} // namespace Design
