#include "ViewModels/DownloadJobList.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
DownloadJobViewModel snapshot(const QUuid &id, const QString &title)
{
    DownloadJobViewModel job;
    job.id = id;
    job.url = QStringLiteral("https://example.com/") + id.toString(QUuid::WithoutBraces);
    job.title = title;
    return job;
}

// The same list kept the plain way: every lookup scans.
struct ScanningList
{
    QList<DownloadJobViewModel> items;

    qsizetype indexOf(const QUuid &id) const
    {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).id == id)
                return i;
        }
        return -1;
    }
    void replaceOrInsert(const DownloadJobViewModel &job, bool atFront)
    {
        const qsizetype index = indexOf(job.id);
        if (index >= 0)
            items[index] = job;
        else if (atFront)
            items.prepend(job);
        else
            items.append(job);
    }
    bool remove(const QUuid &id)
    {
        const qsizetype index = indexOf(id);
        if (index >= 0)
            items.remove(index);
        return index >= 0;
    }
};
} // namespace

class DownloadJobListTest : public QObject
{
    Q_OBJECT
private slots:
    void replaceKeepsThePositionAndTheNewestSnapshot()
    {
        DownloadJobList list;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
        list.replaceOrAppend(snapshot(a, "a1"));
        list.replaceOrAppend(snapshot(b, "b1"));
        list.replaceOrPrepend(snapshot(c, "c1"));
        list.replaceOrPrepend(snapshot(a, "a2")); // present: stays second, not moved to the front
        list.replaceOrAppend(snapshot(c, "c2")); // present: stays first
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.items().at(0), snapshot(c, "c2"));
        QCOMPARE(list.items().at(1), snapshot(a, "a2"));
        QCOMPARE(list.items().at(2), snapshot(b, "b1"));
        QCOMPARE(list.indexOf(b), 2);
        QVERIFY(!list.replace(snapshot(QUuid::createUuid(), "x")));
        QVERIFY(!list.remove(QUuid::createUuid()));
        QCOMPARE(list.size(), 3);
    }

    void emptiedListStartsAfresh()
    {
        DownloadJobList list;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        list.replaceOrPrepend(snapshot(a, "a"));
        QVERIFY(list.remove(a));
        QVERIFY(list.isEmpty());
        QVERIFY(!list.indexOf(a));
        list.replaceOrAppend(snapshot(b, "b"));
        list.replaceOrPrepend(snapshot(a, "a"));
        QCOMPARE(list.indexOf(a), 0);
        QCOMPARE(list.indexOf(b), 1);
    }

    // Random mixes of additions at both ends, replacements and removals anywhere: the list and
    // its index must agree with a list that scans, after every step.
    void agreesWithAScanningList_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("removalPercent");
        QTest::newRow("growing, seed 1") << 1u << 20;
        QTest::newRow("growing, seed 2") << 2u << 30;
        QTest::newRow("churning, seed 3") << 3u << 50;
        QTest::newRow("churning, seed 4") << 4u << 60;
    }

    void agreesWithAScanningList()
    {
        QFETCH(quint32, seed);
        QFETCH(int, removalPercent);
        QRandomGenerator random(seed);
        DownloadJobList list;
        ScanningList expected;
        QList<QUuid> ids;
        for (int i = 0; i < 60; ++i)
            ids.append(QUuid::createUuid());

        for (int step = 0; step < 3000; ++step) {
            const QUuid id = ids.at(random.bounded(int(ids.size())));
            const QString title = QString::number(step);
            if (int(random.bounded(100)) < removalPercent) {
                QCOMPARE(list.remove(id), expected.remove(id));
            } else {
                const bool atFront = random.bounded(2) == 0;
                if (atFront)
                    list.replaceOrPrepend(snapshot(id, title));
                else
                    list.replaceOrAppend(snapshot(id, title));
                expected.replaceOrInsert(snapshot(id, title), atFront);
            }
            QCOMPARE(list.items(), expected.items);
            for (const QUuid &each : std::as_const(ids)) {
                const qsizetype index = expected.indexOf(each);
                QCOMPARE(list.indexOf(each), index < 0 ? std::nullopt : std::optional(index));
                QCOMPARE(list.contains(each), index >= 0);
            }
        }
    }
};

QTEST_GUILESS_MAIN(DownloadJobListTest)
#include "tst_downloadjoblist.moc"
