#pragma once

#include "Models/RawValue.h"

#include <QStringList>

enum class CookieBrowser { chrome, firefox, brave };

QString rawValue(CookieBrowser browser);
QString displayName(CookieBrowser browser);
template <> const QList<CookieBrowser> &allCases<CookieBrowser>();
