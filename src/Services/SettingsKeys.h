#pragma once

#include <QLatin1String>

// Every key the application keeps in its settings store. Application keys carry the "com.zelp."
// prefix; the five download options are plain names.
namespace SettingsKeys {

inline constexpr QLatin1String downloadLocation { "com.zelp.downloadLocation" };
inline constexpr QLatin1String cookiesEnabled { "cookiesEnabled" };
inline constexpr QLatin1String selectedCookieBrowser { "selectedCookieBrowser" };
inline constexpr QLatin1String subtitlesEnabled { "subtitlesEnabled" };
inline constexpr QLatin1String subtitleFormat { "subtitleFormat" };
inline constexpr QLatin1String subtitleLanguage { "subtitleLanguage" };
inline constexpr QLatin1String hasCompletedOnboarding { "com.zelp.hasCompletedOnboarding" };
inline constexpr QLatin1String ytdlpVersion { "com.zelp.ytdlpVersion" };
inline constexpr QLatin1String pingHasInstalled { "com.zelp.ping.hasInstalled" };

} // namespace SettingsKeys
