#include "Utilities/TextLines.h"

#include <QtTest>

class TextLinesTest : public QObject
{
    Q_OBJECT
private slots:
    // Reads of a child's output, one after the other: the lines each read completes, what is
    // left at the end, and the whole text.
    void stream_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<QStringList>>("lines");
        QTest::addColumn<QString>("rest");

        QTest::newRow("a line over three reads")
            << QList<QByteArray> { "ab", "c", "d\nef" } << QList<QStringList> { {}, {}, { "abcd" } }
            << "ef";
        QTest::newRow("two-byte character cut")
            << QList<QByteArray> { "caf\xc3", "\xa9\n" }
            << QList<QStringList> { {}, { QString::fromUtf8("caf\u00e9") } } << "";
        QTest::newRow("four-byte character over three reads")
            << QList<QByteArray> { "\xf0\x9f", "\x98", "\x80!\n" }
            << QList<QStringList> { {}, {}, { QString::fromUtf8("\U0001F600!") } } << "";
        QTest::newRow("a byte that is not UTF-8")
            << QList<QByteArray> { "a\xff", "b\n720\n" }
            << QList<QStringList> { {}, { QString::fromUtf8("a\uFFFDb"), "720" } } << "";
        QTest::newRow("CR and LF in two reads")
            << QList<QByteArray> { "a\r", "\nb" } << QList<QStringList> { { "a" }, { "" } } << "b";
        QTest::newRow("line separator cut") << QList<QByteArray> { "a\xe2\x80",
            "\xa8"
            "b" } << QList<QStringList> { {}, { "a" } }
                                            << "b";
    }

    void stream()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QStringList>, lines);
        QFETCH(QString, rest);

        TextLines::Stream stream;
        QStringList all;
        for (qsizetype i = 0; i < reads.size(); ++i) {
            const QStringList completed = stream.append(reads[i]);
            QCOMPARE(completed, lines[i]);
            all += completed;
        }
        QCOMPARE(stream.finish(), rest);
        QCOMPARE(stream.finish(), QString());
        // The same lines as splitting the whole text at once.
        all.append(rest);
        QStringList whole;
        for (QStringView piece : TextLines::split(stream.text()))
            whole.append(piece.toString());
        QCOMPARE(all, whole);
    }
};

QTEST_GUILESS_MAIN(TextLinesTest)
#include "tst_textlines.moc"
