#pragma once

#include <QString>
#include <QStringList>

// A short DASH clip made with ffmpeg, for end-to-end runs of Debian's yt-dlp (which cannot read
// the height of a bare .mp4 served over HTTP): 360p H.264 video and AAC audio as separate
// representations, in one-second segments.
namespace DashClip {

// Writes <folder>/<name>.mpd and its segments. False, with ffmpeg's complaint in *error, when
// ffmpeg fails.
bool make(
    const QString &ffmpeg, const QString &folder, const QString &name, int seconds, QString *error);

// Further manifests over the same segments, so one clip serves as several videos with their own
// titles (yt-dlp names a generic video after its manifest). False when a copy fails.
bool copyManifest(const QString &folder, const QString &name, const QStringList &copies);

} // namespace DashClip
