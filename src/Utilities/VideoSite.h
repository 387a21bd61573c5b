#pragma once

#include <QLatin1String>

// The video site's domain names, shared by link normalisation, the thumbnail rule and the
// metadata lookup's choice of oEmbed.
namespace VideoSite {

inline constexpr QLatin1String mainDomain { "youtube.com" };
inline constexpr QLatin1String noCookieDomain { "youtube-nocookie.com" };
inline constexpr QLatin1String shortLinkDomain { "youtu.be" };

} // namespace VideoSite
