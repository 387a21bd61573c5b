#pragma once

class QNetworkAccessManager;

namespace NetworkAccess {

// The process's one network access manager. Created on first use and kept for the rest of the
// process; it lives in the application's main thread.
QNetworkAccessManager *shared();

} // namespace NetworkAccess
