#include "Utilities/RandomUuid.h"

#include <QSet>
#include <QtTest>

#include <array>
#include <thread>

class RandomUuidTest : public QObject
{
    Q_OBJECT
private slots:
    // Over several draws of the pool: every id is a well-formed random UUID, none repeats, and
    // every bit outside the version and variant fields takes both values.
    void randomVersionFourIds()
    {
        constexpr int count = 5000;
        QSet<QUuid> seen;
        std::array<uchar, 16> ones {};
        std::array<uchar, 16> zeros {};
        zeros.fill(0xff);
        for (int i = 0; i < count; ++i) {
            const QUuid id = RandomUuid::create();
            QVERIFY(!id.isNull());
            QCOMPARE(id.version(), QUuid::Random);
            QCOMPARE(id.variant(), QUuid::DCE);
            QVERIFY2(!seen.contains(id), qPrintable(id.toString()));
            seen.insert(id);
            const QByteArray bytes = id.toRfc4122();
            for (int b = 0; b < 16; ++b) {
                ones[b] |= uchar(bytes[b]);
                zeros[b] &= uchar(bytes[b]);
            }
        }
        for (int b = 0; b < 16; ++b) {
            const uchar fixed = b == 6 ? 0xf0 : b == 8 ? 0xc0 : 0x00;
            QCOMPARE(uchar(ones[b] | fixed), uchar(0xff));
            QCOMPARE(uchar(zeros[b] & ~fixed), uchar(0x00));
        }
    }

    // Each thread draws from a pool of its own: ids made at the same time never meet.
    void threadsDrawDistinctIds()
    {
        constexpr int perThread = 2000;
        QList<QUuid> first;
        QList<QUuid> second;
        std::thread a([&] {
            for (int i = 0; i < perThread; ++i)
                first.append(RandomUuid::create());
        });
        std::thread b([&] {
            for (int i = 0; i < perThread; ++i)
                second.append(RandomUuid::create());
        });
        a.join();
        b.join();
        QSet<QUuid> all(first.cbegin(), first.cend());
        all.unite(QSet<QUuid>(second.cbegin(), second.cend()));
        QCOMPARE(all.size(), qsizetype(2 * perThread));
    }
};

QTEST_GUILESS_MAIN(RandomUuidTest)
#include "tst_randomuuid.moc"
