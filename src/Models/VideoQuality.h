#pragma once

#include "Models/RawValue.h"

enum class VideoQuality {
    audio_only,
    standard360p,
    standard480p,
    standard720p,
    high1080p,
    high1440p,
    high4k,
    high8k,
};

QString rawValue(VideoQuality quality);
QString displayName(VideoQuality quality);
template <> const QList<VideoQuality> &allCases<VideoQuality>();
