#include "ViewModels/DisplayFormat.h"

#include <QTest>

#include <limits>

using DisplayFormat::ByteCountStyle;

class TestDisplayFormat : public QObject
{
    Q_OBJECT

private slots:
    void byteCount_data();
    void byteCount();
    void byteCountAllUnits_data();
    void byteCountAllUnits();
    void percentText_data();
    void percentText();
    void etaText_data();
    void etaText();
    void durationText_data();
    void durationText();
    void relativeDateText_data();
    void relativeDateText();
};

void TestDisplayFormat::byteCount_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<ByteCountStyle>("style");
    QTest::addColumn<QString>("expected");

    const auto file = ByteCountStyle::file;
    const auto memory = ByteCountStyle::memory;
    QTest::newRow("zero") << qint64(0) << file << "Zero KB";
    QTest::newRow("zero memory") << qint64(0) << memory << "Zero KB";
    QTest::newRow("one byte rounds to nothing") << qint64(1) << file << "0 KB";
    QTest::newRow("549 bytes") << qint64(549) << file << "1 KB";
    QTest::newRow("half a KB rounds to even") << qint64(500) << file << "0 KB";
    QTest::newRow("1 500 rounds to even 2") << qint64(1500) << file << "2 KB";
    QTest::newRow("2 500 rounds to even 2") << qint64(2500) << file << "2 KB";
    QTest::newRow("5 500") << qint64(5500) << file << "6 KB";
    QTest::newRow("just under a MB keeps KB, grouped") << qint64(999999) << file << "1,000 KB";
    QTest::newRow("one MB") << qint64(1000000) << file << "1 MB";
    QTest::newRow("1.2 MB") << qint64(1234567) << file << "1.2 MB";
    QTest::newRow("123.5 MB") << qint64(123456789) << file << "123.5 MB";
    QTest::newRow("999.9 MB") << qint64(999900000) << file << "999.9 MB";
    QTest::newRow("1.23 GB") << qint64(1234567898) << file << "1.23 GB";
    QTest::newRow("2.5 GB drops the zero") << qint64(2500000000) << file << "2.5 GB";
    QTest::newRow("55 GB") << qint64(55000000000) << file << "55 GB";
    QTest::newRow("55 MB") << qint64(55000000) << file << "55 MB";
    QTest::newRow("thousands of GB") << qint64(5500000000000) << file << "5,500 GB";
    QTest::newRow("largest count")
        << std::numeric_limits<qint64>::max() << file << "9,223,372,036.85 GB";
    QTest::newRow("negative") << qint64(-1234567898) << file << "-1.23 GB";
    QTest::newRow("smallest count")
        << std::numeric_limits<qint64>::min() << file << "-9,223,372,036.85 GB";

    QTest::newRow("memory 1 KiB") << qint64(1024) << memory << "1 KB";
    QTest::newRow("memory 1000 bytes") << qint64(1000) << memory << "1 KB";
    QTest::newRow("memory 900 000") << qint64(900000) << memory << "879 KB";
    QTest::newRow("memory 11.8 MiB") << qint64(12345678) << memory << "11.8 MB";
    QTest::newRow("memory 117.7 MiB") << qint64(123456789) << memory << "117.7 MB";
    QTest::newRow("memory 1.15 GiB") << qint64(1234567898) << memory << "1.15 GB";
    QTest::newRow("memory 11.5 GiB") << qint64(12345678987) << memory << "11.5 GB";
    QTest::newRow("memory 1.5 MiB/s") << qint64(1572864) << memory << "1.5 MB";
}

void TestDisplayFormat::byteCount()
{
    QFETCH(qint64, bytes);
    QFETCH(ByteCountStyle, style);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::byteCount(bytes, style), expected);
}

void TestDisplayFormat::byteCountAllUnits_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<ByteCountStyle>("style");
    QTest::addColumn<QString>("expected");

    const auto file = ByteCountStyle::file;
    const auto memory = ByteCountStyle::memory;
    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("zero") << qint64(0) << file << "Zero KB";
    QTest::newRow("one byte") << qint64(1) << file << "1 byte";
    QTest::newRow("two bytes") << qint64(2) << file << "2 bytes";
    QTest::newRow("999 bytes") << qint64(999) << file << "999 bytes";
    QTest::newRow("one KB") << qint64(1000) << file << "1 KB";
    QTest::newRow("1 500 rounds to even 2 KB") << qint64(1500) << file << "2 KB";
    QTest::newRow("1.2 MB") << qint64(1234567) << file << "1.2 MB";
    QTest::newRow("1.23 GB") << qint64(1234567898) << file << "1.23 GB";
    QTest::newRow("5.5 TB, not thousands of GB") << qint64(5500000000000) << file << "5.5 TB";
    QTest::newRow("2.25 PB") << qint64(2250000000000000) << file << "2.25 PB";
    QTest::newRow("largest count in EB") << max << file << "9.22 EB";
    QTest::newRow("smallest count") << std::numeric_limits<qint64>::min() << file << "-9.22 EB";
    QTest::newRow("minus one byte") << qint64(-1) << file << "-1 byte";
    QTest::newRow("memory 1023 bytes, grouped") << qint64(1023) << memory << "1,023 bytes";
    QTest::newRow("memory 1 KiB") << qint64(1024) << memory << "1 KB";
    QTest::newRow("memory 1.5 TiB") << qint64(1649267441664) << memory << "1.5 TB";
    QTest::newRow("memory largest count") << max << memory << "8 EB";
}

void TestDisplayFormat::byteCountAllUnits()
{
    QFETCH(qint64, bytes);
    QFETCH(ByteCountStyle, style);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::byteCount(bytes, style, DisplayFormat::ByteCountUnits::all), expected);
}

void TestDisplayFormat::percentText_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("zero") << 0.0 << "0%";
    QTest::newRow("truncated, not rounded") << 0.456 << "45%";
    QTest::newRow("0.999") << 0.999 << "99%";
    QTest::newRow("0.29 is not 28") << 0.29 << "29%";
    QTest::newRow("0.57 is not 56") << 0.57 << "57%";
    QTest::newRow("whole") << 1.0 << "100%";
    QTest::newRow("above one") << 1.7 << "100%";
    QTest::newRow("negative") << -0.2 << "0%";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "0%";
    QTest::newRow("infinity") << inf << "100%";
    QTest::newRow("minus infinity") << -inf << "0%";
    QTest::newRow("huge") << 1e300 << "100%";
}

void TestDisplayFormat::percentText()
{
    QFETCH(double, fraction);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::percentText(fraction), expected);
}

void TestDisplayFormat::etaText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << "ETA --:--";
    QTest::newRow("negative") << -5.0 << "ETA --:--";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "ETA --:--";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "ETA --:--";
    QTest::newRow("2^63") << 9223372036854775808.0 << "ETA --:--";
    QTest::newRow("under a second") << 0.5 << "ETA 0:00";
    QTest::newRow("59.9 truncates") << 59.9 << "ETA 0:59";
    QTest::newRow("a minute") << 60.0 << "ETA 1:00";
    QTest::newRow("minutes unbounded") << 3725.0 << "ETA 62:05";
    QTest::newRow("largest below 2^63") << 9223372036854774784.0 << "ETA 153722867280912913:04";
}

void TestDisplayFormat::etaText()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::etaText(seconds), expected);
}

void TestDisplayFormat::durationText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0 << "0:00";
    QTest::newRow("65") << 65 << "1:05";
    QTest::newRow("3725") << 3725 << "62:05";
    QTest::newRow("negative") << -3 << "0:00";
}

void TestDisplayFormat::durationText()
{
    QFETCH(int, seconds);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::durationText(seconds), expected);
}

void TestDisplayFormat::relativeDateText_data()
{
    QTest::addColumn<QDateTime>("then");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");

    const QDateTime now(QDate(2024, 3, 31), QTime(12, 0), Qt::UTC);
    QTest::newRow("same moment") << now << now << "0 sec. ago";
    QTest::newRow("seconds") << now.addSecs(-5) << now << "5 sec. ago";
    QTest::newRow("minutes truncate") << now.addSecs(-5 * 60 - 59) << now << "5 min. ago";
    QTest::newRow("hours") << now.addSecs(-2 * 3600 - 1800) << now << "2 hr. ago";
    QTest::newRow("one day") << now.addDays(-1) << now << "1 day ago";
    QTest::newRow("days") << now.addDays(-3) << now << "3 days ago";
    QTest::newRow("thirteen days are a week") << now.addDays(-13) << now << "1 wk. ago";
    QTest::newRow("weeks") << now.addDays(-15) << now << "2 wk. ago";
    QTest::newRow("months") << now.addMonths(-3) << now << "3 mo. ago";
    QTest::newRow("a year") << now.addYears(-1) << now << "1 yr. ago";
    QTest::newRow("years") << now.addMonths(-30) << now << "2 yr. ago";
    QTest::newRow("future minutes") << now.addSecs(5 * 60) << now << "in 5 min.";
    QTest::newRow("future day") << now.addDays(1) << now << "in 1 day";
    QTest::newRow("future days") << now.addDays(4) << now << "in 4 days";

    // Calendar months: 31 January to 29 February is not a whole month yet (29 days, 4 weeks).
    const QDateTime endOfJanuary(QDate(2024, 1, 31), QTime(12, 0), Qt::UTC);
    QTest::newRow("short month") << endOfJanuary
                                 << QDateTime(QDate(2024, 2, 29), QTime(11, 0), Qt::UTC)
                                 << "4 wk. ago";
    QTest::newRow("month by calendar")
        << QDateTime(QDate(2024, 2, 15), QTime(12, 0), Qt::UTC)
        << QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC) << "1 mo. ago";
    QTest::newRow("invalid") << QDateTime() << now << "";
}

void TestDisplayFormat::relativeDateText()
{
    QFETCH(QDateTime, then);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::relativeDateText(then, now), expected);
}

QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
