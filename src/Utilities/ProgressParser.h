#pragma once

#include "Models/DownloadProgress.h"

#include <QString>
#include <QStringView>
#include <optional>

// Reads one line of yt-dlp's standard output into a progress report. Pure; safe from any thread.
class ProgressParser
{
public:
    // None for any other line or when a part does not convert. An ETA printed as H:MM:SS is read
    // with its hours. A fragmented download's approximate total ("~ 300.72KiB") is read as the
    // total, and a speed or an ETA printed as "Unknown" as 0.
    std::optional<DownloadProgress> parse(const QString &line) const;
    // A number with a size unit ("MiB", "kb", ...) in bytes; none for an unknown unit or overflow.
    static std::optional<qint64> bytes(double value, const QString &unit);
};
