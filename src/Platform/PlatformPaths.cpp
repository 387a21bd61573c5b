#include "Platform/PlatformPaths.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace PlatformPaths {

namespace {
QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList locations = QStandardPaths::standardLocations(location);
    return locations.isEmpty() ? QString() : locations.first();
}
} // namespace

QString applicationSupportBase()
{
    return firstLocation(QStandardPaths::GenericDataLocation);
}

QString libraryBase()
{
    // Qt 6.4 has no state location yet; follow the XDG base-directory rules directly.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir::cleanPath(state);
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
}

QString downloadsFolder()
{
    return firstLocation(QStandardPaths::DownloadLocation);
}

QString homeFolder()
{
    return QDir::homePath();
}

} // namespace PlatformPaths
