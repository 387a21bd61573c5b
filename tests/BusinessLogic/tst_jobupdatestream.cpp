#include "BusinessLogic/JobUpdateStream.h"

#include <QtTest>

#include <memory>

namespace {

DownloadJob jobNumber(int n)
{
    DownloadJob job;
    job.id = QUuid::createUuid();
    job.title = QString::number(n);
    return job;
}

QStringList titles(const QList<DownloadJob> &jobs)
{
    QStringList list;
    for (const DownloadJob &job : jobs)
        list.append(job.title);
    return list;
}

} // namespace

class JobUpdateStreamTest : public QObject
{
    Q_OBJECT

private slots:
    // The consumer is never called inside publish(), only on a later turn, in publication order.
    void deliversLaterInOrder()
    {
        JobUpdateStream stream;
        QList<DownloadJob> received;
        stream.setConsumer([&](const DownloadJob &job) { received.append(job); });
        for (int n = 1; n <= 3; ++n)
            stream.publish(jobNumber(n));
        QVERIFY(received.isEmpty());
        QCOMPARE(stream.pendingCount(), std::size_t(3));

        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(titles(received), QStringList({ "1", "2", "3" }));
        QCOMPARE(stream.pendingCount(), std::size_t(0));
    }

    // Publications made before anyone listens wait for the consumer, which still gets them on a
    // later turn rather than inside setConsumer().
    void keepsWhatIsPublishedBeforeTheConsumer()
    {
        JobUpdateStream stream;
        stream.publish(jobNumber(1));
        stream.publish(jobNumber(2));
        QCoreApplication::processEvents();
        QCOMPARE(stream.pendingCount(), std::size_t(2));

        QList<DownloadJob> received;
        stream.setConsumer([&](const DownloadJob &job) { received.append(job); });
        QVERIFY(received.isEmpty());
        QTRY_COMPARE(titles(received), QStringList({ "1", "2" }));
    }

    // A large burst arrives whole and in order; the whole job travels, not just its id.
    void dropsNothing()
    {
        JobUpdateStream stream;
        QList<DownloadJob> received;
        stream.setConsumer([&](const DownloadJob &job) { received.append(job); });
        QList<DownloadJob> sent;
        for (int n = 0; n < 20000; ++n) {
            DownloadJob job = jobNumber(n);
            job.status = DownloadStatus::active(DownloadProgress { n / 20000.0, n, 20000, 1, 2 });
            sent.append(job);
            stream.publish(job);
        }
        QTRY_COMPARE(received.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(received[i].id, sent[i].id);
            QCOMPARE(received[i].status, sent[i].status);
        }
    }

    // What the consumer publishes while it runs comes after everything already waiting, on a
    // later turn: no nesting, no reordering.
    void publicationsFromTheConsumerWaitTheirTurn()
    {
        JobUpdateStream stream;
        QStringList received;
        int depth = 0;
        int deepest = 0;
        stream.setConsumer([&](const DownloadJob &job) {
            ++depth;
            deepest = std::max(deepest, depth);
            received.append(job.title);
            if (job.title == "1")
                stream.publish(jobNumber(3));
            --depth;
        });
        stream.publish(jobNumber(1));
        stream.publish(jobNumber(2));
        QTRY_COMPARE(received, QStringList({ "1", "2", "3" }));
        QCOMPARE(deepest, 1);
    }

    void replacedConsumerGetsTheRest()
    {
        JobUpdateStream stream;
        QStringList first;
        QStringList second;
        stream.setConsumer([&](const DownloadJob &job) { first.append(job.title); });
        stream.publish(jobNumber(1));
        QTRY_COMPARE(first, QStringList({ "1" }));
        stream.publish(jobNumber(2));
        stream.setConsumer([&](const DownloadJob &job) { second.append(job.title); });
        stream.publish(jobNumber(3));
        QTRY_COMPARE(second, QStringList({ "2", "3" }));
        QCOMPARE(first, QStringList({ "1" }));
    }

    // A stream that goes away with deliveries pending calls nobody afterwards.
    void destroyedWithPendingDeliveries()
    {
        int calls = 0;
        auto stream = std::make_unique<JobUpdateStream>();
        stream->setConsumer([&](const DownloadJob &) { ++calls; });
        stream->publish(jobNumber(1));
        stream.reset();
        QTest::qWait(20);
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(JobUpdateStreamTest)
#include "tst_jobupdatestream.moc"
