#include "LoopbackHttpServer.h"
#include "ScreenRenders.h"
#include "Services/DownloadHistoryStore.h"
#include "TestImages.h"
#include "ViewModels/HistoryListModel.h"
#include "ViewModels/HistoryViewModel.h"
#include "Views/CardListView.h"
#include "Views/Design.h"
#include "Views/FileActions.h"
#include "Views/HistoryCardView.h"
#include "Views/HistoryFileSizes.h"
#include "Views/HistoryListDelegate.h"
#include "Views/HistoryView.h"
#include "Views/ThumbnailLoader.h"
#include "Views/ViewAnimation.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(HistoryView::State)

namespace {

using State = HistoryView::State;

// "Now" of the cards' relative dates.
const QDateTime now = QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::LocalTime);

qint64 minutesAgo(int minutes)
{
    return now.addSecs(-60 * minutes).toMSecsSinceEpoch();
}

struct Record
{
    QString title;
    QString url = QStringLiteral("https://example.com/v/1");
    QString quality = QStringLiteral("1080p");
    std::optional<QString> format = QStringLiteral("MP4");
    std::optional<QString> outputPath = std::nullopt;
    QString status = QStringLiteral("completed");
    qint64 createdAt = minutesAgo(60);
    std::optional<qint64> completedAt = std::nullopt;
};

using ScreenRenders::darkPalette;
using ScreenRenders::lightPalette;

} // namespace

// The history screens over the real history view model and a real SQLite history file, shown in
// a window on the offscreen platform.
class HistoryViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<DownloadHistoryStore> m_store;
    std::unique_ptr<HistoryViewModel> m_viewModel;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ThumbnailLoader> m_thumbnails;
    std::unique_ptr<FileActions> m_fileActions;
    QList<QUrl> m_opened; // what Play and Reveal handed to the desktop
    std::unique_ptr<HistoryView> m_view;
    QHash<QString, QUuid> m_ids; // by title

    QString filePath(const QString &name) const { return m_dir->filePath(name); }

    QString writeFile(const QString &name, qint64 bytes)
    {
        QFile file(filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        file.write(QByteArray(bytes, 'x'));
        return file.fileName();
    }

    // Writes a record straight into the history file, as the download manager would have left
    // it (or a foreign writer, for the odd cases).
    QUuid insert(const Record &record)
    {
        const QUuid id = QUuid::createUuid();
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
            db.setDatabaseName(m_path);
            if (!db.open())
                qFatal("cannot open the history");
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO download_history (id, url, title, quality, "
                                         "format, outputPath, status, errorMessage, createdAt, "
                                         "completedAt) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)"));
            query.addBindValue(id.toString(QUuid::WithoutBraces));
            query.addBindValue(record.url);
            query.addBindValue(record.title.isNull() ? QStringLiteral("") : record.title);
            query.addBindValue(record.quality);
            query.addBindValue(record.format ? QVariant(*record.format) : QVariant());
            query.addBindValue(record.outputPath ? QVariant(*record.outputPath) : QVariant());
            query.addBindValue(record.status);
            query.addBindValue(record.createdAt);
            query.addBindValue(record.completedAt ? QVariant(*record.completedAt) : QVariant());
            if (!query.exec())
                qFatal("insert failed");
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
        m_ids.insert(record.title, id);
        return id;
    }

    void execute(const QString &statement)
    {
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(statement));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    }

    int storedCount() { return int(m_store->fetchAll().size()); }

    // The five records of the filter cases, newest first: "a" MP4, "b" MP3, "c" without a format,
    // "d" written "mp3", and "e", an MP3 that failed.
    void insertFormats()
    {
        insert({ .title = QStringLiteral("e"),
            .format = QStringLiteral("MP3"),
            .status = QStringLiteral("failed"),
            .createdAt = minutesAgo(1) });
        insert({ .title = QStringLiteral("a"), .createdAt = minutesAgo(2) });
        insert({ .title = QStringLiteral("b"),
            .format = QStringLiteral("MP3"),
            .createdAt = minutesAgo(3) });
        insert(
            { .title = QStringLiteral("c"), .format = std::nullopt, .createdAt = minutesAgo(4) });
        insert({ .title = QStringLiteral("d"),
            .format = QStringLiteral("mp3"),
            .createdAt = minutesAgo(5) });
    }

    HistoryView &makeView(std::optional<QString> filter, QSize size = QSize(560, 640))
    {
        m_view = std::make_unique<HistoryView>(*m_viewModel, filter, *m_thumbnails);
        m_view->delegate().setClock([] { return now; });
        m_view->setFileActions(m_fileActions.get());
        m_view->resize(size);
        return *m_view;
    }

    // Shows the screen (which loads the history) and waits until the file sizes are read.
    void show(HistoryView &view)
    {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.fileSizes().isReading());
        QCoreApplication::processEvents();
    }

    QStringList headlines(HistoryView &view) const
    {
        QStringList result;
        for (int row = 0; row < view.model().rowCount(); ++row)
            result << view.delegate().content(view.model().index(row, 0)).headline;
        return result;
    }

    QModelIndex rowOf(HistoryView &view, const QString &title) const
    {
        for (int row = 0; row < view.model().rowCount(); ++row) {
            if (view.model().itemAt(row).title == title)
                return view.model().index(row, 0);
        }
        return {};
    }

    QRectF cardRect(HistoryView &view, const QModelIndex &index) const
    {
        return view.delegate().cardRect(view.list().visualRect(index), index);
    }

    QAccessibleInterface *cardAccessible(HistoryView &view, const QString &title) const
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view.list());
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *card = list->child(i);
            if (card && card->text(QAccessible::Name).startsWith(title + QStringLiteral(",")))
                return card;
        }
        return nullptr;
    }

    // The current page's object name.
    static QString page(HistoryView &view)
    {
        return view.findChild<QStackedWidget *>()->currentWidget()->objectName();
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ViewAnimation::setEnabled(false);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("history.sqlite"));
        m_store = std::make_unique<DownloadHistoryStore>(m_path);
        m_viewModel = std::make_unique<HistoryViewModel>(*m_store);
        m_network = std::make_unique<QNetworkAccessManager>();
        m_thumbnails = std::make_unique<ThumbnailLoader>(*m_network);
        m_opened.clear();
        m_fileActions = std::make_unique<FileActions>(QDBusConnection(QStringLiteral("none")),
            std::chrono::milliseconds(50), [this](const QUrl &url) { m_opened.append(url); });
        m_ids.clear();
    }

    void cleanup()
    {
        m_view.reset();
        m_fileActions.reset();
        m_thumbnails.reset();
        m_network.reset();
        m_viewModel.reset();
        m_store.reset();
        m_dir.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- States ---

    void stateOrder_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<State>("expected");
        QTest::addColumn<QString>("pageName");

        QTest::newRow("records listed") << ""
                                        << "records" << State::list << "historyList";
        QTest::newRow("no records") << ""
                                    << "none" << State::empty << "emptyState";
        QTest::newRow("only failed records") << ""
                                             << "failed" << State::empty << "emptyState";
        QTest::newRow("Music with only MP4 records") << "MP3"
                                                     << "records" << State::empty << "emptyState";
        QTest::newRow("load fails") << ""
                                    << "load fails" << State::error << "errorState";
        QTest::newRow("a failed delete beats the listed records")
            << ""
            << "delete fails" << State::error << "errorState";
        QTest::newRow("a failed clear on Videos beats the listed records")
            << "MP4"
            << "clear fails" << State::error << "errorState";
    }

    // Loading, then an error text, then an empty list, else the cards: the first that holds.
    void stateOrder()
    {
        QFETCH(QString, filter);
        QFETCH(QString, situation);
        QFETCH(State, expected);
        QFETCH(QString, pageName);

        if (situation == QLatin1String("records") || situation.endsWith(QLatin1String("fails")))
            insert({ .title = QStringLiteral("Video") });
        if (situation == QLatin1String("failed"))
            insert({ .title = QStringLiteral("Broken"), .status = QStringLiteral("failed") });
        if (situation == QLatin1String("load fails"))
            execute(QStringLiteral("DROP TABLE download_history"));

        HistoryView &view
            = makeView(filter.isEmpty() ? std::nullopt : std::optional<QString>(filter));
        show(view);
        if (situation == QLatin1String("delete fails")
            || situation == QLatin1String("clear fails")) {
            QCOMPARE(view.state(), State::list);
            execute(QStringLiteral("DROP TABLE download_history"));
            if (situation == QLatin1String("delete fails"))
                m_viewModel->deleteItem(m_ids.value(QStringLiteral("Video")));
            else
                view.clearHistoryAction()->trigger();
            QCOMPARE(view.model().rowCount(), 1); // the list stays as it was
        }

        QCOMPARE(view.state(), expected);
        QCOMPARE(page(view), pageName);
        if (expected == State::error) {
            const QString text = m_viewModel->errorMessageText();
            QVERIFY(!text.isEmpty());
            QCOMPARE(view.findChild<QLabel *>(QStringLiteral("errorText"))->text(), text);
            QCOMPARE(view.findChild<QWidget *>(QStringLiteral("errorState"))->accessibleName(),
                QStringLiteral("Error: ") + text);
        }
    }

    // While a load runs the loading state replaces the list, even with cards listed before;
    // "Try Again" loads again and the cards come back once the store answers.
    void loadingReplacesTheListAndTryAgainLoads()
    {
        insert({ .title = QStringLiteral("Video") });
        HistoryView &view = makeView(std::nullopt);
        show(view);
        QCOMPARE(view.state(), State::list);

        QList<QPair<State, QString>> seen;
        connect(m_viewModel.get(), &HistoryViewModel::isLoadingChanged, &view, [&] {
            if (m_viewModel->isLoading())
                seen.append({ view.state(), page(view) });
        });
        m_viewModel->loadHistory();
        QCOMPARE(seen, (QList<QPair<State, QString>> { { State::loading, "loadingState" } }));
        QCOMPARE(view.findChild<QWidget *>(QStringLiteral("loadingState"))->accessibleName(),
            QStringLiteral("Loading download history"));
        QCOMPARE(view.state(), State::list);

        execute(QStringLiteral("ALTER TABLE download_history RENAME TO elsewhere"));
        m_viewModel->loadHistory();
        QCOMPARE(view.state(), State::error);
        QVERIFY(m_viewModel->errorMessageText().startsWith("Failed to load history: "));
        execute(QStringLiteral("ALTER TABLE elsewhere RENAME TO download_history"));
        auto *retry = view.findChild<QPushButton *>(QStringLiteral("tryAgain"));
        QCOMPARE(retry->text(), QStringLiteral("Try Again"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(view.state(), State::list);
        QCOMPARE(headlines(view), QStringList { "Video" });
    }

    // With motion on, the empty state fades and grows in when the last card goes, and its effect
    // is gone once it has come in.
    void emptyStateComesIn()
    {
        insert({ .title = QStringLiteral("Only") });
        HistoryView &view = makeView(std::nullopt);
        show(view);
        ViewAnimation::setEnabled(true);
        auto restore = qScopeGuard([] { ViewAnimation::setEnabled(false); });
        auto *empty = view.findChild<QWidget *>(QStringLiteral("emptyState"));
        QVERIFY(!empty->graphicsEffect());
        view.clearHistoryAction()->trigger();
        QCOMPARE(view.state(), State::empty);
        QVERIFY(empty->graphicsEffect());
        QVERIFY(!view.grab().isNull()); // drawn part-way in
        QTRY_VERIFY(!empty->graphicsEffect());
    }

    // Each showing loads again; the three screens share one view model.
    void reloadsEachTimeItIsShown()
    {
        insert({ .title = QStringLiteral("First"), .createdAt = minutesAgo(10) });
        HistoryView &history = makeView(std::nullopt);
        HistoryView videos(*m_viewModel, QStringLiteral("MP4"), *m_thumbnails);
        videos.resize(560, 640);
        show(history);
        QCOMPARE(headlines(history), QStringList { "First" });

        insert({ .title = QStringLiteral("Second"), .createdAt = minutesAgo(5) });
        QCOMPARE(headlines(history), QStringList { "First" }); // nothing loads meanwhile
        history.hide();
        show(videos);
        QCOMPARE(headlines(videos), QStringList({ "Second", "First" }));
        insert({ .title = QStringLiteral("Third"), .createdAt = minutesAgo(1) });
        videos.hide();
        show(history);
        QCOMPARE(headlines(history), QStringList({ "Third", "Second", "First" }));
        QCOMPARE(history.findChild<QWidget *>(QStringLiteral("emptyState"))->accessibleName(),
            QStringLiteral("No download history"));
    }

    // A history longer than the first page shows its newest cards at once and the others as
    // soon as they are read, with their sizes.
    void longHistoryShowsItsNewestCardsFirst()
    {
        QStringList all;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("clip %1").arg(i);
            insert({ .title = name,
                .outputPath = writeFile(name, 1000 * (i + 1)),
                .createdAt = minutesAgo(i + 1) });
            all << name;
        }
        m_viewModel->setFirstPageSize(2);
        HistoryView &view = makeView(QStringLiteral("MP4"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.state(), State::list);
        QVERIFY(view.model().rowCount() >= 2);
        QTRY_COMPARE(headlines(view), all);
        QTRY_VERIFY(!view.fileSizes().isReading());
        for (int row = 0; row < 6; ++row) {
            QCOMPARE(view.delegate().content(view.model().index(row, 0)).size,
                QStringLiteral("%1 KB").arg(row + 1));
        }
    }

    void longHistoryStillLoading_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("olderFormat");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("listed");

        QTest::newRow("Music, its records further down") << "MP3"
                                                         << "MP3"
                                                         << "loadingState"
                                                         << "historyList" << 4;
        QTest::newRow("Music, no record of its format") << "MP3"
                                                        << "MP4"
                                                        << "loadingState"
                                                        << "emptyState" << 0;
        QTest::newRow("Videos, records in the first part") << "MP4"
                                                           << "MP3"
                                                           << "historyList"
                                                           << "historyList" << 2;
    }

    // While the rest of a long history is read, a screen with nothing listed yet shows the
    // loading state; the empty state only once everything is read and nothing matched.
    void longHistoryStillLoading()
    {
        QFETCH(QString, filter);
        QFETCH(QString, olderFormat);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, listed);

        insert({ .title = QStringLiteral("new 1"), .createdAt = minutesAgo(1) });
        insert({ .title = QStringLiteral("new 2"), .createdAt = minutesAgo(2) });
        for (int i = 0; i < 4; ++i)
            insert({ .title = QStringLiteral("old %1").arg(i),
                .format = olderFormat,
                .createdAt = minutesAgo(10 + i) });
        m_viewModel->setFirstPageSize(2);
        m_viewModel->setRestChunkSize(1);
        HistoryView &view = makeView(filter);
        QStringList pages;
        bool emptyWhileReading = false;
        connect(view.findChild<QStackedWidget *>(), &QStackedWidget::currentChanged, &view, [&] {
            pages << page(view);
            emptyWhileReading = emptyWhileReading
                || (page(view) == QLatin1String("emptyState") && m_viewModel->isLoadingMore());
        });

        // The rest arrives on later turns of the event loop: none of it is here yet.
        view.show();
        QVERIFY(m_viewModel->isLoadingMore());
        QCOMPARE(page(view), first);
        QCOMPARE(
            view.state(), first == QLatin1String("loadingState") ? State::loading : State::list);
        QVERIFY(!view.grab().isNull());

        QTRY_VERIFY(!m_viewModel->isLoadingMore());
        QCOMPARE(page(view), last);
        QCOMPARE(view.model().rowCount(), listed);
        QVERIFY2(!emptyWhileReading, qPrintable(pages.join(QLatin1Char(' '))));
    }

    // The rest of a long history arrives in chunks: each chunk measures its own cards and the
    // card before it (which loses the list's bottom padding), never the cards already laid
    // out, and the cards stay stacked edge to edge with the scroll range their sum.
    void restOfALongHistoryMeasuresOnlyItsCards()
    {
        constexpr int records = 60;
        constexpr int firstPage = 10;
        constexpr int chunk = 5;
        for (int i = 0; i < records; ++i)
            insert({ .title = QStringLiteral("clip %1").arg(i), .createdAt = minutesAgo(i + 1) });
        m_viewModel->setFirstPageSize(firstPage);
        m_viewModel->setRestChunkSize(chunk);
        HistoryView &view = makeView(std::nullopt, QSize(560, 400));
        CardListView &list = view.list();
        QVERIFY(list.isStackedLayout());
        // The scroll bar that the first page brings would narrow the cards and have every card
        // present at that moment measured again, at a turn that races the chunks: that is the
        // width's rule, not the chunks'.
        list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        int appended = 0;
        int chunks = 0;
        connect(&view.model(), &QAbstractItemModel::rowsInserted, &view,
            [&](const QModelIndex &, int first, int last) {
                appended += last - first + 1;
                ++chunks;
                // As the frame after each chunk does.
                QVERIFY(list.visualRect(view.model().index(last, 0)).isValid());
            });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(list.visualRect(view.model().index(0, 0)).isValid());
        list.resetStackedMeasurements();
        appended = chunks = 0;
        QTRY_VERIFY(!m_viewModel->isLoadingMore());
        QCOMPARE(view.model().rowCount(), records);
        QVERIFY(chunks >= 5);
        QVERIFY2(list.stackedMeasurements() <= appended + 2 * chunks,
            qPrintable(QStringLiteral("%1 measurements for %2 cards in %3 chunks")
                           .arg(list.stackedMeasurements())
                           .arg(appended)
                           .arg(chunks)));

        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        int bottom = list.visualRect(view.model().index(0, 0)).top();
        for (int row = 0; row < records; ++row) {
            const QModelIndex index = view.model().index(row, 0);
            const QRect rect = list.visualRect(index);
            QCOMPARE(rect.top(), bottom);
            QCOMPARE(rect.height(), view.delegate().sizeHint(option, index).height());
            QCOMPARE(list.indexAt(rect.center()), index);
            bottom = rect.bottom() + 1;
        }
        QCOMPARE(list.verticalScrollBar()->maximum(),
            bottom + list.verticalScrollBar()->value() - list.viewport()->height());
        list.scrollTo(view.model().index(records - 1, 0));
        QCOMPARE(list.visualRect(view.model().index(records - 1, 0)).bottom() + 1,
            list.viewport()->height());
    }

    // A card's height follows the width it is given (a title wraps to more lines): narrowing the
    // window measures the cards again.
    void narrowingMeasuresTheCardsAgain()
    {
        insert({ .title = QStringLiteral("A very long title that goes on and on about a conference "
                                         "talk on building refined desktop applications with care"),
            .createdAt = minutesAgo(1) });
        insert({ .title = QStringLiteral("Short"), .createdAt = minutesAgo(2) });
        HistoryView &view = makeView(std::nullopt, QSize(900, 500));
        CardListView &list = view.list();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex first = view.model().index(0, 0);
        const QModelIndex second = view.model().index(1, 0);
        QTRY_VERIFY(list.visualRect(first).isValid());
        const auto measured = [&](const QModelIndex &index) {
            QStyleOptionViewItem option;
            option.initFrom(list.viewport());
            option.rect = QRect(0, 0, list.viewport()->width(), 0);
            return view.delegate().sizeHint(option, index).height();
        };
        const int wide = list.visualRect(first).height();
        QCOMPARE(wide, measured(first));

        view.resize(360, 500);
        QTRY_COMPARE(list.visualRect(first).height(), measured(first));
        QVERIFY(list.visualRect(first).height() > wide);
        QCOMPARE(list.visualRect(second).top(), list.visualRect(first).bottom() + 1);
    }

    // --- Filters and card texts ---

    void filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("badges");
        QTest::newRow("History: every completed record")
            << "" << QStringList { "a", "b", "c", "d" }
            << QStringList { "MP4", "MP3", "MP4", "mp3" };
        QTest::newRow("Music: exactly MP3")
            << "MP3" << QStringList { "b" } << QStringList { "MP3" };
        QTest::newRow("Videos: MP4 and records without a format")
            << "MP4" << QStringList { "a", "c" } << QStringList { "MP4", "MP4" };
    }

    void filters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, badges);
        insertFormats();
        HistoryView &view
            = makeView(filter.isEmpty() ? std::nullopt : std::optional<QString>(filter));
        show(view);
        QCOMPARE(headlines(view), listed);
        QStringList shown;
        for (int row = 0; row < view.model().rowCount(); ++row)
            shown << view.delegate().content(view.model().index(row, 0)).format;
        QCOMPARE(shown, badges);
    }

    void cardTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<int>("completedMinutesAgo"); // -1: no completion time
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("urlLine");
        QTest::addColumn<QString>("label");

        const QString link = QStringLiteral("https://example.com/v/1");
        QTest::newRow("titled: title and link line")
            << "Big Buck Bunny"
            << "1080p" << 5 << "Big Buck Bunny" << link << "Big Buck Bunny, 1080p, 5 min. ago";
        QTest::newRow("no title: the link heads, no link line")
            << ""
            << "720p" << 5 << link << "" << link + ", 720p, 5 min. ago";
        QTest::newRow("Unknown Title: no link line") << "Unknown Title"
                                                     << "720p" << 5 << "Unknown Title"
                                                     << ""
                                                     << "Unknown Title, 720p, 5 min. ago";
        QTest::newRow("4K badge, date of creation when not completed")
            << "Sky"
            << "4K (2160p)" << -1 << "Sky" << link << "Sky, 4K, 2 hr. ago";
        QTest::newRow("quality without parentheses stays whole")
            << "Song"
            << "Audio Only" << 3 * 24 * 60 << "Song" << link << "Song, Audio Only, 3 days ago";
    }

    // What a card reads, and what assistive technologies read for it.
    void cardTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, quality);
        QFETCH(int, completedMinutesAgo);
        QFETCH(QString, headline);
        QFETCH(QString, urlLine);
        QFETCH(QString, label);
        insert({ .title = title,
            .quality = quality,
            .createdAt = minutesAgo(120),
            .completedAt = completedMinutesAgo < 0
                ? std::nullopt
                : std::optional(minutesAgo(completedMinutesAgo)) });
        HistoryView &view = makeView(std::nullopt);
        show(view);
        const HistoryCardContent content = view.delegate().content(view.model().index(0, 0));
        QCOMPARE(content.headline, headline);
        QCOMPARE(content.urlLine, urlLine);
        QCOMPARE(content.accessibilityDescription, label);

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view.list());
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Download history list"));
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), label);
        QCOMPARE(list->child(0)->role(), QAccessible::ListItem);
    }

    // A card's height follows its lines: a second headline line, the link line and the actions
    // row each make it taller; a short card is no shorter than its thumbnail and padding.
    void cardHeights()
    {
        DownloadHistoryItem item;
        item.title = QStringLiteral("Short");
        item.url = QStringLiteral("https://example.com/v/1");
        const int width = 500;
        const int base = HistoryCardView::height(item, width);
        QVERIFY(
            base >= int(HistoryCardView::thumbnailSize.height() + 2 * HistoryCardView::padding));
        item.outputPath = QStringLiteral("/tmp/x.mp4");
        const int withActions = HistoryCardView::height(item, width);
        QCOMPARE(withActions - base, 8 + int(HistoryCardView::buttonHeight));
        item.title = QString(200, u'w');
        QCOMPARE(HistoryCardView::headlineLines(item, width), 2);
        QVERIFY(HistoryCardView::height(item, width) > withActions);
        item.title = QStringLiteral("Unknown Title");
        QCOMPARE(HistoryCardView::headlineLines(item, width), 1);
        QVERIFY(HistoryCardView::height(item, width) < withActions);
        // Text that the quick estimate leaves to shaping still gets its lines right.
        item.title = QString(60, QChar(0x4E00));
        QCOMPARE(HistoryCardView::headlineLines(item, width), 2);
        item.title = QString(3, QChar(0x4E00));
        QCOMPARE(HistoryCardView::headlineLines(item, width), 1);
    }

    // --- File sizes, Play and Reveal ---

    void fileSizeAndButtons_data()
    {
        QTest::addColumn<QString>("file"); // "kept" (1 500 bytes), "empty", "deleted", "none"
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("file on disk") << "kept"
                                      << "2 KB" << true;
        QTest::newRow("empty file") << "empty"
                                    << "Zero KB" << true;
        QTest::newRow("deleted file: no size, buttons stay") << "deleted"
                                                             << "" << true;
        QTest::newRow("no output path: neither") << "none"
                                                 << "" << false;
    }

    void fileSizeAndButtons()
    {
        QFETCH(QString, file);
        QFETCH(QString, size);
        QFETCH(bool, buttons);
        std::optional<QString> path;
        if (file == QLatin1String("kept"))
            path = writeFile(QStringLiteral("kept.mp4"), 1500);
        else if (file == QLatin1String("empty"))
            path = writeFile(QStringLiteral("empty.mp4"), 0);
        else if (file == QLatin1String("deleted"))
            path = filePath(QStringLiteral("deleted.mp4"));
        insert({ .title = QStringLiteral("Clip"), .outputPath = path });

        HistoryView &view = makeView(std::nullopt);
        show(view);
        const QModelIndex index = view.model().index(0, 0);
        QCOMPARE(view.delegate().content(index).size, size);
        const QList<HistoryCardButton> shown
            = view.delegate().buttons(view.list().visualRect(index), index);
        QCOMPARE(shown.size(), buttons ? 2 : 0);
        if (!buttons)
            return;

        // Clicking each acts at once with the record's file, even when the file is gone.
        const QUrl fileURL = QUrl::fromLocalFile(*path);
        QTest::mouseClick(
            view.list().viewport(), Qt::LeftButton, {}, shown.at(0).rect.center().toPoint());
        QCOMPARE(m_opened, QList<QUrl> { fileURL });
        QTest::mouseClick(
            view.list().viewport(), Qt::LeftButton, {}, shown.at(1).rect.center().toPoint());
        // No file manager on this bus: the folder is opened instead.
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.at(1), FileActions::containingFolder(fileURL));
        // A press on the card beside the buttons does nothing.
        QTest::mouseClick(view.list().viewport(), Qt::LeftButton, {},
            (cardRect(view, index).topLeft() + QPointF(30, 30)).toPoint());
        QCOMPARE(m_opened.size(), 2);
    }

    // The sizes are read once per load, off the event loop, never while painting; a file on a
    // mount that does not answer keeps no one waiting but its own card.
    void sizesAreReadOncePerLoadOffTheLoop()
    {
        const QString slow = filePath(QStringLiteral("slow.mp4"));
        const QString quick = writeFile(QStringLiteral("quick.mp4"), 2500000);
        insert({ .title = QStringLiteral("Slow"), .outputPath = slow, .createdAt = minutesAgo(1) });
        insert(
            { .title = QStringLiteral("Quick"), .outputPath = quick, .createdAt = minutesAgo(2) });

        HistoryView &view = makeView(std::nullopt);
        std::atomic<int> reads { 0 };
        auto gate = std::make_shared<QSemaphore>();
        view.fileSizes().setReader([&reads, gate, slow](const QString &path) {
            ++reads;
            if (path == slow)
                gate->acquire();
            return HistoryFileSizes::fileSize(path);
        });
        auto release = qScopeGuard([gate] { gate->release(100); });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // The screen is up and answers while the slow read hangs.
        QCOMPARE(view.state(), State::list);
        QVERIFY(view.fileSizes().isReading());
        QTRY_COMPARE(reads.load(), 1);
        QTest::qWait(20);
        QVERIFY(!view.grab().isNull());
        QCOMPARE(view.delegate().content(view.model().index(1, 0)).size, QString());

        gate->release();
        QTRY_VERIFY(!view.fileSizes().isReading());
        QCOMPARE(view.delegate().content(view.model().index(1, 0)).size, QStringLiteral("2.5 MB"));
        QCOMPARE(reads.load(), 2);
        for (int i = 0; i < 3; ++i) {
            view.list().viewport()->repaint();
            view.grab();
        }
        QCOMPARE(reads.load(), 2);

        // The next showing reads them again, once.
        gate->release();
        view.hide();
        show(view);
        QCOMPARE(reads.load(), 4);
    }

    // --- Delete and Clear History ---

    void deleteFromTheContextMenu_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("History, middle card") << ""
                                              << "b" << QStringList { "a", "c", "d" };
        QTest::newRow("Music, its only card") << "MP3"
                                              << "b" << QStringList {};
        QTest::newRow("Videos, last card") << "MP4"
                                           << "c" << QStringList { "a" };
    }

    void deleteFromTheContextMenu()
    {
        QFETCH(QString, filter);
        QFETCH(QString, deleted);
        QFETCH(QStringList, remaining);
        insertFormats();
        HistoryView &view
            = makeView(filter.isEmpty() ? std::nullopt : std::optional<QString>(filter));
        show(view);

        // A right click between two cards or in the padding opens nothing.
        QWidget *viewport = view.list().viewport();
        const QModelIndex target = rowOf(view, deleted);
        const QRectF card = cardRect(view, target);
        QContextMenuEvent inPadding(
            QContextMenuEvent::Mouse, QPoint(4, 4), viewport->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(viewport, &inPadding);
        QCoreApplication::processEvents();
        QVERIFY(!view.findChild<QMenu *>(QStringLiteral("historyCardMenu")));

        const QPoint onCard = card.center().toPoint();
        QContextMenuEvent click(QContextMenuEvent::Mouse, onCard, viewport->mapToGlobal(onCard));
        QApplication::sendEvent(viewport, &click);
        auto *menu = view.findChild<QMenu *>(QStringLiteral("historyCardMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QAction *remove = menu->actions().constFirst();
        QCOMPARE(remove->text(), QStringLiteral("Delete"));
        QVERIFY(!remove->icon().isNull());
        const int before = storedCount();
        remove->trigger();
        menu->close();

        QCOMPARE(headlines(view), remaining);
        QCOMPARE(storedCount(), before - 1);
        QVERIFY(!rowOf(view, deleted).isValid());
        QCOMPARE(view.state(), remaining.isEmpty() ? State::empty : State::list);
    }

    void clearHistory_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("records"); // "formats", "mp4 only", "failed only", "none"
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<State>("before");
        QTest::newRow("History") << ""
                                 << "formats" << true << State::list;
        QTest::newRow("Music also clears the others") << "MP3"
                                                      << "formats" << true << State::list;
        QTest::newRow("Music with only MP4 records: empty, yet enabled")
            << "MP3"
            << "mp4 only" << true << State::empty;
        QTest::newRow("Videos") << "MP4"
                                << "formats" << true << State::list;
        QTest::newRow("only failed records: nothing listed, disabled")
            << ""
            << "failed only" << false << State::empty;
        QTest::newRow("empty history") << ""
                                       << "none" << false << State::empty;
    }

    // Clear History is enabled while the unfiltered list holds a record and deletes every record
    // of the history, on every screen and at once.
    void clearHistory()
    {
        QFETCH(QString, filter);
        QFETCH(QString, records);
        QFETCH(bool, enabled);
        QFETCH(State, before);
        if (records == QLatin1String("formats"))
            insertFormats();
        if (records == QLatin1String("mp4 only")) {
            insert({ .title = QStringLiteral("v1") });
            insert({ .title = QStringLiteral("v2"), .format = std::nullopt });
        }
        if (records == QLatin1String("failed only"))
            insert({ .title = QStringLiteral("x"), .status = QStringLiteral("failed") });
        HistoryView &view
            = makeView(filter.isEmpty() ? std::nullopt : std::optional<QString>(filter));
        QAction *clear = view.clearHistoryAction();
        QCOMPARE(clear->text(), QStringLiteral("Clear History"));
        QCOMPARE(clear->toolTip(), QStringLiteral("Removes all items from download history"));
        show(view);
        QCOMPARE(view.state(), before);
        QCOMPARE(clear->isEnabled(), enabled);

        // In a toolbar, assistive technologies read the action's label and hint.
        QToolBar bar;
        bar.addAction(clear);
        QAccessibleInterface *button
            = QAccessible::queryAccessibleInterface(bar.widgetForAction(clear));
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Clear History"));
        QCOMPARE(button->text(QAccessible::Description),
            QStringLiteral("Removes all items from download history"));

        clear->trigger();
        if (enabled) {
            QCOMPARE(storedCount(), 0);
            QCOMPARE(view.state(), State::empty);
            QVERIFY(!clear->isEnabled());
        } else {
            QCOMPARE(storedCount(), records == QLatin1String("failed only") ? 1 : 0);
        }
    }

    // --- Accessibility ---

    // Every card, in sight or not, is an element named by its description, with the link, the
    // format and the size as its description; its Play and Reveal buttons are elements with their
    // names, hints and a press action; Delete is an action of the card.
    void cardsAndButtonsAreAccessible()
    {
        const QString path = writeFile(QStringLiteral("clip.mp4"), 10);
        insert({ .title = QStringLiteral("With file"),
            .outputPath = path,
            .createdAt = minutesAgo(5) });
        insert({ .title = QStringLiteral("Without file"), .createdAt = minutesAgo(6) });
        for (int i = 0; i < 30; ++i)
            insert(
                { .title = QStringLiteral("Older %1").arg(i), .createdAt = minutesAgo(100 + i) });
        HistoryView &view = makeView(std::nullopt, QSize(560, 420));
        show(view);

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view.list());
        const auto [first, last] = view.list().visibleRows();
        QCOMPARE(first, 0);
        QVERIFY(last < view.model().rowCount() - 1);
        QCOMPARE(list->childCount(), 32);
        QAccessibleInterface *oldest = list->child(31);
        QCOMPARE(oldest->text(QAccessible::Name), QStringLiteral("Older 29, 1080p, 2 hr. ago"));
        QCOMPARE(
            oldest->text(QAccessible::Description), QStringLiteral("https://example.com/v/1, MP4"));
        QVERIFY(oldest->state().offscreen);
        QCOMPARE(list->indexOfChild(oldest), 31);

        QAccessibleInterface *card = cardAccessible(view, QStringLiteral("With file"));
        QVERIFY(card);
        QVERIFY(!card->state().offscreen);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("With file, 1080p, 5 min. ago"));
        QCOMPARE(card->text(QAccessible::Description),
            QStringLiteral("https://example.com/v/1, MP4, 10 bytes"));
        QCOMPARE(card->childCount(), 2);
        struct Expected
        {
            QString name;
            QString hint;
        };
        const Expected expected[] = {
            { QStringLiteral("Play video"),
                QStringLiteral("Opens the video file with the default player") },
            { QStringLiteral("Reveal in File Manager"),
                QStringLiteral("Opens the file manager and selects the downloaded file") },
        };
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface *button = card->child(i);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->text(QAccessible::Name), expected[i].name);
            QCOMPARE(button->text(QAccessible::Description), expected[i].hint);
            QVERIFY(card->rect().contains(button->rect()));
        }
        card->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_opened, QList<QUrl> { QUrl::fromLocalFile(path) });

        QAccessibleInterface *bare = cardAccessible(view, QStringLiteral("Without file"));
        QVERIFY(bare);
        QCOMPARE(bare->childCount(), 0);
        QCOMPARE(bare->actionInterface()->actionNames(), QStringList { "Delete" });
        const QAccessible::Id bareId = QAccessible::uniqueId(bare);
        bare->actionInterface()->doAction(QStringLiteral("Delete"));
        QVERIFY(!rowOf(view, QStringLiteral("Without file")).isValid());
        QCOMPARE(storedCount(), 31);
        // The element of a deleted card is gone; the others still find their rows.
        QCOMPARE(QAccessible::accessibleInterface(bareId), nullptr);
        QCOMPARE(list->childCount(), 31);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("With file, 1080p, 5 min. ago"));
        QCOMPARE(list->indexOfChild(oldest), 30);
    }

    // A click on a card's body makes it the current card and gives the list the focus; a click
    // on Play or Reveal presses it and leaves the focus where it was; the second press of a
    // double-click presses nothing.
    void clicksOnCards()
    {
        const QString path = writeFile(QStringLiteral("clip.mp4"), 10);
        insert(
            { .title = QStringLiteral("First"), .outputPath = path, .createdAt = minutesAgo(5) });
        insert(
            { .title = QStringLiteral("Second"), .outputPath = path, .createdAt = minutesAgo(6) });
        HistoryView &view = makeView(std::nullopt, QSize(560, 420));
        auto *field = new QLineEdit(&view);
        show(view);
        QApplication::setActiveWindow(&view);
        QVERIFY(QTest::qWaitForWindowActive(&view));
        field->setFocus();
        CardListView &list = view.list();
        QWidget *viewport = list.viewport();
        const QModelIndex second = rowOf(view, QStringLiteral("Second"));
        const QRect item = list.visualRect(second);
        const QPoint play = view.delegate().buttons(item, second).first().rect.center().toPoint();
        const QPoint body = cardRect(view, second).center().toPoint();
        const auto send = [&](QEvent::Type type, QPoint at) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };

        send(QEvent::MouseButtonPress, play);
        send(QEvent::MouseButtonRelease, play);
        send(QEvent::MouseButtonDblClick, play);
        send(QEvent::MouseButtonRelease, play);
        QCOMPARE(m_opened, QList<QUrl> { QUrl::fromLocalFile(path) });
        QCOMPARE(QApplication::focusWidget(), field);

        send(QEvent::MouseButtonPress, body);
        send(QEvent::MouseButtonRelease, body);
        QCOMPARE(QApplication::focusWidget(), &list);
        QCOMPARE(list.currentIndex(), second);
        QVERIFY(!list.showsFocusRing());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(&list)->focusChild()->text(QAccessible::Name),
            QStringLiteral("Second, 1080p, 6 min. ago"));
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.currentIndex(), rowOf(view, QStringLiteral("First")));
        QVERIFY(list.showsFocusRing());
    }

    // A click acts only on the card it was aimed at. After Delete the next card is at once
    // under the pointer that rested on the deleted card's button: a press on it within a
    // double-click interval does nothing. A triple-click presses the button once. Once the
    // interval has passed, the card takes clicks again.
    void clickActsOnlyWhereAimed_data()
    {
        QTest::addColumn<int>("button"); // 0 Play, 1 Reveal
        QTest::addColumn<QString>("how");
        QTest::newRow("Play, after Delete") << 0 << "delete";
        QTest::newRow("Reveal, after Delete") << 1 << "delete";
        QTest::newRow("Play, triple-click") << 0 << "triple";
        QTest::newRow("Reveal, triple-click") << 1 << "triple";
    }

    void clickActsOnlyWhereAimed()
    {
        QFETCH(int, button);
        QFETCH(QString, how);
        // Each file in a folder of its own, so that a reveal (its folder opened) names its card.
        QHash<QString, QUrl> files;
        int minutes = 5;
        for (const QString &title : { QStringLiteral("First"), QStringLiteral("Second") }) {
            QVERIFY(QDir(m_dir->path()).mkpath(title));
            const QString path = writeFile(title + QStringLiteral("/clip.mp4"), 10);
            insert({ .title = title, .outputPath = path, .createdAt = minutesAgo(minutes++) });
            files.insert(title, QUrl::fromLocalFile(path));
        }
        const auto handed = [&](const QString &title) {
            return button == 0 ? files.value(title)
                               : FileActions::containingFolder(files.value(title));
        };
        HistoryView &view = makeView(std::nullopt, QSize(560, 420));
        show(view);
        QApplication::setActiveWindow(&view);
        QVERIFY(QTest::qWaitForWindowActive(&view));
        CardListView &list = view.list();
        QWidget *viewport = list.viewport();
        const auto buttonOf = [&](const QString &title) {
            const QModelIndex index = rowOf(view, title);
            return view.delegate().buttons(list.visualRect(index), index).at(button).rect;
        };
        const QPoint at = buttonOf(QStringLiteral("First")).center().toPoint();
        const auto send = [&](QEvent::Type type) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        const auto click = [&] {
            send(QEvent::MouseButtonPress);
            send(QEvent::MouseButtonRelease);
        };

        QString aimed = QStringLiteral("First");
        if (how == QLatin1String("delete")) {
            std::unique_ptr<QMenu> menu(view.createContextMenu(m_ids.value(aimed), &view));
            menu->actions().constFirst()->trigger();
            QVERIFY(!rowOf(view, aimed).isValid());
            QVERIFY(buttonOf(QStringLiteral("Second")).contains(at));
            click();
            QTest::qWait(100);
            QCOMPARE(m_opened, QList<QUrl> {});
            aimed = QStringLiteral("Second");
        } else {
            click();
            send(QEvent::MouseButtonDblClick);
            send(QEvent::MouseButtonRelease);
            click();
            QTRY_COMPARE(m_opened, QList<QUrl> { handed(aimed) });
            QTest::qWait(100);
            QCOMPARE(m_opened.size(), 1);
            m_opened.clear();
        }

        // A double-click interval later the pointer is aimed anew.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        click();
        QTRY_COMPARE(m_opened, QList<QUrl> { handed(aimed) });
    }

    // A link of a megabyte heads a card without a title: it is read as its start and an
    // ellipsis, and on a titled card's link line as its start and end around one.
    void longLinkIsCutForReading()
    {
        const QString link = QStringLiteral("https://example.com/") + QString(1 << 20, u'a')
            + QStringLiteral("/end.mp4");
        insert({ .title = QString(), .url = link, .createdAt = minutesAgo(5) });
        insert({ .title = QStringLiteral("Titled"), .url = link, .createdAt = minutesAgo(6) });
        HistoryView &view = makeView(std::nullopt);
        show(view);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view.list());
        QCOMPARE(list->child(0)->text(QAccessible::Name),
            link.left(159) + QChar(0x2026) + QStringLiteral(", 1080p, 5 min. ago"));
        QCOMPARE(list->child(1)->text(QAccessible::Description),
            link.left(79) + QChar(0x2026) + QString(72, u'a') + QStringLiteral("/end.mp4, MP4"));
    }

    // The history list by keyboard: Tab reaches it, the arrows move between cards, Tab steps to
    // Play and Reveal, Space presses them, and the menu key opens the card's menu with Delete.
    void cardsByKeyboard()
    {
        const QString path = writeFile(QStringLiteral("clip.mp4"), 10);
        insert({ .title = QStringLiteral("Without file"), .createdAt = minutesAgo(5) });
        insert({ .title = QStringLiteral("With file"),
            .outputPath = path,
            .createdAt = minutesAgo(6) });
        HistoryView &view = makeView(std::nullopt, QSize(560, 420));
        show(view);
        QApplication::setActiveWindow(&view);
        QVERIFY(QTest::qWaitForWindowActive(&view));
        CardListView &list = view.list();
        QVERIFY(list.focusPolicy() & Qt::TabFocus);
        // Reached by Tab (the window may have handed the list its focus when it came up).
        list.clearFocus();
        list.setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), &list);
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&list);
        QCOMPARE(element->focusChild()->text(QAccessible::Name),
            QStringLiteral("Without file, 1080p, 5 min. ago"));
        QVERIFY(list.showsFocusRing());

        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.currentIndex(), rowOf(view, QStringLiteral("With file")));
        QTest::keyClick(&list, Qt::Key_Tab);
        QCOMPARE(element->focusChild()->text(QAccessible::Name), QStringLiteral("Play video"));
        QTest::keyClick(&list, Qt::Key_Space);
        QCOMPARE(m_opened, QList<QUrl> { QUrl::fromLocalFile(path) });
        QTest::keyClick(&list, Qt::Key_Tab);
        QCOMPARE(element->focusChild()->text(QAccessible::Name),
            QStringLiteral("Reveal in File Manager"));
        QTest::keyClick(&list, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(element->focusChild()->text(QAccessible::Name), QStringLiteral("Play video"));

        // The menu key: the card's own menu, at the card.
        QTest::keyClick(&list, Qt::Key_Up);
        QContextMenuEvent key(
            QContextMenuEvent::Keyboard, QPoint(5, 5), list.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&list, &key);
        auto *menu = view.findChild<QMenu *>(QStringLiteral("historyCardMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const QRect card = list.visualRect(list.currentIndex());
        QVERIFY(
            QRect(list.viewport()->mapToGlobal(card.topLeft()), card.size()).contains(menu->pos()));
        menu->actions().constFirst()->trigger();
        menu->close();
        QTRY_VERIFY(!rowOf(view, QStringLiteral("Without file")).isValid());
    }

    // --- Thumbnails ---

    // A card of a video-site link shows the image at the download manager's address for it; any
    // other link keeps the placeholder.
    void thumbnailFromTheManagersAddress()
    {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.routeBody(QStringLiteral("/vi/abc123/hqdefault.jpg"), TestImages::videoStill(), 200,
            "image/jpeg");
        insert({ .title = QStringLiteral("Site"),
            .url = QStringLiteral("https://www.youtube.com/watch?v=abc123"),
            .createdAt = minutesAgo(1) });
        insert({ .title = QStringLiteral("Other"),
            .url = QStringLiteral("https://vimeo.com/1"),
            .createdAt = minutesAgo(2) });
        HistoryView &view = makeView(std::nullopt);
        view.model().setThumbnailHost(server.url());
        show(view);
        const QUrl address = server.url(QStringLiteral("/vi/abc123/hqdefault.jpg"));
        QTRY_COMPARE(m_thumbnails->phase(address), ThumbnailLoader::Phase::success);
        QCOMPARE(server.requestCount(QStringLiteral("/vi/abc123/hqdefault.jpg")), 1);
        QCOMPARE(server.requests().size(), 1);

        const QImage shot = view.list().viewport()->grab().toImage();
        const auto middle = [&](const QString &title) {
            const QRectF frame = HistoryCardView::thumbnailRect(cardRect(view, rowOf(view, title)));
            return shot.pixelColor(frame.center().toPoint() + QPoint(0, 18));
        };
        // The image's colours, versus the placeholder's grey.
        QVERIFY2(middle(QStringLiteral("Site")).hsvSaturation() > 80,
            qPrintable(middle(QStringLiteral("Site")).name()));
        QVERIFY2(middle(QStringLiteral("Other")).hsvSaturation() < 30,
            qPrintable(middle(QStringLiteral("Other")).name()));
    }

    // --- Look ---

    void renders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        for (const char *state : { "list", "videos", "music-empty", "music-loading", "empty",
                 "error", "loading", "narrow", "focus-card", "focus-button" }) {
            QTest::addRow("%s light", state) << QString::fromLatin1(state) << false;
            QTest::addRow("%s dark", state) << QString::fromLatin1(state) << true;
        }
    }

    // Draws each state at 1x and 2x into build/tests/renders/historyview for a person to look
    // at, in a window with the screen's toolbar.
    void renders()
    {
        QFETCH(QString, state);
        QFETCH(bool, dark);

        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.routeBody(QStringLiteral("/vi/abc123/hqdefault.jpg"), TestImages::videoStill(), 200,
            "image/jpeg");
        const QString kept = writeFile(QStringLiteral("Big Buck Bunny.mp4"), 158008374);
        const QString song = writeFile(QStringLiteral("Song.mp3"), 4200000);
        if (state != QLatin1String("empty")) {
            insert({ .title = QStringLiteral("Big Buck Bunny – the full short film in 4K"),
                .url = QStringLiteral("https://www.youtube.com/watch?v=abc123"),
                .quality = QStringLiteral("4K (2160p)"),
                .outputPath = kept,
                .createdAt = minutesAgo(8),
                .completedAt = minutesAgo(5) });
            insert({ .title = QStringLiteral("Evening ambience, rain on a tin roof"),
                .url = QStringLiteral("https://soundcloud.com/someone/rain"),
                .quality = QStringLiteral("Audio Only"),
                .format = QStringLiteral("MP3"),
                .outputPath = song,
                .createdAt = minutesAgo(130) });
            insert({ .title = QStringLiteral(""),
                .url = QStringLiteral("https://vimeo.com/76979871"),
                .quality = QStringLiteral("720p"),
                .format = std::nullopt,
                .outputPath = filePath(QStringLiteral("moved away.mp4")),
                .createdAt = minutesAgo(3 * 24 * 60) });
            insert({ .title = QStringLiteral("Unknown Title"),
                .url = QStringLiteral("https://example.com/stream/42"),
                .quality = QStringLiteral("1080p"),
                .createdAt = minutesAgo(9 * 24 * 60) });
            insert({ .title
                = QStringLiteral("A very long title that goes on and on about a conference talk on "
                                 "building refined desktop applications with care"),
                .url = QStringLiteral("https://youtu.be/xyz789"),
                .quality = QStringLiteral("1080p"),
                .outputPath = kept,
                .createdAt = minutesAgo(40 * 24 * 60) });
        }

        std::optional<QString> filter;
        if (state == QLatin1String("videos"))
            filter = QStringLiteral("MP4");
        if (state == QLatin1String("music-empty")) {
            execute(QStringLiteral("DELETE FROM download_history WHERE format = 'MP3'"));
            filter = QStringLiteral("MP3");
        }
        if (state == QLatin1String("music-loading"))
            filter = QStringLiteral("MP3");

        QWidget window;
        window.setPalette(dark ? darkPalette() : lightPalette());
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *bar = new QToolBar(&window);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        auto *title = new QLabel(
            filter ? (*filter == QLatin1String("MP3") ? "Music" : "Videos") : "History", bar);
        title->setFont(Design::font(Design::TextStyle::headline));
        title->setContentsMargins(12, 0, 0, 0);
        bar->addWidget(title);
        auto *spacer = new QWidget(bar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(spacer);
        layout->addWidget(bar);
        auto *view = new HistoryView(*m_viewModel, filter, *m_thumbnails, &window);
        view->delegate().setClock([] { return now; });
        view->model().setThumbnailHost(server.url());
        bar->addAction(view->clearHistoryAction());
        layout->addWidget(view);
        window.resize(state == QLatin1String("narrow") ? QSize(380, 560) : QSize(640, 700));
        const QString folder
            = QCoreApplication::applicationDirPath() + QStringLiteral("/renders/historyview");
        QVERIFY(QDir().mkpath(folder));
        const QString base = folder + QLatin1Char('/') + state
            + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
        const auto save = [&](const QString &suffix) {
            const QImage plain = window.grab().toImage();
            QVERIFY(plain.save(base + suffix + QStringLiteral("@1x.png")));
            QImage sharp(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
            sharp.setDevicePixelRatio(2);
            sharp.fill(Qt::transparent);
            window.render(&sharp);
            QVERIFY(sharp.save(base + suffix + QStringLiteral("@2x.png")));
            // The ground follows the palette.
            const QColor ground = plain.pixelColor(plain.width() / 2, plain.height() - 3);
            QCOMPARE(ground.lightness() < 128, dark);
        };

        if (state == QLatin1String("music-loading")) {
            // A long history whose first part holds no MP3: drawn as shown, before the rest
            // (read meanwhile) arrives on a later turn.
            m_viewModel->setFirstPageSize(1);
            m_viewModel->setRestChunkSize(1);
            window.show();
            QVERIFY(m_viewModel->isLoadingMore());
            QCOMPARE(view->state(), State::loading);
            save(QString());
            QTRY_VERIFY(!m_viewModel->isLoadingMore());
            QCOMPARE(view->state(), State::list);
            return;
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!view->fileSizes().isReading());
        if (state != QLatin1String("empty") && state != QLatin1String("music-empty")) {
            const QUrl address = server.url(QStringLiteral("/vi/abc123/hqdefault.jpg"));
            QTRY_COMPARE(m_thumbnails->phase(address), ThumbnailLoader::Phase::success);
        }
        if (state == QLatin1String("error")) {
            execute(QStringLiteral("DROP TABLE download_history"));
            m_viewModel->loadHistory();
        }
        if (state.startsWith(QLatin1String("focus-"))) {
            // The second card, or its Play button, reached from the keyboard.
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            view->list().clearFocus();
            view->list().setFocus(Qt::TabFocusReason);
            QTest::keyClick(&view->list(), Qt::Key_Down);
            if (state == QLatin1String("focus-button"))
                QTest::keyClick(&view->list(), Qt::Key_Tab);
            QVERIFY(view->list().showsFocusRing());
        }
        QTest::qWait(20);

        if (state == QLatin1String("loading")) {
            // The loading state shows only while a load runs: draw it from inside one.
            bool drawn = false;
            connect(m_viewModel.get(), &HistoryViewModel::isLoadingChanged, &window, [&] {
                if (!m_viewModel->isLoading() || drawn)
                    return;
                drawn = true;
                QCOMPARE(view->state(), State::loading);
                save(QString());
            });
            m_viewModel->loadHistory();
            QVERIFY(drawn);
            return;
        }
        const State expected = state == QLatin1String("error") ? State::error
            : state.contains(QLatin1String("empty"))           ? State::empty
                                                               : State::list;
        QCOMPARE(view->state(), expected);
        // A failed load empties the list, and so disables Clear History.
        QCOMPARE(view->clearHistoryAction()->isEnabled(),
            expected == State::list || state == QLatin1String("music-empty"));
        save(QString());
        if (state == QLatin1String("list")) {
            // The Play button of the first card under the pointer.
            const QModelIndex first = view->model().index(0, 0);
            const QList<HistoryCardButton> buttons
                = view->delegate().buttons(view->list().visualRect(first), first);
            QTest::mouseMove(view->list().viewport(), buttons.at(0).rect.center().toPoint());
            QTest::qWait(20);
            save(QStringLiteral("-hover"));
        }
    }
};

QTEST_MAIN(HistoryViewTest)
#include "tst_historyview.moc"
