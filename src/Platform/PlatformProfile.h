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

// The tool installer's texts that name the folder holding yt-dlp, ffmpeg and Deno: the
// Application Support folder on macOS, the data folder on Linux. `applicationFolder` is that
// folder's path (<data folder>/Zelp), empty when it is not known.
QString permissionDeniedText(Platform platform, const QString &applicationFolder);
QString applicationFolderNotFoundText(Platform platform);

// The note under the browser-cookie switch: what the system may ask before a browser's cookies
// can be read (the keychain on macOS, the desktop's keyring on Linux).
QString cookiePromptNote(Platform platform);

} // namespace PlatformProfile
