#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QWidget;

// Work that the first frame of a window does not show waits until that frame is on screen: the
// window system has shown the window and its first paint is done. So the window maps and paints
// without waiting for it, and what the work shows (a sheet, an alert) comes after the window.
namespace FirstFrame {

// How long the work waits at most once the window is shown, for a window that the window system
// keeps hidden (another workspace, a minimised start).
inline constexpr std::chrono::milliseconds latest { 1000 };

// Runs `work` once, on a turn of the event loop after the first frame of `window`'s top-level
// window is on screen; at the next turn when it is on screen already. Nothing runs when `context`
// is gone first.
void whenShown(QWidget *window, QObject *context, std::function<void()> work);

} // namespace FirstFrame
