#include "BusinessLogic/YtdlpOutputReader.h"

#include <QtTest>

#include <optional>

class YtdlpOutputReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void height_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<int>>("height");
        QTest::newRow("last wins") << "720\n1080\n" << std::optional<int>(1080);
        QTest::newRow("NA after") << "1080\nNA\n" << std::optional<int>(1080);
        QTest::newRow("zero is out of range") << "720\n0\n" << std::optional<int>(720);
        QTest::newRow("10000 is out of range") << "10000\n" << std::optional<int>();
        QTest::newRow("blanks around") << " 480 \r\n" << std::optional<int>(480);
        QTest::newRow("plus sign") << "+360" << std::optional<int>(360);
        QTest::newRow("negative") << "-360" << std::optional<int>();
        QTest::newRow("no digits only") << "360p\n3 60\n0x10" << std::optional<int>();
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << std::optional<int>();
        QTest::newRow("nothing") << "" << std::optional<int>();
    }

    void height()
    {
        QFETCH(QString, output);
        QFETCH(std::optional<int>, height);
        QCOMPARE(YtdlpOutputReader::downloadedHeight(output), height);
    }

    void errorLines_data()
    {
        QTest::addColumn<QString>("errorOutput");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("warnings left out")
            << "WARNING: retrying\nERROR: one\n  ERROR: two  \nWARNING: ERROR: not at the start\n"
            << QStringList { "ERROR: one", "ERROR: two" };
        QTest::newRow("carriage return inside the line")
            << "ERROR: \r[download] Got error: HTTP Error 404: Not Found\n"
            << QStringList { "ERROR: \r[download] Got error: HTTP Error 404: Not Found" };
        QTest::newRow("overwritten progress before the error")
            << "[download]  10.0%\rERROR: HTTP Error 403: Forbidden\n"
            << QStringList { "ERROR: HTTP Error 403: Forbidden" };
        QTest::newRow("CRLF line ends") << "ERROR: one\r\nERROR: two\r\n"
                                        << QStringList { "ERROR: one", "ERROR: two" };
        QTest::newRow("other line breaks still end a line") << QString::fromUtf16(
            u"ERROR: one\u2028tail\vERROR: two") << QStringList { "ERROR: one", "ERROR: two" };
        QTest::newRow("no error line") << "WARNING: x\rY\n" << QStringList {};
        QTest::newRow("empty") << QString() << QStringList {};
    }

    void errorLines()
    {
        QFETCH(QString, errorOutput);
        QFETCH(QStringList, expected);
        QCOMPARE(YtdlpOutputReader::errorLines(errorOutput), expected);
    }
};

QTEST_GUILESS_MAIN(YtdlpOutputReaderTest)
#include "tst_ytdlpoutputreader.moc"
