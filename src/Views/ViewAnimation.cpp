#include "Views/ViewAnimation.h"

#include <cmath>
#include <numbers>

namespace ViewAnimation {

namespace {

bool g_enabled = true;

constexpr qreal springResponse = 0.3; // seconds per (undamped) period
constexpr qreal springSettle = 0.35; // seconds until the motion is within 1 % of its end

// x(t) = 1 - (1 + ωt)·e^(-ωt), scaled so the curve ends exactly at 1.
qreal criticallyDamped(qreal progress)
{
    constexpr qreal omega = 2 * std::numbers::pi / springResponse;
    const auto at = [](qreal t) { return 1 - (1 + omega * t) * std::exp(-omega * t); };
    static const qreal end = at(springSettle);
    return at(progress * springSettle) / end;
}

} // namespace

bool enabled()
{
    return g_enabled;
}

void setEnabled(bool enabled)
{
    g_enabled = enabled;
}

QEasingCurve spring()
{
    QEasingCurve curve;
    curve.setCustomType(&criticallyDamped);
    return curve;
}

int springDuration()
{
    return int(springSettle * 1000);
}

} // namespace ViewAnimation
