#include "Models/SubtitleFormat.h"

QString rawValue(SubtitleFormat format)
{
    return format == SubtitleFormat::vtt ? QStringLiteral("vtt") : QStringLiteral("srt");
}

QString displayName(SubtitleFormat format)
{
    return format == SubtitleFormat::vtt ? QStringLiteral("WebVTT") : QStringLiteral("SRT");
}

template <> const QList<SubtitleFormat> &allCases<SubtitleFormat>()
{
    static const QList<SubtitleFormat> cases { SubtitleFormat::srt, SubtitleFormat::vtt };
    return cases;
}

QStringList ytdlpArguments(SubtitleFormat format, const QString &language)
{
    if (language == QLatin1String("auto")) {
        return { QStringLiteral("--write-auto-subs"), QStringLiteral("--sub-langs"),
            QStringLiteral("all"), QStringLiteral("--convert-subs"), rawValue(format) };
    }
    return { QStringLiteral("--write-subs"), QStringLiteral("--sub-langs"), language,
        QStringLiteral("--convert-subs"), rawValue(format) };
}
