#include "Models/CookieBrowser.h"

QString rawValue(CookieBrowser browser)
{
    switch (browser) {
    case CookieBrowser::chrome:
        return QStringLiteral("chrome");
    case CookieBrowser::firefox:
        return QStringLiteral("firefox");
    case CookieBrowser::brave:
        return QStringLiteral("brave");
    }
    return QString();
}

QString displayName(CookieBrowser browser)
{
    switch (browser) {
    case CookieBrowser::chrome:
        return QStringLiteral("Chrome");
    case CookieBrowser::firefox:
        return QStringLiteral("Firefox");
    case CookieBrowser::brave:
        return QStringLiteral("Brave");
    }
    return QString();
}

template <> const QList<CookieBrowser> &allCases<CookieBrowser>()
{
    static const QList<CookieBrowser> cases { CookieBrowser::chrome, CookieBrowser::firefox,
        CookieBrowser::brave };
    return cases;
}
