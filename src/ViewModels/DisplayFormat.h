#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The short texts the screens show for sizes, fractions, times and dates. English texts, the
// same on every system locale, through the translation functions.
namespace DisplayFormat {

enum class ByteCountStyle {
    file, // powers of 1000: sizes of files and transfers
    memory, // powers of 1024
};

enum class ByteCountUnits {
    kilobytesToGigabytes, // KB, MB and GB only (KB below one MB, GB from one GB up)
    all, // bytes, KB, MB, GB, TB, PB and EB
};

// A byte count in the largest unit that keeps the number at 1 or more (the smallest allowed unit
// below that). Bytes and KB show no decimals, MB one, GB and larger two; trailing zero decimals
// are dropped, thousands are grouped with ",", halves round to even. Zero reads "Zero KB" with
// either set of units; one byte reads "1 byte", others "<n> bytes".
QString byteCount(qint64 bytes, ByteCountStyle style,
    ByteCountUnits units = ByteCountUnits::kilobytesToGigabytes);

// The fraction as a whole percentage, truncated: 0.999 gives "99%". Out-of-range fractions are
// clamped to 0 to 100 %; NaN gives "0%".
QString percentText(double fraction);

// "ETA m:ss" with the minutes unbounded (3725 gives "ETA 62:05"); "ETA --:--" when the time is
// not known: zero or below, not a finite number, or beyond the 64-bit range of whole seconds.
QString etaText(double seconds);

// "m:ss" with the minutes unbounded: 65 gives "1:05". Negative durations read "0:00".
QString durationText(int seconds);

// How long ago `then` was, seen from `now`, in the abbreviated English form: "5 sec. ago",
// "2 hr. ago", "1 day ago", "2 wk. ago", "3 mo. ago", "1 yr. ago"; a time after `now` reads
// "in 5 min.". The largest calendar unit that is not zero is shown, truncated.
QString relativeDateText(const QDateTime &then, const QDateTime &now);

} // namespace DisplayFormat
