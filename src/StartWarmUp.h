#pragma once

#include <thread>

namespace StartWarmUp {

// Starts a worker that loads what the first window waits for but no widget has to make: the
// SQLite driver the history opens with, the font configuration (the longest single step before
// the first window) and the image format plugins, which the first image read (the menu bar's own
// icon) asks one by one whether they can read it. Qt keeps them all for the whole process, so the
// main thread finds them ready. Call it once the QApplication exists. The worker is asked to stop
// and joined when the returned thread is destroyed; it stops between its steps.
std::jthread start();

} // namespace StartWarmUp
