#pragma once

#include "Services/AppVersionProvider.h"

// A version provider whose short version the test chooses (none for a build without one).
class FixedVersionProvider : public AppVersionProvider
{
public:
    explicit FixedVersionProvider(std::optional<QString> version)
        : m_version(std::move(version))
    {
    }
    std::optional<QString> shortVersion() const override { return m_version; }

private:
    std::optional<QString> m_version;
};
