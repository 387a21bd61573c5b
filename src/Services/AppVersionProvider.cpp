#include "Services/AppVersionProvider.h"

std::optional<QString> AppVersionProvider::shortVersion() const
{
    const QString version = QStringLiteral(ZELP_VERSION);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

const AppVersionProvider &AppVersionProvider::standard()
{
    static const AppVersionProvider provider;
    return provider;
}
