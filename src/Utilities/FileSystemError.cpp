#include "Utilities/FileSystemError.h"

QString FileSystemError::description() const
{
    switch (m_kind) {
    case Kind::directoryCreationFailed:
        return QStringLiteral("Failed to create directory at ") + m_path;
    case Kind::applicationSupportNotFound:
        return PlatformProfile::applicationFolderNotFoundText(m_platform);
    case Kind::libraryDirectoryNotFound:
        return QStringLiteral("Could not locate Library directory");
    }
    return QString();
}
