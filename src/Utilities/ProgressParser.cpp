#include "Utilities/ProgressParser.h"

#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The progress line as yt-dlp prints it with --newline. \d, \s and \w are Unicode classes.
const QRegularExpression &progressExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(
            "\\[download\\]\\s+(\\d+\\.?\\d*)%\\s+of\\s+([\\d.]+)(\\w+)\\s+at\\s+([\\d.]+)"
            "(\\w+)/s\\s+ETA\\s+(\\d+):(\\d+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// The same line as fragmented (DASH, HLS) downloads print it: an approximate total ("of ~
// 300.72KiB"), and a speed ("Unknown B/s") or an ETA ("Unknown") that yt-dlp does not know yet.
// Only asked when progressExpression() finds nothing, so a line it reads keeps its values. An
// unknown speed leaves groups 4 and 5 unmatched, an unknown ETA groups 6 and 7.
const QRegularExpression &lenientExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(
            "\\[download\\]\\s+(\\d+\\.?\\d*)%\\s+of\\s+(?:~\\s*)?([\\d.]+)(\\w+)\\s+at\\s+"
            "(?:([\\d.]+)(\\w+)|Unknown\\s+B)/s\\s+ETA\\s+(?:(\\d+):(\\d+)|Unknown)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

constexpr QStringView marker = u"[download]";

// The seven groups of a match, as views into the line.
using Groups = std::array<QStringView, 7>;

// What the expression's classes mean on ASCII text.
bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool isSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
bool isWord(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// A hand-written equivalent of the two expressions for ASCII text, because the process runner
// calls the parser for every line of every download and the regular-expression engine dominates
// that cost. Each part of an expression has at most one way to succeed at a given position (a
// quantified run is followed by a character its class excludes; the one exception, a number
// running into its unit, is worked out in numberAndUnit(); the alternatives of the lenient one
// begin with different characters), so no backtracking is needed: where a part fails, the whole
// attempt at this "[download]" fails, as it does in the engine.
class AsciiMatcher
{
public:
    AsciiMatcher(QStringView text, bool lenient)
        : m_text(text)
        , m_lenient(lenient)
    {
    }

    // The groups of a match that starts at `start`, the position of a "[download]". With the
    // lenient expression, an unknown speed or ETA leaves its groups empty.
    std::optional<Groups> matchAt(qsizetype start)
    {
        m_pos = start + marker.size();
        Groups groups;
        if (!spaces())
            return std::nullopt;
        // (\d+\.?\d*)%
        const qsizetype percentStart = m_pos;
        if (!digits())
            return std::nullopt;
        if (at(u'.')) {
            ++m_pos;
            digits();
        }
        groups[0] = m_text.sliced(percentStart, m_pos - percentStart);
        if (!literal(u"%") || !spaces() || !literal(u"of") || !spaces())
            return std::nullopt;
        // (?:~\s*)?
        if (m_lenient && at(u'~')) {
            ++m_pos;
            spaces();
        }
        if (!numberAndUnit(groups[1], groups[2], isSpace))
            return std::nullopt;
        if (!spaces() || !literal(u"at") || !spaces())
            return std::nullopt;
        // (?:([\d.]+)(\w+)|Unknown\s+B)
        if (m_lenient && literal(u"Unknown")) {
            if (!spaces() || !literal(u"B"))
                return std::nullopt;
        } else if (!numberAndUnit(groups[3], groups[4], [](char16_t c) { return c == u'/'; })) {
            return std::nullopt;
        }
        if (!literal(u"/s") || !spaces() || !literal(u"ETA") || !spaces())
            return std::nullopt;
        // (?:(\d+):(\d+)|Unknown)
        if (m_lenient && literal(u"Unknown"))
            return groups;
        // (\d+):(\d+)
        const qsizetype minutesStart = m_pos;
        if (!digits())
            return std::nullopt;
        groups[5] = m_text.sliced(minutesStart, m_pos - minutesStart);
        if (!literal(u":"))
            return std::nullopt;
        const qsizetype secondsStart = m_pos;
        if (!digits())
            return std::nullopt;
        groups[6] = m_text.sliced(secondsStart, m_pos - secondsStart);
        return groups;
    }

private:
    bool at(char16_t c) const { return m_pos < m_text.size() && m_text[m_pos].unicode() == c; }

    template <typename Predicate> bool run(Predicate predicate)
    {
        const qsizetype from = m_pos;
        while (m_pos < m_text.size() && predicate(m_text[m_pos].unicode()))
            ++m_pos;
        return m_pos > from;
    }
    bool spaces() { return run(isSpace); }
    bool digits() { return run(isDigit); }

    bool literal(QStringView word)
    {
        if (!m_text.sliced(m_pos).startsWith(word))
            return false;
        m_pos += word.size();
        return true;
    }

    // ([\d.]+)(\w+) where the character after the unit must satisfy `next`. The unit takes the
    // word characters after the number; when there are none, the engine gives the number's last
    // character to the unit, which can only work when it is a digit.
    template <typename Next> bool numberAndUnit(QStringView &number, QStringView &unit, Next next)
    {
        const qsizetype numberStart = m_pos;
        if (!run([](char16_t c) { return isDigit(c) || c == u'.'; }))
            return false;
        const qsizetype unitStart = m_pos;
        if (run(isWord)) {
            number = m_text.sliced(numberStart, unitStart - numberStart);
            unit = m_text.sliced(unitStart, m_pos - unitStart);
        } else {
            if (unitStart - numberStart < 2 || !isDigit(m_text[unitStart - 1].unicode()))
                return false;
            number = m_text.sliced(numberStart, unitStart - 1 - numberStart);
            unit = m_text.sliced(unitStart - 1, 1);
        }
        return m_pos < m_text.size() && next(m_text[m_pos].unicode());
    }

    QStringView m_text;
    bool m_lenient;
    qsizetype m_pos = 0;
};

// The first match of one expression in the line, which can only start at a "[download]".
std::optional<Groups> firstMatch(const QString &line, qsizetype firstMarker, bool lenient)
{
    const QStringView text(line);
    if (isAscii(text.sliced(firstMarker))) {
        AsciiMatcher matcher(text, lenient);
        for (qsizetype start = firstMarker; start >= 0; start = text.indexOf(marker, start + 1)) {
            if (auto groups = matcher.matchAt(start))
                return groups;
        }
        return std::nullopt;
    }
    const QRegularExpression &expression = lenient ? lenientExpression() : progressExpression();
    const QRegularExpressionMatch found = expression.match(line, firstMarker);
    if (!found.hasMatch())
        return std::nullopt;
    Groups groups;
    for (int i = 0; i < 7; ++i) {
        if (found.capturedStart(i + 1) >= 0)
            groups[i] = text.sliced(found.capturedStart(i + 1), found.capturedLength(i + 1));
    }
    return groups;
}

std::optional<Groups> match(const QString &line, qsizetype firstMarker)
{
    if (auto groups = firstMatch(line, firstMarker, false))
        return groups;
    return firstMatch(line, firstMarker, true);
}

// Copies ASCII text for the standard library's number readers; anything else does not read.
bool toAscii(QStringView text, std::string &out)
{
    out.resize(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return false;
        out[size_t(i)] = char(c);
    }
    return true;
}

// Digits with at most one dot, read in double precision. A number too large for a double reads
// as infinity and one too small as zero, as a correctly rounded reading gives them.
std::optional<double> decimal(QStringView text)
{
    thread_local std::string ascii;
    if (!toAscii(text, ascii))
        return std::nullopt;
    int dots = 0;
    bool nonZeroWholePart = false;
    for (char c : ascii) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return std::nullopt;
        else if (dots == 0 && c != '0')
            nonZeroWholePart = true;
    }
    if (dots > 1 || ascii.size() == size_t(dots))
        return std::nullopt;
    double value = 0;
    const char *end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, value, std::chars_format::fixed);
    if (stop != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return nonZeroWholePart ? std::numeric_limits<double>::infinity() : 0.0;
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::optional<qint64> integer(QStringView text)
{
    thread_local std::string ascii;
    if (text.isEmpty() || !toAscii(text, ascii))
        return std::nullopt;
    qint64 value = 0;
    const char *end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<qint64> truncated(double value)
{
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

// The unit's multiplier; its letters' case does not matter (Unicode lower-casing).
std::optional<double> asciiMultiplier(QStringView unit);

std::optional<double> multiplier(QStringView unit)
{
    if (isAscii(unit))
        return asciiMultiplier(unit);
    // Only a few non-ASCII letters (the Kelvin sign) lower-case to a unit's letters.
    const QString lower = unit.toString().toLower();
    if (!isAscii(lower))
        return std::nullopt;
    return asciiMultiplier(lower);
}

std::optional<double> asciiMultiplier(QStringView unit)
{
    const auto is
        = [&](QLatin1StringView name) { return unit.compare(name, Qt::CaseInsensitive) == 0; };
    switch (unit.size()) {
    case 1:
        if (is(QLatin1StringView("b")))
            return 1.0;
        break;
    case 2:
        if (is(QLatin1StringView("kb")))
            return 1e3;
        if (is(QLatin1StringView("mb")))
            return 1e6;
        if (is(QLatin1StringView("gb")))
            return 1e9;
        if (is(QLatin1StringView("tb")))
            return 1e12;
        break;
    case 3:
        if (is(QLatin1StringView("kib")))
            return 1024.0;
        if (is(QLatin1StringView("mib")))
            return 1048576.0;
        if (is(QLatin1StringView("gib")))
            return 1073741824.0;
        if (is(QLatin1StringView("tib")))
            return 1099511627776.0;
        break;
    }
    return std::nullopt;
}

std::optional<qint64> bytesOf(double value, QStringView unit)
{
    const auto factor = multiplier(unit);
    if (!factor)
        return std::nullopt;
    return truncated(value * *factor);
}

// yt-dlp prints an ETA of an hour or more as H:MM:SS. The expression stops after the first two
// numbers, which would read one hour as sixty seconds; the third number, right after the match,
// makes them hours and minutes.
std::optional<qint64> etaSeconds(QStringView line, const Groups &groups)
{
    const auto first = integer(groups[5]);
    const auto second = integer(groups[6]);
    if (!first || !second)
        return std::nullopt;
    const qsizetype afterMatch = groups[6].data() + groups[6].size() - line.data();
    QStringView rest = line.sliced(afterMatch);
    qsizetype digits = 0;
    if (rest.startsWith(u':')) {
        rest = rest.sliced(1);
        while (digits < rest.size() && isDigit(rest[digits].unicode()))
            ++digits;
    }
    qint64 eta = 0;
    if (digits == 0) {
        if (__builtin_mul_overflow(*first, qint64(60), &eta)
            || __builtin_add_overflow(eta, *second, &eta))
            return std::nullopt;
        return eta;
    }
    const auto third = integer(rest.first(digits));
    qint64 minutes = 0;
    if (!third || __builtin_mul_overflow(*first, qint64(60), &minutes)
        || __builtin_add_overflow(minutes, *second, &minutes)
        || __builtin_mul_overflow(minutes, qint64(60), &eta)
        || __builtin_add_overflow(eta, *third, &eta))
        return std::nullopt;
    return eta;
}

} // namespace

std::optional<qint64> ProgressParser::bytes(double value, const QString &unit)
{
    return bytesOf(value, unit);
}

std::optional<DownloadProgress> ProgressParser::parse(const QString &line) const
{
    const qsizetype firstMarker = QStringView(line).indexOf(marker);
    if (firstMarker < 0)
        return std::nullopt;
    const auto groups = match(line, firstMarker);
    if (!groups)
        return std::nullopt;
    // Only the lenient expression leaves groups empty: a speed or an ETA printed as "Unknown",
    // which reads as 0.
    const bool speedKnown = !(*groups)[3].isEmpty();
    const bool etaKnown = !(*groups)[5].isEmpty();

    const auto percent = decimal((*groups)[0]);
    const auto totalNumber = decimal((*groups)[1]);
    const auto speedNumber = speedKnown ? decimal((*groups)[3]) : 0.0;
    const auto eta = etaKnown ? etaSeconds(line, *groups) : qint64(0);
    if (!percent || !totalNumber || !speedNumber || !eta)
        return std::nullopt;

    const auto totalBytes = bytesOf(*totalNumber, (*groups)[2]);
    const auto speed = speedKnown ? bytesOf(*speedNumber, (*groups)[4]) : qint64(0);
    if (!totalBytes || !speed)
        return std::nullopt;

    const double percentage = *percent / 100.0;
    const auto downloaded = truncated(double(*totalBytes) * percentage);
    if (!downloaded)
        return std::nullopt;

    return DownloadProgress { percentage, *downloaded, *totalBytes, *speed, double(*eta) };
}
