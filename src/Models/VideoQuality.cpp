#include "Models/VideoQuality.h"

QString rawValue(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::audio_only:
        return QStringLiteral("audio_only");
    case VideoQuality::standard360p:
        return QStringLiteral("standard360p");
    case VideoQuality::standard480p:
        return QStringLiteral("standard480p");
    case VideoQuality::standard720p:
        return QStringLiteral("standard720p");
    case VideoQuality::high1080p:
        return QStringLiteral("high1080p");
    case VideoQuality::high1440p:
        return QStringLiteral("high1440p");
    case VideoQuality::high4k:
        return QStringLiteral("high4k");
    case VideoQuality::high8k:
        return QStringLiteral("high8k");
    }
    return QString();
}

QString displayName(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::audio_only:
        return QStringLiteral("Audio Only");
    case VideoQuality::standard360p:
        return QStringLiteral("360p");
    case VideoQuality::standard480p:
        return QStringLiteral("480p");
    case VideoQuality::standard720p:
        return QStringLiteral("720p");
    case VideoQuality::high1080p:
        return QStringLiteral("1080p");
    case VideoQuality::high1440p:
        return QStringLiteral("1440p");
    case VideoQuality::high4k:
        return QStringLiteral("4K (2160p)");
    case VideoQuality::high8k:
        return QStringLiteral("8K (4320p)");
    }
    return QString();
}

template <> const QList<VideoQuality> &allCases<VideoQuality>()
{
    static const QList<VideoQuality> cases {
        VideoQuality::audio_only,
        VideoQuality::standard360p,
        VideoQuality::standard480p,
        VideoQuality::standard720p,
        VideoQuality::high1080p,
        VideoQuality::high1440p,
        VideoQuality::high4k,
        VideoQuality::high8k,
    };
    return cases;
}
