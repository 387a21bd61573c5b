/*
 * Tests a history list model that shows the rows of a history view model, read through a download
 * history store from a real SQLite file in a temporary directory. Before each test, `init` saves
 * five records, rewrites two of them with raw SQL, and then builds the view model and three list
 * models (no filter, "MP3", "MP4"). Each list model is watched by a `QAbstractItemModelTester`.
 * The tests act only through the view model or a model's setters: loading, paging, deleting,
 * clearing, filtering and destruction. They check the titles listed and the exact row signals,
 * which `SignalLog` records. `cleanup` tears everything down in the reverse order of construction.
 */
#include "BusinessLogic/VideoThumbnail.h"
#include "Models/DownloadJob.h"
#include "Services/DownloadHistoryStore.h"
#include "ViewModels/HistoryListModel.h"
#include "ViewModels/HistoryViewModel.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Changes the stored records from outside, as an older or foreign writer could have left them.
void execute(const QString &path, const QString &statement)
{
    {
        // A separate connection name keeps the store's own connection untouched. The inner block
        // destroys `db` and `query` before `removeDatabase`, because Qt warns when a connection is
        // removed while it is still in use.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(statement));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outside"));
}

// The model's row signals as text: "rem 1", "ins 0", "chg 2", "reset".
class SignalLog : public QObject
{
public:
    // Each connection uses this object as its context, so logging stops when the log is destroyed.
    // Logs created after a load do not see that load's signals.
    explicit SignalLog(const QAbstractItemModel &model)
    {
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                // A removal of several rows gets a trailing "+", e.g. rows 1 to 3 give "rem 1+".
                // An expected "rem 3" therefore also proves that exactly one row went.
                lines << QStringLiteral("rem %1").arg(first) + (last > first ? "+" : "");
            });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int) {
                lines << QStringLiteral("ins %1").arg(first);
            });
        // Only the first changed row is logged; the other arguments of the signal are ignored.
        connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft) {
            lines << QStringLiteral("chg %1").arg(topLeft.row());
        });
        connect(&model, &QAbstractItemModel::modelReset, this,
            [this] { lines << QStringLiteral("reset"); });
    }
    // Lines appear in the order the signals arrived.
    QStringList lines;
};

} // namespace

// The history list models over a history view model and a real SQLite history file. The records
// (newest first): "a" MP4, "b" MP3, "c" without a format, "d" with the format written "mp3",
// "e" MP3 that failed (never listed).
class HistoryListModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // `execute` opens this file on a second connection to alter records behind the store.
    QString m_path;
    std::unique_ptr<DownloadHistoryStore> m_store;
    std::unique_ptr<HistoryViewModel> m_viewModel;
    // The index order must match the mapping in `model()`.
    std::vector<std::unique_ptr<HistoryListModel>> m_models; // no filter, "MP3", "MP4"
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
    // Records are named by title in tests and deletions, and looked up here to get their ids.
    QHash<QString, QUuid> m_ids;

    // `createdMsecs` decides the listing order. A failed status gives a record that the models
    // never show.
    void save(const QString &title, DownloadFormat format, bool completed, qint64 createdMsecs)
    {
        DownloadJob job;
        job.id = QUuid::createUuid();
        job.url = QStringLiteral("https://example.com/") + title;
        job.title = title;
        job.format = format;
        job.status = completed
            ? DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/tmp/") + title))
            : DownloadStatus::failed(QStringLiteral("x"));
        job.createdAt = QDateTime::fromMSecsSinceEpoch(createdMsecs);
        m_store->save(job);
        m_ids.insert(title, job.id);
    }

    HistoryListModel &model(const QString &filter)
    {
        // Any filter other than empty or "MP3" maps to index 2, the "MP4" model.
        const int at = filter.isEmpty() ? 0 : filter == QLatin1String("MP3") ? 1 : 2;
        return *m_models.at(at);
    }

    // Returns an empty string when the model has no rows.
    static QString titles(const HistoryListModel &model)
    {
        QStringList titles;
        for (int row = 0; row < model.rowCount(); ++row)
            titles << model.itemAt(row).title;
        return titles.join(QLatin1Char(' '));
    }

private slots:
    // QtTest runs this before every test function, so each test starts from the same five records.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("history.sqlite"));
        m_store = std::make_unique<DownloadHistoryStore>(m_path);
        // The records are saved out of time order, with a at 6000, e at 5000, d at 4000, c at 3000
        // and b at 2000. Newest first, that is a e d c b. Because e failed, the listed order
        // becomes a d c b, which follows `createdAt` and not insertion order.
        save(QStringLiteral("e"), DownloadFormat::mp3, false, 5000);
        save(QStringLiteral("d"), DownloadFormat::mp3, true, 4000);
        save(QStringLiteral("c"), DownloadFormat::mp4, true, 3000);
        save(QStringLiteral("b"), DownloadFormat::mp3, true, 2000);
        save(QStringLiteral("a"), DownloadFormat::mp4, true, 6000);
        // These rewrites happen before the view model exists, so the first load reads the altered
        // rows: c with a NULL format and d with a lowercase "mp3".
        execute(
            m_path, QStringLiteral("UPDATE download_history SET format = NULL WHERE title = 'c'"));
        execute(
            m_path, QStringLiteral("UPDATE download_history SET format = 'mp3' WHERE title = 'd'"));

        // The view model holds the store by reference, so the store must outlive it.
        m_viewModel = std::make_unique<HistoryViewModel>(*m_store);
        for (const std::optional<QString> &filter : { std::optional<QString>(),
                 std::optional(QStringLiteral("MP3")), std::optional(QStringLiteral("MP4")) }) {
            m_models.push_back(std::make_unique<HistoryListModel>(*m_viewModel, filter));
            // The tester checks the model's consistency on every signal and reports violations as
            // QtTest failures.
            m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                m_models.back().get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        }
    }

    void cleanup()
    {
        // Testers go before the models they watch, models before the view model, the view model
        // before the store, and the store before the directory that holds its file.
        m_testers.clear();
        m_models.clear();
        m_viewModel.reset();
        m_store.reset();
        m_dir.reset();
        m_ids.clear();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter"); // empty: none
        QTest::addColumn<QString>("titles");
        QTest::newRow("History lists every completed record") << ""
                                                              << "a d c b";
        QTest::newRow("Music: MP3 exactly") << "MP3"
                                            << "b";
        QTest::newRow("Videos: MP4, and records without a format") << "MP4"
                                                                   << "a c";
    }

    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, titles);
        HistoryListModel &list = model(filter);
        // A model shows nothing until `loadHistory` runs.
        QCOMPARE(list.rowCount(), 0); // nothing loads by itself
        SignalLog log(list);
        m_viewModel->loadHistory();
        // A full load arrives as one reset, with no per-row inserts.
        QCOMPARE(log.lines, QStringList { "reset" });
        QCOMPARE(HistoryListModelTest::titles(list), titles);
        QCOMPARE(list.formatFilter(),
            filter.isEmpty() ? std::optional<QString>() : std::optional(filter));
    }

    void rolesOfARow()
    {
        // With an empty title, the display role falls back to the link. The MP3 model lists only
        // b, so b is row 0.
        execute(m_path, QStringLiteral("UPDATE download_history SET title = '' WHERE title = 'b'"));
        m_viewModel->loadHistory();
        HistoryListModel &music = model(QStringLiteral("MP3"));
        const QModelIndex row = music.index(0, 0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("https://example.com/b"));
        QCOMPARE(row.data(HistoryListModel::IdRole).toUuid(), m_ids.value("b"));
        const auto record = row.data(HistoryListModel::RecordRole).value<DownloadHistoryItem>();
        QCOMPARE(record.id, m_ids.value("b"));
        QCOMPARE(record.format, std::optional(QStringLiteral("MP3")));
        // Row 0 of the unfiltered model is a, which shows its title.
        QCOMPARE(
            model(QString()).index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("a"));
    }

    // The card's thumbnail is the download manager's for the same link, on the host the model is
    // given; a link the rule does not know has none.
    void thumbnailRole_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        // The host given to the model replaces the site's host, so the thumbnail URL never points
        // at the site itself.
        QTest::newRow("watch link") << "https://www.youtube.com/watch?v=abc123"
                                    << "http://127.0.0.1:9/vi/abc123/hqdefault.jpg";
        // The host match ignores case, and only the segment after "shorts" is used as the id.
        QTest::newRow("shorts path with more segments")
            << "https://YouTube.com/shorts/xyz/extra"
            << "http://127.0.0.1:9/vi/xyz/hqdefault.jpg";
        QTest::newRow("watch link without v") << "https://www.youtube.com/watch?list=1"
                                              << "";
        QTest::newRow("another site") << "https://vimeo.com/76979871"
                                      << "";
    }

    void thumbnailRole()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        // The link is changed on a, the newest record, so it is row 0 of the unfiltered model.
        execute(m_path,
            QStringLiteral("UPDATE download_history SET url = '%1' WHERE title = 'a'").arg(link));
        m_viewModel->loadHistory();
        HistoryListModel &all = model(QString());
        const QUrl host(QStringLiteral("http://127.0.0.1:9"));
        QSignalSpy changed(&all, &QAbstractItemModel::dataChanged);
        all.setThumbnailHost(host);
        // Setting the host emits a single `dataChanged` for the whole model, not one per row.
        QCOMPARE(changed.size(), 1);
        const QVariant thumbnail = all.index(0, 0).data(HistoryListModel::ThumbnailURLRole);
        // The model's value is compared against the thumbnail rule itself, so the model and the
        // rule must agree.
        const std::optional<QUrl> rule = VideoThumbnail::thumbnailURL(link, host);
        // When there is no thumbnail, the role gives an invalid `QVariant`, and its URL string is
        // empty, which matches an expected "".
        QCOMPARE(thumbnail.isValid(), rule.has_value());
        QCOMPARE(thumbnail.toUrl().toString(), expected);
        if (rule)
            QCOMPARE(thumbnail.toUrl(), *rule);
    }

    void restOfALongHistoryAddsRows_data()
    {
        QTest::addColumn<QString>("filter");
        // With a first page of two, the newest records are a (6000) and e (5000). Since e failed,
        // the first part lists a in the unfiltered and MP4 models and nothing in the MP3 model.
        QTest::addColumn<QString>("first"); // rows after the first part of the load
        QTest::addColumn<QString>("titles");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("all") << ""
                             << "a"
                             << "a d c b" << QStringList { "reset", "ins 1" };
        QTest::newRow("MP3") << "MP3"
                             << ""
                             << "b" << QStringList { "reset", "ins 0" };
        QTest::newRow("MP4") << "MP4"
                             << "a"
                             << "a c" << QStringList { "reset", "ins 1" };
    }

    // A long history comes in two parts: the rows of the second are added at the end.
    void restOfALongHistoryAddsRows()
    {
        QFETCH(QString, filter);
        QFETCH(QString, first);
        QFETCH(QString, titles);
        QFETCH(QStringList, log);
        m_viewModel->setFirstPageSize(2); // "a" and the failed "e"
        HistoryListModel &list = model(filter);
        SignalLog signalLog(list);
        m_viewModel->loadHistory();
        QCOMPARE(HistoryListModelTest::titles(list), first);
        // `QTRY_VERIFY` runs the event loop until the second part has loaded, or times out.
        QTRY_VERIFY(!m_viewModel->isLoadingMore());
        QCOMPARE(HistoryListModelTest::titles(list), titles);
        QCOMPARE(signalLog.lines, log);
    }

    // Deleting one record removes its row from the screens that list it, and nothing else.
    void deleteRemovesOneRow_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QStringList>("history"); // signals, then the titles left
        QTest::addColumn<QStringList>("music");
        QTest::addColumn<QStringList>("videos");
        // b is row 3 of "a d c b" and row 0 of the MP3 model. The MP4 model is not touched, so its
        // entry has only titles.
        QTest::newRow("the MP3 record") << "b" << QStringList { "rem 3", "a d c" }
                                        << QStringList { "rem 0", "" } << QStringList { "a c" };
        QTest::newRow("a record without a format")
            << "c" << QStringList { "rem 2", "a d b" } << QStringList { "b" }
            << QStringList { "rem 1", "a" };
        QTest::newRow("the newest record") << "a" << QStringList { "rem 0", "d c b" }
                                           << QStringList { "b" } << QStringList { "rem 0", "c" };
        // e was never listed, so no model emits anything. The same holds for an id the store does
        // not know.
        QTest::newRow("a record listed nowhere")
            << "e" << QStringList { "a d c b" } << QStringList { "b" } << QStringList { "a c" };
        QTest::newRow("an unknown id")
            << "?" << QStringList { "a d c b" } << QStringList { "b" } << QStringList { "a c" };
    }

    void deleteRemovesOneRow()
    {
        QFETCH(QString, deleted);
        QFETCH(QStringList, history);
        QFETCH(QStringList, music);
        QFETCH(QStringList, videos);
        m_viewModel->loadHistory();
        SignalLog historyLog(model(QString()));
        SignalLog musicLog(model(QStringLiteral("MP3")));
        SignalLog videosLog(model(QStringLiteral("MP4")));

        // A title missing from `m_ids` yields a fresh random id, which no record has.
        m_viewModel->deleteItem(m_ids.value(deleted, QUuid::createUuid()));
        // Deleting an unlisted or unknown record is not reported as an error.
        QVERIFY(!m_viewModel->errorMessage());
        QCOMPARE(historyLog.lines + QStringList { titles(model(QString())) }, history);
        QCOMPARE(musicLog.lines + QStringList { titles(model(QStringLiteral("MP3"))) }, music);
        QCOMPARE(videosLog.lines + QStringList { titles(model(QStringLiteral("MP4"))) }, videos);

        // The rows behind a removed one still map to their records: delete the last video too.
        m_viewModel->deleteItem(m_ids.value("c"));
        QVERIFY(!titles(model(QStringLiteral("MP4"))).contains(QLatin1Char('c')));
        // The unfiltered model must stay the same length as the view model's item list.
        QCOMPARE(titles(model(QString())).split(' ', Qt::SkipEmptyParts).size(),
            m_viewModel->historyItems().size());
    }

    void loadAndClearReset()
    {
        m_viewModel->loadHistory();
        SignalLog log(model(QStringLiteral("MP4")));
        m_viewModel->loadHistory();
        QCOMPARE(log.lines, QStringList { "reset" });
        m_viewModel->clearHistory();
        // Clearing arrives as a second reset and empties every model.
        QCOMPARE(log.lines, QStringList({ "reset", "reset" }));
        QCOMPARE(model(QStringLiteral("MP4")).rowCount(), 0);
        QCOMPARE(model(QString()).rowCount(), 0);
    }

    void failedClearKeepsTheRows()
    {
        m_viewModel->loadHistory();
        SignalLog log(model(QString()));
        // With the table gone, both the clear and the delete fail in the store. The view model
        // reports an error, and the models emit nothing and keep their rows.
        execute(m_path, QStringLiteral("DROP TABLE download_history"));
        m_viewModel->clearHistory();
        QVERIFY(m_viewModel->errorMessage());
        m_viewModel->deleteItem(m_ids.value("a"));
        QVERIFY(m_viewModel->errorMessage());
        QCOMPARE(log.lines, QStringList());
        QCOMPARE(titles(model(QString())), QStringLiteral("a d c b"));
    }

    void changingTheFilterResets()
    {
        m_viewModel->loadHistory();
        HistoryListModel &list = model(QString());
        SignalLog log(list);
        // Changing the filter refilters the same model with one reset.
        list.setFormatFilter(QStringLiteral("MP4"));
        QCOMPARE(titles(list), QStringLiteral("a c"));
        // Setting the same filter again emits nothing. That is why four calls produce only three
        // resets.
        list.setFormatFilter(QStringLiteral("MP4"));
        list.setFormatFilter(QStringLiteral("mp3")); // exact: matches only the odd record
        QCOMPARE(titles(list), QStringLiteral("d"));
        list.setFormatFilter(std::nullopt);
        QCOMPARE(titles(list), QStringLiteral("a d c b"));
        QCOMPARE(log.lines, QStringList({ "reset", "reset", "reset" }));
    }

    void viewModelGoingFirstEmptiesTheModel()
    {
        m_viewModel->loadHistory();
        SignalLog log(model(QStringLiteral("MP4")));
        // Destroying the view model first makes each model reset to empty. `cleanup` then resets
        // an already empty pointer.
        m_viewModel.reset();
        QCOMPARE(log.lines, QStringList { "reset" });
        for (const auto &list : m_models)
            QCOMPARE(list->rowCount(), 0);
    }
};

// Runs the tests with a `QCoreApplication`, whose event loop `QTRY_VERIFY` relies on.
QTEST_GUILESS_MAIN(HistoryListModelTest)
#include "tst_historylistmodel.moc"
