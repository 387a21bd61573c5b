#pragma once

#include <QString>

// Where the platform keeps the user's folders. Each answer is the first location the
// platform reports, or an empty string when it reports none.
namespace PlatformPaths {

// Base of per-user application data ($XDG_DATA_HOME, default ~/.local/share).
QString applicationSupportBase();
// Base under which the log folder "Logs/Zelp" lives ($XDG_STATE_HOME, default ~/.local/state).
QString libraryBase();
// The user's Downloads folder, whether or not it exists.
QString downloadsFolder();
// The user's home folder.
QString homeFolder();

} // namespace PlatformPaths
