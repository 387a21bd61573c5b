#pragma once

#include "Platform/PlatformProfile.h"
#include "Utilities/AppError.h"

class FileSystemError : public AppError
{
public:
    enum class Kind {
        directoryCreationFailed,
        applicationSupportNotFound,
        libraryDirectoryNotFound
    };

    static FileSystemError directoryCreationFailed(const QString &path)
    {
        return { Kind::directoryCreationFailed, path };
    }
    static FileSystemError applicationSupportNotFound(
        Platform platform = PlatformProfile::current())
    {
        FileSystemError e(Kind::applicationSupportNotFound, {});
        e.m_platform = platform;
        return e;
    }
    static FileSystemError libraryDirectoryNotFound()
    {
        return { Kind::libraryDirectoryNotFound, {} };
    }

    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    FileSystemError(Kind kind, const QString &path)
        : m_kind(kind)
        , m_path(path)
    {
    }

    Kind m_kind;
    QString m_path;
    Platform m_platform = PlatformProfile::current();
};
