/*
 * Tests HistoryViewModel against a real DownloadHistoryStore that keeps its data in a new SQLite
 * file for every test. Each test saves finished jobs into the store and builds a model over it. It
 * then calls loadHistory, deleteItem or clearHistory and checks the listed items, the loading
 * flags, the emitted signals and errorMessage. Failures are provoked by dropping the table through
 * a second connection, so every later store call fails. The long-history tests shrink the first
 * page and the chunk size. They show that the newest records arrive inside loadHistory and the
 * rest arrive later, one chunk per event-loop turn, and that deletes, clears and reloads made
 * meanwhile are respected.
 */
#include "Models/DownloadJob.h"
#include "Services/DownloadHistoryStore.h"
#include "ViewModels/HistoryViewModel.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Builds a finished job created at createdMsecs, so tests set the store's newest-first order by
// passing increasing numbers. For example, 1000 lists after 4000. completedAt is always five
// seconds after createdAt, and the title is appended to the url so no two jobs share a url.
DownloadJob finishedJob(const QString &title, DownloadStatus status, qint64 createdMsecs)
{
    DownloadJob job;
    // A fresh id for each job, so deleteItem can target one record and the tests can compare
    // listed items by id.
    job.id = QUuid::createUuid();
    job.url = QStringLiteral("https://example.com/") + title;
    job.title = title;
    job.status = status;
    job.createdAt = QDateTime::fromMSecsSinceEpoch(createdMsecs);
    job.completedAt = job.createdAt.addSecs(5);
    return job;
}

// Breaks the store from outside, the way a damaged or foreign database would.
void dropHistoryTable(const QString &path)
{
    {
        // A separately named connection, so the store's own connection is neither reused nor
        // replaced. The inner scope ends db and query before removeDatabase runs, because Qt warns
        // when a connection is removed while still in use.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("DROP TABLE download_history")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
}
} // namespace

class HistoryViewModelTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so every case starts with an empty
    // temporary directory and a new store on history.sqlite.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("history.sqlite"));
        m_store = std::make_unique<DownloadHistoryStore>(m_path);
    }
    // The store goes first, so the database file is closed before its directory is deleted.
    void cleanup()
    {
        m_store.reset();
        m_dir.reset();
    }

    // Of four saved records only the two completed ones are listed, ordered by createdAt
    // descending: "new" (4000) before "old" (1000). The failed and cancelled records stay in the
    // store but are filtered out.
    void loadListsOnlyCompletedNewestFirst()
    {
        m_store->save(
            finishedJob("old", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/a")), 1000));
        m_store->save(finishedJob("failed", DownloadStatus::failed("x"), 2000));
        m_store->save(finishedJob("cancelled", DownloadStatus::cancelled(), 3000));
        m_store->save(
            finishedJob("new", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/b")), 4000));

        HistoryViewModel model(*m_store);
        QVERIFY(model.historyItems().isEmpty()); // nothing loads at creation
        QSignalSpy loading(&model, &HistoryViewModel::isLoadingChanged);
        model.loadHistory();
        QCOMPARE(model.historyItems().size(), 2);
        QCOMPARE(model.historyItems().at(0).title, QStringLiteral("new"));
        QCOMPARE(model.historyItems().at(1).title, QStringLiteral("old"));
        QVERIFY(!model.isLoading());
        QCOMPARE(loading.count(), 2); // true, then false
        QVERIFY(!model.errorMessage());
    }

    // After a good first load the table is dropped. The second load must empty the list rather
    // than keep stale items. The error is the fixed prefix followed by a non-empty text from the
    // store, which the size comparison requires.
    void failedLoadEmptiesTheListAndShowsTheError()
    {
        m_store->save(
            finishedJob("a", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/a")), 1000));
        HistoryViewModel model(*m_store);
        model.loadHistory();
        QCOMPARE(model.historyItems().size(), 1);

        dropHistoryTable(m_path);
        model.loadHistory();
        QVERIFY(model.historyItems().isEmpty());
        QVERIFY(model.errorMessage().has_value());
        QVERIFY2(model.errorMessage()->startsWith(QStringLiteral("Failed to load history: ")),
            qPrintable(*model.errorMessage()));
        QVERIFY(model.errorMessage()->size() > QStringLiteral("Failed to load history: ").size());
        QVERIFY(!model.isLoading());
    }

    // The three records list as c, b, a. Deleting the middle one keeps the others in order and
    // removes it from the store as well, since fetchAll returns two records.
    void deleteRemovesTheEntryAndClearsTheError()
    {
        const DownloadJob a
            = finishedJob("a", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/a")), 1000);
        const DownloadJob b
            = finishedJob("b", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/b")), 2000);
        const DownloadJob c
            = finishedJob("c", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/c")), 3000);
        for (const DownloadJob &job : { a, b, c })
            m_store->save(job);
        HistoryViewModel model(*m_store);
        model.loadHistory();

        model.deleteItem(b.id);
        QCOMPARE(model.historyItems().size(), 2);
        QCOMPARE(model.historyItems().at(0).id, c.id);
        QCOMPARE(model.historyItems().at(1).id, a.id);
        QCOMPARE(m_store->fetchAll().size(), 2);

        // An id that is no longer stored: no error, list unchanged.
        model.deleteItem(b.id);
        QCOMPARE(model.historyItems().size(), 2);
        QVERIFY(!model.errorMessage());
    }

    // Unlike a failed load, a failed delete or clear leaves the listed items in place and sets its
    // own prefixed error.
    void failedDeleteAndClearKeepTheList()
    {
        const DownloadJob a
            = finishedJob("a", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/a")), 1000);
        m_store->save(a);
        HistoryViewModel model(*m_store);
        model.loadHistory();
        dropHistoryTable(m_path);

        model.deleteItem(a.id);
        QCOMPARE(model.historyItems().size(), 1);
        QVERIFY(model.errorMessage()
            && model.errorMessage()->startsWith(QStringLiteral("Failed to delete item: ")));

        model.clearHistory();
        QCOMPARE(model.historyItems().size(), 1);
        QVERIFY(model.errorMessage()
            && model.errorMessage()->startsWith(QStringLiteral("Failed to clear history: ")));
    }

    // Clearing empties the whole store, including the failed record that was never listed.
    void clearRemovesUnlistedRecordsToo()
    {
        m_store->save(
            finishedJob("done", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/a")), 1000));
        m_store->save(finishedJob("failed", DownloadStatus::failed("x"), 2000));
        HistoryViewModel model(*m_store);
        model.loadHistory();
        model.clearHistory();
        QVERIFY(model.historyItems().isEmpty());
        QVERIFY(!model.errorMessage());
        QVERIFY(m_store->fetchAll().isEmpty());
    }

    // --- A history longer than the first page ---

    // Seven records, newest first: g, f (failed), e, d, c, b (failed), a.
    QList<DownloadJob> saveSeven()
    {
        QList<DownloadJob> jobs;
        // Index i becomes creation time 1000 * (i + 1), so "a" is 1000 and "g" is 7000, which
        // makes "g" the newest.
        const char *titles = "abcdefg";
        for (int i = 0; i < 7; ++i) {
            const QString title = QString(QLatin1Char(titles[i]));
            // Two failed records sit in the middle of the order, so both the first page and the
            // rest contain a record that is stored but never listed.
            const bool failed = title == QLatin1String("b") || title == QLatin1String("f");
            jobs.append(finishedJob(title,
                failed ? DownloadStatus::failed("x")
                       : DownloadStatus::completed(QUrl::fromLocalFile("/tmp/" + title)),
                1000 * (i + 1)));
            m_store->save(jobs.last());
        }
        return jobs;
    }

    // Joins the listed titles in order, so a whole list compares as one string such as "gedca".
    static QString titles(const HistoryViewModel &model)
    {
        QString result;
        for (const DownloadHistoryItem &item : model.historyItems())
            result += item.title;
        return result;
    }

    // Each expected insertion is the arguments of one historyItemsInserted signal. The first page
    // of three records is g, f, e, which lists only "ge" at rows 0 and 1. With chunk size 1 the
    // rest arrives as d at 2, c at 3, nothing for b, and a at 4. One large chunk inserts d, c and
    // a together as { 2, 4 }.
    void longHistoryArrivesInTwoSteps_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<QList<QVariantList>>("insertions");
        QTest::newRow("the rest in one chunk") << 100 << QList<QVariantList> { { 2, 4 } };
        // "b" failed: its chunk adds nothing.
        QTest::newRow("one record at a time")
            << 1 << QList<QVariantList> { { 2, 2 }, { 3, 3 }, { 4, 4 } };
    }

    // The newest records come at once, within the load; the rest is appended as it is read,
    // after the loading flag went down, one chunk per turn of the event loop (a timer started
    // after one chunk runs before the next).
    void longHistoryArrivesInTwoSteps()
    {
        QFETCH(int, chunkSize);
        QFETCH(QList<QVariantList>, insertions);
        saveSeven();
        HistoryViewModel model(*m_store);
        // The first page size counts stored records, failed ones included, which is why three
        // records yield only two listed items.
        model.setFirstPageSize(3);
        model.setRestChunkSize(chunkSize);
        QSignalSpy reset(&model, &HistoryViewModel::historyItemsReset);
        QSignalSpy inserted(&model, &HistoryViewModel::historyItemsInserted);
        bool turnPending = false;
        bool twoInOneTurn = false;
        // Detects two insertions within one event-loop turn. Each insertion sets turnPending and
        // posts a zero-delay timer that clears it. An insertion that arrives before that timer has
        // run sets twoInOneTurn.
        connect(&model, &HistoryViewModel::historyItemsInserted, &model, [&] {
            twoInOneTurn = twoInOneTurn || turnPending;
            turnPending = true;
            QTimer::singleShot(0, &model, [&] { turnPending = false; });
        });
        QSignalSpy loading(&model, &HistoryViewModel::isLoadingChanged);
        model.loadHistory();
        QCOMPARE(titles(model), QStringLiteral("ge"));
        QVERIFY(!model.isLoading());
        // isLoading goes up and down inside loadHistory. Reading the rest is reported only through
        // isLoadingMore, which is why the count is still 2 at the end.
        QCOMPARE(loading.count(), 2);
        QVERIFY(model.isLoadingMore());
        QCOMPARE(reset.count(), 1);
        // Nothing is inserted while loadHistory runs; the rest starts only once control returns to
        // the event loop.
        QCOMPARE(inserted.count(), 0);

        // QTRY_VERIFY keeps the event loop running until the rest has been read or its default
        // timeout expires.
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(titles(model), QStringLiteral("gedca"));
        QCOMPARE(QList<QVariantList>(inserted.cbegin(), inserted.cend()), insertions);
        QVERIFY(!twoInOneTurn);
        QCOMPARE(loading.count(), 2);
        QCOMPARE(reset.count(), 1);
        QVERIFY(!model.errorMessage());
    }

    // The expected final titles for each change made while the rest is pending. Deleting listed
    // "g" leaves "edca". Deleting "c" before it is read means the reader must skip it, giving
    // "geda". "h" saved at 9000 is newer than the loaded snapshot, so it is not appended to the
    // rest. A clear leaves nothing, and a second load replaces the first without duplicates.
    void changesWhileTheRestIsRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("deleting a listed record") << "delete g"
                                                  << "edca";
        QTest::newRow("deleting a record not read yet") << "delete c"
                                                        << "geda";
        QTest::newRow("a record saved meanwhile waits for the next load") << "save h"
                                                                          << "gedca";
        QTest::newRow("clearing") << "clear"
                                  << "";
        QTest::newRow("loading again") << "load"
                                       << "gedca";
    }

    // Nothing comes back that was deleted meanwhile, nothing comes twice, and a clear or a new
    // load drops what the old load still reads.
    void changesWhileTheRestIsRead()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        const QList<DownloadJob> jobs = saveSeven();
        HistoryViewModel model(*m_store);
        model.setFirstPageSize(3);
        model.loadHistory();
        QVERIFY(model.isLoadingMore());
        if (change.startsWith(QLatin1String("delete "))) {
            const QString title = change.mid(7);
            // The titles come from saveSeven, so find_if finds a job for every delete row and the
            // dereference below relies on that.
            const auto job = std::find_if(
                jobs.cbegin(), jobs.cend(), [&](const DownloadJob &j) { return j.title == title; });
            model.deleteItem(job->id);
        } else if (change == QLatin1String("save h")) {
            m_store->save(
                finishedJob("h", DownloadStatus::completed(QUrl::fromLocalFile("/tmp/h")), 9000));
        } else if (change == QLatin1String("clear")) {
            model.clearHistory();
            // A clear ends the pending read at once, not on a later turn.
            QVERIFY(!model.isLoadingMore());
        } else {
            model.loadHistory();
        }
        QTRY_VERIFY(!model.isLoadingMore());
        QTest::qWait(20); // a dropped read must not land late either
        QCOMPARE(titles(model), expected);
        QVERIFY(!model.errorMessage());
    }

private:
    // The store keeps its file inside this directory, so the directory must outlive the store, as
    // cleanup ensures.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<DownloadHistoryStore> m_store;
};

// Runs the tests under a QCoreApplication without a GUI. The moc include is needed because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(HistoryViewModelTest)
#include "tst_historyviewmodel.moc"
