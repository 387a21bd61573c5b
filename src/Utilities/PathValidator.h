#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Checks a folder chosen as the download folder.
class PathValidator
{
public:
    // None when the folder can be used; else the reason, as a user text ending in the path.
    static std::optional<QString> validate(const QString &path);
    // The same for the folder's file URL.
    static std::optional<QString> validate(const QUrl &folder);
};
