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
};

QTEST_GUILESS_MAIN(YtdlpOutputReaderTest)
#include "tst_ytdlpoutputreader.moc"
