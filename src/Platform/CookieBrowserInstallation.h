#pragma once

#include "Models/CookieBrowser.h"
#include "Platform/PlatformProfile.h"

#include <QStringList>

// The two places where the browser is looked for, in the order they are tested.
// On macOS these are application bundles; on Linux, the browser's profile folders
// (yt-dlp reads cookies from the profile, so a profile is what makes a browser usable).
QStringList applicationPaths(CookieBrowser browser, Platform platform, const QString &home);
QStringList applicationPaths(CookieBrowser browser);

// True at the first of applicationPaths() that exists (a folder counts).
bool isInstalled(CookieBrowser browser);
