/*
 * Turns raw numbers and times into the short texts the screens show: byte counts, percentages,
 * remaining times, durations and relative dates. The functions share no state. Each one passes its
 * text through the local tr(), under the same "DisplayFormat" context that the QT_TRANSLATE_NOOP
 * tables mark, so a marked label finds its translation when it is looked up at call time.
 * byteCount does its arithmetic in whole numbers and formats the integer part with a fixed US
 * English QLocale.
 */
#include "ViewModels/DisplayFormat.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace DisplayFormat {

namespace {

// The context string must match the one used by the QT_TRANSLATE_NOOP marks, or a marked label
// would not find its translation.
QString tr(const char *text)
{
    return QCoreApplication::translate("DisplayFormat", text);
}

// 2^63: the first double past the signed 64-bit range.
constexpr double int64Limit = 9223372036854775808.0;

} // namespace

QString byteCount(qint64 bytes, ByteCountStyle style, ByteCountUnits units)
{
    if (bytes == 0)
        return tr("Zero KB");

    // The negation is done in unsigned arithmetic, so the most negative qint64 (-2^63) becomes
    // 2^63 instead of overflowing.
    const quint64 magnitude = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    const bool all = units == ByteCountUnits::all;
    // Only the "all" units offer a bytes label. With kilobytesToGigabytes one byte goes through
    // KB: unit 1000, scale 1, scaled 0 and remainder 1, which is below half, so it reads "0 KB".
    if (all && magnitude == 1)
        return bytes < 0 ? tr("-1 byte") : tr("1 byte");

    static const char *const labels[] = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 bytes"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 KB"), QT_TRANSLATE_NOOP("DisplayFormat", "%1 MB"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 GB"), QT_TRANSLATE_NOOP("DisplayFormat", "%1 TB"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 PB"), QT_TRANSLATE_NOOP("DisplayFormat", "%1 EB") };
    // Powers of the base up to the sixth (EB), which still fits in 64 bits for both bases.
    const quint64 base = style == ByteCountStyle::file ? 1000 : 1024;
    // powers[0] is 1 and the rest start at zero; the loop then fills base^k.
    quint64 powers[7] = { 1 };
    for (int k = 1; k < 7; ++k)
        powers[k] = powers[k - 1] * base;
    const int smallest = all ? 0 : 1;
    const int largest = all ? 6 : 3;
    int index = smallest;
    // Picks the largest allowed unit not above the magnitude. For example, 1,500,000 in file style
    // lies between powers[2] (10^6) and powers[3] (10^9), so index 2 (MB).
    while (index < largest && magnitude >= powers[index + 1])
        ++index;
    const quint64 unit = powers[index];
    const int decimals = std::min(std::max(index - 1, 0), 2); // bytes and KB 0, MB 1, GB up 2
    const quint64 scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;

    // magnitude × scale / unit in whole numbers, rounded half to even. The remainder times the
    // scale can pass 64 bits for the largest units, so that product is taken in 128 bits.
    __extension__ using Wide = unsigned __int128;
    // Worked case for 1,500,000 in MB: rest 500,000, restScaled 5,000,000, scaled 10 + 5 = 15,
    // remainder 0, which reads "1.5 MB".
    const quint64 rest = magnitude % unit;
    const Wide restScaled = Wide(rest) * scale;
    quint64 scaled = magnitude / unit * scale + quint64(restScaled / unit);
    const quint64 remainder = quint64(restScaled % unit);
    // The remainder is above half when it exceeds unit - remainder. Ties go to the even neighbour:
    // 1,050,000 gives scaled 10 with remainder 500,000, which stays 10 ("1 MB"); 1,150,000 gives
    // 11 with the same tie, which becomes 12 ("1.2 MB").
    if (remainder > unit - remainder || (remainder == unit - remainder && scaled % 2 == 1))
        ++scaled;

    // Only the whole part is grouped, so 1,234.5 GB reads "1,234.5 GB".
    QString number = QLocale(QLocale::English, QLocale::UnitedStates).toString(scaled / scale);
    quint64 fraction = scaled % scale;
    if (fraction != 0) {
        int digits = decimals;
        // Trailing zero decimals are stripped: a GB fraction of 50 becomes 5 with one digit
        // (".5"); a fraction of 5 keeps two digits and is padded to ".05".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        number += QLatin1Char('.') + QString::number(fraction).rightJustified(digits, u'0');
    }
    // The sign is added only when the rounded number is not zero, so a tiny negative count never
    // shows a minus before a zero.
    if (bytes < 0 && scaled != 0)
        number.prepend(QLatin1Char('-'));
    return tr(labels[index]).arg(number);
}

QString percentText(double fraction)
{
    qint64 percent = 0;
    if (!std::isnan(fraction)) {
        // Rounding to a millionth first keeps 0.29 (28.999… × 100 in binary) at 29 %.
        const double scaled = std::round(fraction * 100 * 1e6) / 1e6;
        // Both infinities and out-of-range values are clamped before the cast, so the cast only
        // sees 0 to 100. For example, 0.999 scales to 99.9 and truncates to 99.
        percent = scaled <= 0 ? 0 : scaled >= 100 ? 100 : qint64(std::trunc(scaled));
    }
    return tr("%1%").arg(percent);
}

QString etaText(double seconds)
{
    // The upper bound keeps the qint64 conversion below within range.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= int64Limit)
        return tr("ETA --:--");
    // Fractions of a second are truncated: 59.9 reads "ETA 0:59".
    const qint64 whole = qint64(seconds);
    return tr("ETA %1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString durationText(int seconds)
{
    const int whole = std::max(seconds, 0);
    return tr("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString relativeDateText(const QDateTime &then, const QDateTime &now)
{
    if (!then.isValid() || !now.isValid())
        return {};

    struct Unit
    {
        const char *pastOne;
        const char *pastMany;
        const char *futureOne;
        const char *futureMany;
    };
    static const Unit year = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 yr. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 yr. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 yr."),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 yr.") };
    static const Unit month = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 mo. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 mo. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 mo."),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 mo.") };
    static const Unit week = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 wk. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 wk. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 wk."),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 wk.") };
    static const Unit day = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 day ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 days ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 day"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 days") };
    static const Unit hour = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 hr. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 hr. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 hr."),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 hr.") };
    static const Unit minute = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 min. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 min. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 min."),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 min.") };
    static const Unit second = { QT_TRANSLATE_NOOP("DisplayFormat", "%1 sec. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "%1 sec. ago"),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 sec."),
        QT_TRANSLATE_NOOP("DisplayFormat", "in %1 sec.") };

    // The time counts as future only when `then` is at least one second ahead. A smaller lead
    // takes the past branch with earlier after later, so the clamp below makes it "0 sec. ago".
    const bool future = now.msecsTo(then) >= 1000;
    // Both times are taken in local time, so month arithmetic uses the user's calendar dates.
    const QDateTime earlier = (future ? now : then).toLocalTime();
    const QDateTime later = (future ? then : now).toLocalTime();

    // Months and years follow the calendar (31 January to 28 February is not yet a month);
    // shorter units are fixed lengths of time.
    qint64 months = qint64(later.date().year() - earlier.date().year()) * 12 + later.date().month()
        - earlier.date().month();
    // Steps back when the whole months overshoot. From 15 March to 14 April, months is 1, but
    // adding it gives 15 April, so months becomes 0; the 30 days then read as 4 weeks.
    if (months > 0 && earlier.addMonths(int(months)) > later)
        --months;
    // The clamp covers the sub-second future case, where earlier lies after later.
    const qint64 secs = std::max<qint64>(earlier.secsTo(later), 0);

    const Unit *unit = &second;
    qint64 count = secs;
    // Days, weeks, hours and minutes are fixed second counts (86,400 per day), not calendar steps.
    if (months >= 12) {
        unit = &year;
        count = months / 12;
    } else if (months > 0) {
        unit = &month;
        count = months;
    } else if (secs >= 7 * 86400) {
        unit = &week;
        count = secs / (7 * 86400);
    } else if (secs >= 86400) {
        unit = &day;
        count = secs / 86400;
    } else if (secs >= 3600) {
        unit = &hour;
        count = secs / 3600;
    } else if (secs >= 60) {
        unit = &minute;
        count = secs / 60;
    }
    // The singular text is used only for a count of exactly 1; only the day unit has distinct
    // plural texts.
    const char *text = future ? (count == 1 ? unit->futureOne : unit->futureMany)
                              : (count == 1 ? unit->pastOne : unit->pastMany);
    return tr(text).arg(count);
}

} // namespace DisplayFormat
