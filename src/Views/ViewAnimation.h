#pragma once

#include <QEasingCurve>

// Motion shared by the screens. Tests switch it off, so every change shows its end state at once
// and nothing waits for a frame clock.
namespace ViewAnimation {

bool enabled();
void setEnabled(bool enabled);

// A critically damped spring of 0.3 s response (no overshoot): the curve, and how long it takes
// to come to rest.
QEasingCurve spring();
int springDuration();

// The quick ease-in-out of small state changes (a switch's selection, a control dimming).
inline constexpr int quickDuration = 150;

} // namespace ViewAnimation
