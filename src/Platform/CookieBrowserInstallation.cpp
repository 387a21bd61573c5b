#include "Platform/CookieBrowserInstallation.h"

#include "Platform/PlatformPaths.h"

#include <QFileInfo>

namespace {
QString bundleName(CookieBrowser browser)
{
    switch (browser) {
    case CookieBrowser::chrome:
        return QStringLiteral("Google Chrome.app");
    case CookieBrowser::firefox:
        return QStringLiteral("Firefox.app");
    case CookieBrowser::brave:
        return QStringLiteral("Brave Browser.app");
    }
    return QString();
}
} // namespace

QStringList applicationPaths(CookieBrowser browser, Platform platform, const QString &home)
{
    if (platform == Platform::macOS) {
        const QString bundle = bundleName(browser);
        return { QStringLiteral("/Applications/") + bundle,
            home + QStringLiteral("/Applications/") + bundle };
    }
    switch (browser) {
    case CookieBrowser::chrome:
        return { home + QStringLiteral("/.config/google-chrome"),
            home + QStringLiteral("/.var/app/com.google.Chrome/config/google-chrome") };
    case CookieBrowser::firefox:
        return { home + QStringLiteral("/.mozilla/firefox"),
            home + QStringLiteral("/snap/firefox/common/.mozilla/firefox") };
    case CookieBrowser::brave:
        return {
            home + QStringLiteral("/.config/BraveSoftware/Brave-Browser"),
            home + QStringLiteral("/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser")
        };
    }
    return {};
}

QStringList applicationPaths(CookieBrowser browser)
{
    return applicationPaths(browser, PlatformProfile::current(), PlatformPaths::homeFolder());
}

bool isInstalled(CookieBrowser browser)
{
    for (const QString &path : applicationPaths(browser)) {
        if (QFileInfo::exists(path))
            return true;
    }
    return false;
}
