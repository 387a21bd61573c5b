#pragma once

#include <QString>

// The application's folders, created on demand.
class FileSystemManager
{
public:
    // <Application Support>/Zelp. Throws FileSystemError::applicationSupportNotFound when the
    // platform reports no base folder, SystemError when the folder cannot be created.
    static QString applicationSupportDirectory();
    // <Library>/Logs/Zelp. Throws FileSystemError::libraryDirectoryNotFound or SystemError.
    static QString logsDirectory();
};
