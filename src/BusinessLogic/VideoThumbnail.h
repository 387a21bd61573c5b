#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The video site's thumbnail rule: the address of a link's preview image, read from the link
// alone. Pure; used for new jobs and for history rows alike.
namespace VideoThumbnail {

// The video site's thumbnail address for a link, or none. thumbnailHost: the video site's image
// host (Endpoints::thumbnailHost).
std::optional<QUrl> thumbnailURL(const QString &link, const QUrl &thumbnailHost);

} // namespace VideoThumbnail
