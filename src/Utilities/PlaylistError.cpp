#include "Utilities/PlaylistError.h"

QString PlaylistError::description() const
{
    switch (m_kind) {
    case Kind::enumerationFailed:
        return QStringLiteral(
            "Could not load playlist. It may be private, deleted, or unavailable in your region.");
    case Kind::emptyPlaylist:
        return QStringLiteral("The playlist appears to be empty.");
    case Kind::networkError:
        return QStringLiteral("Could not load playlist. Please check your internet connection.");
    }
    return QString();
}
