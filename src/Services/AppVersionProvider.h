#pragma once

#include <QString>
#include <optional>

// Supplies the application's short version string ("1.0.0"). Services ask this object rather
// than a global so tests can make the version missing.
class AppVersionProvider
{
public:
    virtual ~AppVersionProvider() = default;
    virtual std::optional<QString> shortVersion() const;

    // The version set by the build.
    static const AppVersionProvider &standard();
};
