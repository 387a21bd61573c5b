#pragma once

#include "Models/RawValue.h"
#include "Services/PlatformProfile.h"

#include <QStringList>

enum class CookieBrowser { chrome, firefox, brave };

QString rawValue(CookieBrowser browser);
QString displayName(CookieBrowser browser);
template<>
const QList<CookieBrowser> &allCases<CookieBrowser>();

// The two places where the browser is looked for, in the order they are tested.
// On macOS these are application bundles; on Linux, the browser's profile folders
// (yt-dlp reads cookies from the profile, so a profile is what makes a browser usable).
QStringList applicationPaths(CookieBrowser browser, Platform platform, const QString &home);
QStringList applicationPaths(CookieBrowser browser);

// True at the first of applicationPaths() that exists (a folder counts).
bool isInstalled(CookieBrowser browser);
