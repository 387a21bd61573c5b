#pragma once

#include <QString>

// The platform whose rules apply. Rules that differ between platforms are pure functions
// taking this value, so both sets of values can be tested on any machine.
enum class Platform { macOS, Linux };

namespace PlatformProfile {

// The platform this build runs on.
constexpr Platform current()
{
#if defined(Q_OS_MACOS) || defined(__APPLE__)
    return Platform::macOS;
#else
    return Platform::Linux;
#endif
}

// The machine name as uname reports it (e.g. "x86_64", "aarch64", "arm64").
QString machineName();

} // namespace PlatformProfile
