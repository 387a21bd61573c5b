#pragma once

#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

// Sizes, the card corner and the progress gradient that every screen shares. Lengths are logical
// pixels (device-independent), so they stay sharp at any device-pixel ratio.
namespace DesignTokens {

inline constexpr qreal paddingLarge = 16;
inline constexpr qreal spacingSmall = 8;
inline constexpr qreal cornerRadius = 8;
inline constexpr qreal iconSizeLarge = 48;

// The system blue, then the same blue at opacity 0.7, from the leading to the trailing edge of
// `rect`, vertically centred. Leading is the left edge unless `layoutDirection` is right to left.
QLinearGradient accentGradient(const QRectF &rect, const QPalette &palette,
    Qt::LayoutDirection layoutDirection = Qt::LeftToRight);

} // namespace DesignTokens
