#include "Models/DownloadFormat.h"

QString rawValue(DownloadFormat format)
{
    return format == DownloadFormat::mp3 ? QStringLiteral("mp3") : QStringLiteral("mp4");
}

QString displayName(DownloadFormat format)
{
    return format == DownloadFormat::mp3 ? QStringLiteral("MP3") : QStringLiteral("MP4");
}

template <> const QList<DownloadFormat> &allCases<DownloadFormat>()
{
    static const QList<DownloadFormat> cases { DownloadFormat::mp4, DownloadFormat::mp3 };
    return cases;
}
