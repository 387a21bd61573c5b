#include "Utilities/ProgressParser.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {
const QRegularExpression &progressExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("\\[download\\]\\s+(\\d+\\.?\\d*)%\\s+of\\s+([\\d.]+)(\\w+)\\s+at\\s+([\\d.]+)(\\w+)/s\\s+ETA\\s+(\\d+):(\\d+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

std::optional<qint64> truncated(double value)
{
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

std::optional<double> decimal(QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<qint64> ProgressParser::bytes(double value, const QString &unit)
{
    const QString lower = unit.toLower();
    double multiplier = 0;
    if (lower == QLatin1String("b"))
        multiplier = 1;
    else if (lower == QLatin1String("kib"))
        multiplier = 1024.0;
    else if (lower == QLatin1String("mib"))
        multiplier = 1048576.0;
    else if (lower == QLatin1String("gib"))
        multiplier = 1073741824.0;
    else if (lower == QLatin1String("tib"))
        multiplier = 1099511627776.0;
    else if (lower == QLatin1String("kb"))
        multiplier = 1e3;
    else if (lower == QLatin1String("mb"))
        multiplier = 1e6;
    else if (lower == QLatin1String("gb"))
        multiplier = 1e9;
    else if (lower == QLatin1String("tb"))
        multiplier = 1e12;
    else
        return std::nullopt;
    return truncated(value * multiplier);
}

std::optional<DownloadProgress> ProgressParser::parse(const QString &line) const
{
    // Cheap rejection: almost every non-progress line lacks this marker.
    if (!line.contains(QLatin1String("[download]")))
        return std::nullopt;
    const QRegularExpressionMatch match = progressExpression().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    for (int group = 1; group <= 7; ++group) {
        if (match.capturedLength(group) == 0)
            return std::nullopt;
    }
    const auto percent = decimal(match.capturedView(1));
    const auto totalNumber = decimal(match.capturedView(2));
    const auto speedNumber = decimal(match.capturedView(4));
    if (!percent || !totalNumber || !speedNumber)
        return std::nullopt;

    bool minutesOk = false;
    bool secondsOk = false;
    const qint64 minutes = match.capturedView(6).toLongLong(&minutesOk);
    const qint64 seconds = match.capturedView(7).toLongLong(&secondsOk);
    if (!minutesOk || !secondsOk)
        return std::nullopt;

    const auto totalBytes = bytes(*totalNumber, match.captured(3));
    const auto speed = bytes(*speedNumber, match.captured(5));
    if (!totalBytes || !speed)
        return std::nullopt;

    const double percentage = *percent / 100.0;
    const auto downloaded = truncated(double(*totalBytes) * percentage);
    if (!downloaded)
        return std::nullopt;

    qint64 etaSeconds = 0;
    if (__builtin_mul_overflow(minutes, qint64(60), &etaSeconds)
        || __builtin_add_overflow(etaSeconds, seconds, &etaSeconds))
        return std::nullopt;

    return DownloadProgress{percentage, *downloaded, *totalBytes, *speed, double(etaSeconds)};
}
