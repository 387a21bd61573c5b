#include "Utilities/ProgressParser.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {
constexpr qint64 MiB = 1048576;

// yt-dlp's progress line with every part given.
QString progressLine(
    const QString &percent, const QString &total, const QString &speed, const QString &eta)
{
    return QStringLiteral("[download] %1% of %2 at %3/s ETA %4").arg(percent, total, speed, eta);
}

// The meaning of a progress line, written straight from the expressions with the
// regular-expression engine and Qt's number readers: the exact one, and only where it finds
// nothing the lenient one (an approximate total, a speed or an ETA of "Unknown", read as 0). The
// parser must agree with it on every line whose numbers are of ordinary size.
std::optional<DownloadProgress> reference(const QString &line, bool *lenientMatch = nullptr)
{
    static const QRegularExpression exact(
        QStringLiteral(
            R"(\[download\]\s+(\d+\.?\d*)%\s+of\s+([\d.]+)(\w+)\s+at\s+([\d.]+)(\w+)/s\s+ETA\s+(\d+):(\d+))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression lenient(
        QStringLiteral(
            R"(\[download\]\s+(\d+\.?\d*)%\s+of\s+(?:~\s*)?([\d.]+)(\w+)\s+at\s+(?:([\d.]+)(\w+)|Unknown\s+B)/s\s+ETA\s+(?:(\d+):(\d+)|Unknown))"),
        QRegularExpression::UseUnicodePropertiesOption);
    QRegularExpressionMatch match = exact.match(line);
    if (!match.hasMatch())
        match = lenient.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    if (lenientMatch)
        *lenientMatch = match.regularExpression() == lenient;
    const bool speedKnown = match.capturedStart(4) >= 0;
    const bool etaKnown = match.capturedStart(6) >= 0;
    bool ok[5] = { true, true, true, true, true };
    const double percent = match.captured(1).toDouble(&ok[0]);
    const double total = match.captured(2).toDouble(&ok[1]);
    const double speed = speedKnown ? match.captured(4).toDouble(&ok[2]) : 0.0;
    const qint64 minutes = etaKnown ? match.captured(6).toLongLong(&ok[3]) : 0;
    const qint64 seconds = etaKnown ? match.captured(7).toLongLong(&ok[4]) : 0;
    for (bool each : ok) {
        if (!each)
            return std::nullopt;
    }
    const auto totalBytes = ProgressParser::bytes(total, match.captured(3));
    const auto speedBytes
        = speedKnown ? ProgressParser::bytes(speed, match.captured(5)) : std::optional<qint64>(0);
    if (!totalBytes || !speedBytes)
        return std::nullopt;
    const double downloaded = std::trunc(double(*totalBytes) * (percent / 100.0));
    // An ETA of an hour or more goes on with a third number: H:MM:SS.
    static const QRegularExpression hoursForm(QStringLiteral(":([0-9]+)"));
    const QRegularExpressionMatch third = etaKnown
        ? hoursForm.match(line, match.capturedEnd(7), QRegularExpression::NormalMatch,
            QRegularExpression::AnchorAtOffsetMatchOption)
        : QRegularExpressionMatch();
    const qint64 eta = third.hasMatch()
        ? (minutes * 60 + seconds) * 60 + third.captured(1).toLongLong()
        : minutes * 60 + seconds;
    return DownloadProgress { percent / 100.0, qint64(downloaded), *totalBytes, *speedBytes,
        double(eta) };
}

QString describe(const std::optional<DownloadProgress> &progress)
{
    if (!progress)
        return QStringLiteral("no value");
    return QStringLiteral("%1 %2/%3 at %4 eta %5")
        .arg(progress->percentage, 0, 'g', 17)
        .arg(progress->downloadedBytes)
        .arg(progress->totalBytes)
        .arg(progress->speed)
        .arg(progress->eta, 0, 'g', 17);
}

// Lines around the expression's structure: real yt-dlp lines, then random edits of them.
QStringList generatedLines(int count)
{
    const QStringList seeds = {
        QStringLiteral("[download]  45.3% of 12.34MiB at 1.23MiB/s ETA 00:07"),
        QStringLiteral("[download]   0.0% of   87.21MiB at  Unknown B/s ETA Unknown"),
        QStringLiteral("[download] 100% of   87.21MiB in 00:00:29 at 2.99MiB/s"),
        QStringLiteral("[download]  99.9% of ~  3.27MiB at  812.34KiB/s ETA 00:00 (frag 9/10)"),
        QStringLiteral("[download] Destination: clip [abc].f137.mp4"),
        QStringLiteral(
            "[download] 5% of 12 at 3B/s ETA 1:2 [download] 6.% of 1.kb at 10.5/s ETA 3:4"),
        QStringLiteral("[download] 7.5% of 1.2.3GB at 4..5tb/s ETA 01:02:03"),
        QStringLiteral("[download] 100% of 1.5GiB at 10.00MiB/s ETA 1:02:03"),
        QStringLiteral("[download]   2.0% of 4.00GiB at 500.00KiB/s ETA 02:13:47"),
        QStringLiteral("[download]\t3.% of .5kb at 1.B/s ETA 10:00"),
        QStringLiteral("x[download] 12% of 9KB at 77kib/s ETA 00:59"),
        QStringLiteral("[download]  40.5% of ~ 300.72KiB at 663.50KiB/s ETA Unknown (frag 3/5)"),
        QStringLiteral("[download]   3.1% of ~2.00MiB at  Unknown B/s ETA 00:05 (frag 1/40)"),
        QStringLiteral("[download] 5% of ~ 1KiB at 1KiB/s ETA 0:1 [download] 6% of 2KiB at "
                       "1KiB/s ETA 0:2"),
    };
    const QString alphabet = QStringLiteral(" \t\v\f\r\x1c.%:/0123456789ofatETAMiBKkGgbs_~-[]dUnw");
    QRandomGenerator random(20240611);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line = seeds[random.bounded(int(seeds.size()))];
        const int edits = random.bounded(3);
        for (int e = 0; e < edits; ++e) {
            const int at = random.bounded(int(line.size()) + 1);
            const QChar c = alphabet[random.bounded(int(alphabet.size()))];
            const int kind = random.bounded(10);
            if (kind < 3)
                line.insert(at, c);
            else if (kind < 6 && at < line.size())
                line.remove(at, 1);
            else if (kind < 9 && at < line.size())
                line[at] = c;
            else if (kind == 9) // cut out a stretch, joining two distant parts
                line = line.left(at) + line.mid(random.bounded(int(line.size()) + 1));
        }
        lines << line;
    }
    return lines;
}
} // namespace

class ProgressParserTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<DownloadProgress>("expected");

        const auto row = [](const char *name, const QString &line, DownloadProgress expected) {
            QTest::newRow(name) << line << true << expected;
        };
        const auto none = [](const char *name, const QString &line) {
            QTest::newRow(name) << line << false << DownloadProgress {};
        };
        const QString example
            = QStringLiteral("[download]  45.3% of 12.34MiB at 1.23MiB/s ETA 00:07");
        const DownloadProgress exampleProgress { 45.3 / 100, 5861560, 12939427, 1289748, 7 };

        row("the worked example", example, exampleProgress);
        row("unit in lower case", progressLine("45.3", "12.34mib", "1.23mib", "00:07"),
            exampleProgress);
        row("unit in capitals", progressLine("45.3", "12.34MIB", "1.23MIB", "00:07"),
            exampleProgress);
        row("bytes", progressLine("50.0", "1000B", "10B", "01:40"),
            { 50.0 / 100, 500, 1000, 10, 100 });
        row("decimal units", progressLine("10.0", "2.5GB", "3.5MB", "00:01"),
            { 10.0 / 100, 250000000, 2500000000, 3500000, 1 });
        row("kilo units", progressLine("33.3", "12.34KB", "812.34KiB", "00:01"),
            { 33.3 / 100, 4109, 12340, 831836, 1 });
        row("tebibytes", progressLine("0.5", "4.75TiB", "987.65kib", "00:01"),
            { 0.5 / 100, 26113401159, 5222680231936, 1011353, 1 });
        row("eta with hours", progressLine("45.3", "12.34MiB", "1.23MiB", "01:02:03"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 3723 });
        row("eta of 99 hours", progressLine("45.3", "12.34MiB", "1.23MiB", "99:59:59"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 359999 });
        row("eta reads at most three numbers",
            progressLine("45.3", "12.34MiB", "1.23MiB", "1:02:03:04"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 3723 });
        row("eta with a dangling colon", progressLine("45.3", "12.34MiB", "1.23MiB", "01:02:"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 62 });
        row("eta of ten minutes", progressLine("45.3", "12.34MiB", "1.23MiB", "10:00"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 600 });
        row("eta with many minutes", progressLine("45.3", "12.34MiB", "1.23MiB", "1234:56"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 74096 });
        row("percentage 100 without decimals", progressLine("100", "12.34MiB", "1.23MiB", "00:00"),
            { 1.0, 12939427, 12939427, 1289748, 0 });
        row("percentage with a trailing dot", progressLine("100.", "12.34MiB", "1.23MiB", "00:00"),
            { 1.0, 12939427, 12939427, 1289748, 0 });
        row("percentage above 100 is not clamped", progressLine("150.0", "1000B", "1B", "0:0"),
            { 150.0 / 100, 1500, 1000, 1, 0 });
        row("number with a leading dot", progressLine("50", ".5MiB", "1.B", "0:1"),
            { 0.5, 262144, 524288, 1, 1 });
        row("text before the marker", "\r  frag 3/10 " + example, exampleProgress);
        row("non-ASCII text before the marker", QString::fromUtf8("Видео — ") + example,
            exampleProgress);
        row("non-ASCII text after the match", example + QString::fromUtf8(" — Видео"),
            exampleProgress);
        row("text after the match", example + " (frag 5/40)", exampleProgress);
        row("tabs and runs of blanks",
            "[download]\t  45.3%\tof \t12.34MiB\tat\v1.23MiB/s\fETA\r00:07", exampleProgress);
        row("a later marker matches when the first does not",
            "[download] Destination: a.mp4 " + example, exampleProgress);
        row("Kelvin sign lower-cases to a unit",
            progressLine("50", QString::fromUtf8("3.2\u212AiB"), "1B", "0:1"),
            { 0.5, 1638, 3276, 1, 1 });
        // Fragmented downloads: an approximate total is the total; an unknown speed or ETA is 0.
        row("fragmented download, unknown eta",
            "[download]  40.5% of ~ 300.72KiB at 663.50KiB/s ETA Unknown (frag 3/5)",
            { 40.5 / 100, 124714, 307937, 679424, 0 });
        row("approximate total", progressLine("45.3", "~12.34MiB", "1.23MiB", "00:07"),
            exampleProgress);
        row("approximate total with blanks",
            progressLine("45.3", "~ \t 12.34MiB", "1.23MiB", "00:07"), exampleProgress);
        row("approximate total, eta with hours",
            progressLine("45.3", "~12.34MiB", "1.23MiB", "01:02:03"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 3723 });
        row("unknown speed and eta", progressLine("0.0", "12.34MiB", "Unknown B", "Unknown"),
            { 0, 0, 12939427, 0, 0 });
        row("unknown speed", "[download]   3.1% of ~ 12.34MiB at  Unknown B/s ETA 00:07",
            { 3.1 / 100, 401122, 12939427, 0, 7 });
        row("unknown eta", progressLine("45.3", "12.34MiB", "1.23MiB", "Unknown"),
            { 45.3 / 100, 5861560, 12939427, 1289748, 0 });
        row("fragmented download with non-ASCII text after it",
            QString::fromUtf8(
                "[download]  45.3% of ~ 12.34MiB at  Unknown B/s ETA Unknown — Видео"),
            { 45.3 / 100, 5861560, 12939427, 0, 0 });
        row("a line the exact expression reads keeps its values",
            "[download] 5% of ~ 1KiB at 1KiB/s ETA 0:1 [download] 6% of 2KiB at 1KiB/s ETA 0:2",
            { 6.0 / 100, 122, 2048, 1024, 2 });
        row("a number too small for a double reads as zero",
            progressLine("0." + QString(400, u'0') + "1", "12.34MiB", "1.23MiB", "00:07"),
            { 0, 0, 12939427, 1289748, 7 });

        none("the final line with the elapsed time",
            "[download] 100% of   12.34MiB in 00:00:03 at 3.50MiB/s");
        none("approximate speed", progressLine("45.3", "12.34MiB", "~1.23MiB", "00:07"));
        none("unknown in lower case", progressLine("45.3", "12.34MiB", "1.23MiB", "unknown"));
        none("unknown speed without its unit",
            "[download]  45.3% of 12.34MiB at Unknown/s ETA 00:07");
        none("unknown total", "[download]  45.3% of ~Unknown at 1.23MiB/s ETA 00:07");
        none("approximate total with a blank before the unit",
            progressLine("45.3", "~12.34 MiB", "1.23MiB", "00:07"));
        none("speed in bits", progressLine("45.3", "12.34MiB", "1.23Mbit", "00:07"));
        none("unknown total unit", progressLine("45.3", "12.34XB", "1.23MiB", "00:07"));
        none("digit taken as the unit", progressLine("5", "12", "3MiB", "0:1"));
        none(
            "blank between number and unit", progressLine("45.3", "12.34 MiB", "1.23MiB", "00:07"));
        none("two dots in the total", progressLine("45.3", "1.2.3MiB", "1.23MiB", "00:07"));
        none("two dots in the speed", progressLine("45.3", "12.34MiB", "1..23MiB", "00:07"));
        none("two dots in the percentage", progressLine("4.5.3", "12.34MiB", "1.23MiB", "00:07"));
        none("a lone dot as the total", progressLine("45.3", ".MiB", "1.23MiB", "00:07"));
        none("no blank after the marker", "[download]45.3% of 12.34MiB at 1.23MiB/s ETA 00:07");
        none("marker in other capitals", "[Download]  45.3% of 12.34MiB at 1.23MiB/s ETA 00:07");
        none("eta word in lower case", "[download]  45.3% of 12.34MiB at 1.23MiB/s eta 00:07");
        none("line cut short", "[download]  45.3% of 12.34MiB at 1.23MiB/s ETA 00:");
        none("destination line", "[download] Destination: /home/me/Downloads/clip [id].mp4");
        none("other tools' lines", "[Merger] Merging formats into \"clip.mp4\"");
        none("empty line", "");
        none("non-ASCII digits",
            QString::fromUtf8("[download] ٤٥% of 12.34MiB at 1.23MiB/s ETA 00:07"));
        none("unpaired surrogate",
            QString("[download] ") + QChar(0xD800) + "45.3% of 1MiB at 1MiB/s ETA 0:1");
        none("total too large for 64 bits",
            progressLine("1", "99999999999999999999TiB", "1B", "0:1"));
        none("total too long for a double",
            progressLine("1", QString(400, u'9') + "B", "1B", "0:1"));
        none("speed too large for 64 bits", progressLine("1", "1B", "9000000TiB", "0:1"));
        none("downloaded bytes too large", progressLine("100000000000", "9TiB", "1B", "0:1"));
        none("minutes too long for 64 bits",
            progressLine("1", "1B", "1B", "99999999999999999999:00"));
        none("eta in seconds overflows", progressLine("1", "1B", "1B", "153722867280912931:00"));
        none("eta hours overflow", progressLine("1", "1B", "1B", "2562047788015216:00:00"));
        none("eta seconds too long for 64 bits",
            progressLine("1", "1B", "1B", "0:0:99999999999999999999"));
        none("eta beyond 99 hours", progressLine("45.3", "12.34MiB", "1.23MiB", "--:--:--"));
    }

    void parse()
    {
        QFETCH(QString, line);
        QFETCH(bool, parsed);
        QFETCH(DownloadProgress, expected);

        const auto progress = ProgressParser().parse(line);
        QCOMPARE(progress.has_value(), parsed);
        if (parsed) {
            // Exact comparison: the doubles must be the very values the rules compute.
            QVERIFY2(*progress == expected,
                qPrintable(describe(progress) + " vs " + describe(expected)));
        }
    }

    void etaAtTheEdgeOfOverflow()
    {
        const auto progress
            = ProgressParser().parse(progressLine("1", "1B", "1B", "153722867280912930:07"));
        QVERIFY(progress);
        QCOMPARE(progress->eta, double(153722867280912930LL * 60 + 7));
        const auto hours
            = ProgressParser().parse(progressLine("1", "1B", "1B", "2562047788015215:30:07"));
        QVERIFY(hours);
        QCOMPARE(hours->eta, double(std::numeric_limits<qint64>::max()));
    }

    void bytes_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<qint64>("bytes");

        QTest::newRow("1.5 gib") << 1.5 << "gib" << true << qint64(1610612736);
        QTest::newRow("3.2 kib truncated") << 3.2 << "kib" << true << qint64(3276);
        QTest::newRow("3.2 KiB") << 3.2 << "KiB" << true << qint64(3276);
        QTest::newRow("3.2 KIB") << 3.2 << "KIB" << true << qint64(3276);
        QTest::newRow("3.2 kIb") << 3.2 << "kIb" << true << qint64(3276);
        QTest::newRow("3.2 Kelvin-sign iB")
            << 3.2 << QString::fromUtf8("\u212AiB") << true << qint64(3276);
        QTest::newRow("b") << 7.9 << "b" << true << qint64(7);
        QTest::newRow("B") << 7.9 << "B" << true << qint64(7);
        QTest::newRow("mib") << 1.0 << "mib" << true << MiB;
        QTest::newRow("tib") << 1.0 << "TiB" << true << qint64(1099511627776);
        QTest::newRow("kb") << 2.5 << "kb" << true << qint64(2500);
        QTest::newRow("MB") << 1.0 << "MB" << true << qint64(1000000);
        QTest::newRow("gB") << 1.0 << "gB" << true << qint64(1000000000);
        QTest::newRow("tb") << 1.0 << "tb" << true << qint64(1000000000000);
        QTest::newRow("zero") << 0.0 << "gib" << true << qint64(0);
        QTest::newRow("negative truncates toward zero") << -3.2 << "kib" << true << qint64(-3276);
        QTest::newRow("largest in range") << 8e6 << "tib" << true << qint64(8796093022208000000);
        QTest::newRow("lowest in range")
            << -8388608.0 << "tib" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("exactly 2^63") << 8388608.0 << "tib" << false << qint64(0);
        QTest::newRow("far out of range") << 1e300 << "b" << false << qint64(0);
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "b" << false
                                  << qint64(0);
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << "b" << false << qint64(0);
        QTest::newRow("xb") << 1.0 << "xb" << false << qint64(0);
        QTest::newRow("empty unit") << 1.0 << "" << false << qint64(0);
        QTest::newRow("blank before unit") << 1.0 << " kib" << false << qint64(0);
        QTest::newRow("blank after unit") << 1.0 << "kib " << false << qint64(0);
        QTest::newRow("per second") << 1.0 << "KiB/s" << false << qint64(0);
        QTest::newRow("bits") << 1.0 << "Mbit" << false << qint64(0);
        QTest::newRow("dotted capital I")
            << 1.0 << QString::fromUtf8("K\u0130B") << false << qint64(0);
    }

    void bytes()
    {
        QFETCH(double, value);
        QFETCH(QString, unit);
        QFETCH(bool, converts);
        QFETCH(qint64, bytes);
        const auto result = ProgressParser::bytes(value, unit);
        QCOMPARE(result.has_value(), converts);
        if (converts)
            QCOMPARE(*result, bytes);
    }

    void agreesWithTheExpressionOnEditedLines()
    {
        int progressLines = 0;
        int lenientLines = 0;
        const ProgressParser parser;
        for (const QString &line : generatedLines(20000)) {
            bool lenient = false;
            const auto expected = reference(line, &lenient);
            const auto actual = parser.parse(line);
            progressLines += expected.has_value();
            lenientLines += expected.has_value() && lenient;
            if (actual.has_value() != expected.has_value() || (actual && !(*actual == *expected)))
                QFAIL(qPrintable(
                    "\"" + line + "\": " + describe(actual) + " vs " + describe(expected)));
        }
        // The edits must leave plenty of lines that still parse, or the comparison proves little.
        QVERIFY2(progressLines > 2000, qPrintable(QString::number(progressLines)));
        QVERIFY2(lenientLines > 1000, qPrintable(QString::number(lenientLines)));
    }

    void concurrentCallsAgree()
    {
        QStringList lines = generatedLines(2000);
        lines << progressLine("45.3", "12.34MiB", "1.23MiB", "00:07")
              << QString::fromUtf8("[download] 50% of 3.2\u212AiB at 1B/s ETA 0:1 — Видео");
        const ProgressParser parser;
        QList<std::optional<DownloadProgress>> serial;
        for (const QString &line : lines)
            serial << parser.parse(line);

        QStringList many;
        for (int round = 0; round < 20; ++round)
            many << lines;
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        const QList<std::optional<DownloadProgress>> parallel = QtConcurrent::blockingMapped(
            &pool, many, [&parser](const QString &line) { return parser.parse(line); });

        QCOMPARE(parallel.size(), many.size());
        for (qsizetype i = 0; i < parallel.size(); ++i) {
            const auto &expected = serial[i % lines.size()];
            const auto &actual = parallel[i];
            if (actual.has_value() != expected.has_value() || (actual && !(*actual == *expected)))
                QFAIL(qPrintable(many[i]));
        }
    }
};

QTEST_GUILESS_MAIN(ProgressParserTest)
#include "tst_progressparser.moc"
