/*
 * Drives the downloads list view over a real DownloadViewModel whose jobs come from a
 * ManagerHarness's download manager. Each test publishes DownloadJob values on the manager's
 * update stream and waits until the stream has nothing pending. It then inspects the view's
 * stacked pages, filter buttons, count chip, model rows, accessibility tree and card motion. init
 * builds the harness, view model, network access manager, thumbnail loader and list afresh for
 * every test function and data row, and cleanup drops the list before the objects it was built
 * from. Animations stay off unless a test creates a MotionScope, which turns them on and puts Qt's
 * animations on a clock that only advanceBy moves, so card poses can be checked at exact times.
 */
#include "ManagerHarness.h"
#include "TaskRunner.h"
#include "ViewModels/DownloadJobRoles.h"
#include "ViewModels/DownloadListModel.h"
#include "ViewModels/DownloadViewModel.h"
#include "Views/Design.h"
#include "Views/DownloadListDelegate.h"
#include "Views/DownloadListView.h"
#include "Views/JobListMotion.h"
#include "Views/JobListView.h"
#include "Views/MainView.h"
#include "Views/SupportedSitesFooter.h"
#include "Views/ThumbnailLoader.h"
#include "Views/ViewAnimation.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <functional>

#include <memory>

namespace {

// Animation time that moves only when the test says so.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    // Counted from m_started rather than from zero, so a driver started when m_now was 1000
    // reports 40 once m_now reaches 1040.
    qint64 elapsed() const override { return m_now - m_started; }
    // Between calls the manual time stands still, because elapsed() depends only on m_now and
    // m_started; animations therefore progress only here, by exactly the milliseconds asked for.
    void advanceBy(qint64 milliseconds)
    {
        // An animation started since then joins Qt's animation timer two queued calls later.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        m_now += milliseconds;
        // advance() makes Qt bring every running animation to the new elapsed() time in one step,
        // so advanceBy(40) lands them 40 ms further and no partial frames occur in between.
        advance();
    }

protected:
    // Qt adds elapsed() to the time at which the driver started.
    void start() override
    {
        // Taking the current manual time as the start keeps time that passed while the driver was
        // stopped out of what newly started animations see.
        m_started = m_now;
        QAnimationDriver::start();
    }

private:
    // Manual time in milliseconds; only advanceBy moves it.
    qint64 m_now = 0;
    // The value m_now had at the last start(); elapsed() subtracts it.
    qint64 m_started = 0;
};

// Switches animations on for one test, on a manual clock; both are undone at the end.
struct MotionScope
{
    // install() makes this driver the one Qt's animations run on for the whole application, so
    // every animation the view starts from here on follows advanceBy and nothing else.
    MotionScope()
    {
        ViewAnimation::setEnabled(true);
        driver.install();
    }
    ~MotionScope()
    {
        // Undone in the reverse order, leaving animations off again as initTestCase set them for
        // every other test.
        driver.uninstall();
        ViewAnimation::setEnabled(false);
    }
    // Reached by tests as motion.driver.advanceBy(...).
    ManualAnimationDriver driver;
};

// The Fusion style's standard palette, which does not depend on the platform's own style; the
// unique_ptr deletes the style object that QStyleFactory::create hands over.
QPalette lightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// Starts from the light palette and overrides nine roles; every other role keeps its Fusion light
// value.
QPalette darkPalette()
{
    QPalette p = lightPalette();
    p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::WindowText, QColor(0xF5, 0xF5, 0xF7));
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::Text, QColor(0xF5, 0xF5, 0xF7));
    p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::ButtonText, QColor(0xF5, 0xF5, 0xF7));
    p.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    p.setColor(QPalette::Mid, QColor(0x44, 0x44, 0x44));
    return p;
}

DownloadProgress progress(double fraction, qint64 speed, double eta, qint64 total)
{
    DownloadProgress p;
    p.percentage = fraction;
    p.speed = speed;
    p.eta = eta;
    p.totalBytes = total;
    p.downloadedBytes = qint64(fraction * total);
    return p;
}

} // namespace

// The job list over the real view model, fed from a real download manager's job-update stream.
class DownloadListViewTest : public QObject
{
    Q_OBJECT

private:
    // Owned here and rebuilt by init for each test. The list is built from references to the view
    // model and the thumbnail loader, and the view model from the harness's manager; cleanup drops
    // them list first for that reason.
    std::unique_ptr<ManagerHarness> m_harness;
    std::unique_ptr<DownloadViewModel> m_viewModel;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ThumbnailLoader> m_thumbnails;
    std::unique_ptr<DownloadListView> m_list;

    // A job with a fresh random id, so two calls with the same title still give two distinct jobs.
    // Its link ends with at most the first 11 characters of the title: "Run 0" is kept whole,
    // while "A short one after it" contributes "A short one".
    DownloadJob job(const QString &title, DownloadStatus status)
    {
        DownloadJob j;
        j.id = QUuid::createUuid();
        j.url = QStringLiteral("https://www.youtube.com/watch?v=") + title.left(11);
        j.title = title;
        j.status = status;
        return j;
    }

    // Publishes one update and blocks until the stream has nothing pending; QTRY_COMPARE polls
    // with the event loop running, up to its default timeout. One more round of events then
    // delivers anything posted while the update was handled, before the test looks at the widgets.
    void publish(const DownloadJob &j)
    {
        m_harness->manager().updateStream().publish(j);
        QTRY_COMPARE(m_harness->manager().updateStream().pendingCount(), std::size_t(0));
        QCoreApplication::processEvents();
    }

    // Filter buttons are found by object name, "filter-" followed by rawValue(filter); findChild
    // gives nullptr when no such button exists.
    QAbstractButton *filterButton(DownloadFilter filter)
    {
        return m_list->findChild<QAbstractButton *>(QStringLiteral("filter-") + rawValue(filter));
    }

    // The page that the list's stacked widget shows now. The tests expect it to be named
    // emptyState or filterEmptyText, or to be the job column itself.
    QWidget *shownContent() const { return m_list->findChild<QStackedWidget *>()->currentWidget(); }

    // The count chip is recognised by its text alone: the first label ending in " item" (as in "1
    // item") or " items" (as in "3 items"). An empty string comes back when no label matches.
    QString chipText() const
    {
        for (QLabel *label : m_list->findChildren<QLabel *>()) {
            if (label->text().endsWith(QLatin1String(" item"))
                || label->text().endsWith(QLatin1String(" items")))
                return label->text();
        }
        return QString();
    }

    // A playlist group the view model knows: submitted for real, its one entry failing at once
    // and then dismissed.
    PlaylistJobGroup submitPlaylist(const QString &title, int entries)
    {
        // Script for the harness's fake: for each entry, one JSON line with the entry's link, its
        // title and the playlist's title, keyed to --flat-playlist, then an exit status of 1 keyed
        // to --newline. With entries 2 and title "Mix", the links end in p/1 and p/2, titled Entry
        // 1 and Entry 2.
        QStringList script;
        for (int i = 1; i <= entries; ++i)
            script << QStringLiteral("if-arg --flat-playlist out {\"url\":\"https://example.com/"
                                     "p/%1\",\"title\":\"Entry %1\",\"playlist_title\":\"%2\"}")
                          .arg(i)
                          .arg(title);
        script << QStringLiteral("if-arg --newline exit 1");
        m_harness->fake().setScript(script);
        m_viewModel->setUrlInput(QStringLiteral("https://www.youtube.com/playlist?list=PLx"));
        TaskRunner::run(m_viewModel->submit());
        // Takes the first group in the view model's map. Every test builds a fresh view model and
        // calls this at most once, so that is the group just submitted.
        const PlaylistJobGroup group = m_viewModel->playlistGroups().cbegin().value();
        // Waits up to 10 s until there are no active or queued downloads and no pending updates.
        // The result is discarded, so a timeout does not fail the test at this point.
        [[maybe_unused]] const bool idle = QTest::qWaitFor(
            [&] {
                return m_harness->manager().activeDownloads().isEmpty()
                    && m_harness->manager().queuedDownloads().isEmpty()
                    && m_harness->manager().updateStream().pendingCount() == 0;
            },
            10000);
        // Every job listed as completed is dismissed, so later checks see only the jobs the test
        // publishes itself.
        const QList<DownloadJobViewModel> finished = m_viewModel->completedDownloads();
        for (const DownloadJobViewModel &entry : finished)
            m_viewModel->dismissDownload(entry.id);
        // Read again after the dismissals, so the copy returned carries the group as it now
        // stands; value() gives a default-constructed group if the id is no longer known.
        return m_viewModel->playlistGroups().value(group.id);
    }

private slots:
    // Off for the whole run; a MotionScope turns them on for one test and off again when it ends.
    void initTestCase() { ViewAnimation::setEnabled(false); }

    // Runs before every test function and every data row, so no job, filter or playlist group
    // carries over. The objects are built in dependency order, and the list is shown at 700 by 600
    // so that visibility, layout and accessibility queries see a real window.
    void init()
    {
        m_harness = std::make_unique<ManagerHarness>();
        m_viewModel = std::make_unique<DownloadViewModel>(m_harness->manager());
        m_network = std::make_unique<QNetworkAccessManager>();
        m_thumbnails = std::make_unique<ThumbnailLoader>(*m_network);
        m_list = std::make_unique<DownloadListView>(*m_viewModel, *m_thumbnails);
        m_list->resize(700, 600);
        m_list->show();
    }

    // The list goes first, then the objects it was built from, and the harness last.
    void cleanup()
    {
        m_list.reset();
        m_thumbnails.reset();
        m_viewModel.reset();
        m_harness.reset();
    }

    void emptyListShowsTheEmptyStateWithoutBar()
    {
        QCOMPARE(shownContent()->objectName(), QStringLiteral("emptyState"));
        QCOMPARE(shownContent()->accessibleName(), QStringLiteral("No downloads in progress"));
        // The filter bar, reached through its All button, is hidden while no job exists.
        // isVisible() can only hold for a shown window, which init provides.
        QVERIFY(!filterButton(DownloadFilter::all)->isVisible());
        // The footer naming supported sites belongs to the empty-state page.
        QVERIFY(shownContent()->findChild<SupportedSitesFooter *>());

        // One element for assistive technologies: its name is read, its description tells what
        // it shows, and nothing inside it is an element of its own.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(shownContent());
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("No downloads in progress"));
        QCOMPARE(face->childCount(), 0);
        QVERIFY2(face->text(QAccessible::Description)
                     .contains(QStringLiteral("Paste a video URL above to start downloading")),
            qPrintable(face->text(QAccessible::Description)));
        // Counts every visible element reachable from the list and checks that none is named with
        // the hint text. Such a name would mean the hint also shows up as an element of its own.
        int elements = 0;
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *inner) {
            // A missing or invisible element is skipped together with everything below it.
            if (!inner || inner->state().invisible)
                return;
            ++elements;
            QVERIFY(inner->text(QAccessible::Name)
                != QStringLiteral("Paste a video URL above to start downloading"));
            for (int i = 0; i < inner->childCount(); ++i)
                walk(inner->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(m_list.get()));
        // More than one element shows that the walk reached past the list itself.
        QVERIFY(elements > 1);
    }

    // The chip counts running, queued and finished jobs alike. So "two" (one queued, one
    // cancelled) reads "2 items", and a total of one reads "1 item".
    void chipCountsAllJobsWhateverTheFilter_data()
    {
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("finished");
        QTest::addColumn<QString>("chip");
        QTest::newRow("one") << 1 << 0 << 0 << "1 item";
        QTest::newRow("two") << 0 << 1 << 1 << "2 items";
        QTest::newRow("two running one queued") << 2 << 1 << 0 << "3 items";
    }

    void chipCountsAllJobsWhateverTheFilter()
    {
        QFETCH(int, running);
        QFETCH(int, queued);
        QFETCH(int, finished);
        QFETCH(QString, chip);
        for (int i = 0; i < running; ++i)
            publish(job(QStringLiteral("Run %1").arg(i),
                DownloadStatus::active(progress(0.3, 1000, 10, 1 << 20))));
        for (int i = 0; i < queued; ++i)
            publish(job(QStringLiteral("Wait %1").arg(i), DownloadStatus::queued()));
        for (int i = 0; i < finished; ++i)
            publish(job(QStringLiteral("Done %1").arg(i), DownloadStatus::cancelled()));
        QCOMPARE(chipText(), chip);
        // Under the queued filter the chip keeps counting every job while the model holds only the
        // queued rows. In "two running one queued" the chip still reads "3 items" and rowCount is
        // 1.
        filterButton(DownloadFilter::queued)->click();
        QCOMPARE(m_list->selectedFilter(), DownloadFilter::queued);
        QCOMPARE(chipText(), chip);
        QCOMPARE(m_list->model().rowCount(), queued);
    }

    void filterWithoutJobsSaysSoAndKeepsTheBar_data()
    {
        QTest::addColumn<DownloadFilter>("filter");
        QTest::addColumn<QString>("text");
        QTest::newRow("downloading") << DownloadFilter::downloading << "No downloading downloads";
        QTest::newRow("completed") << DownloadFilter::completed << "No completed downloads";
    }

    void filterWithoutJobsSaysSoAndKeepsTheBar()
    {
        QFETCH(DownloadFilter, filter);
        QFETCH(QString, text);
        // A single queued job, so both the downloading and the completed filters match nothing
        // while the list as a whole is not empty.
        publish(job(QStringLiteral("Waiting"), DownloadStatus::queued()));
        filterButton(filter)->click();
        QCOMPARE(shownContent()->objectName(), QStringLiteral("filterEmptyText"));
        QCOMPARE(qobject_cast<QLabel *>(shownContent())->text(), text);
        // Unlike in the empty state, the filter bar stays shown here.
        QVERIFY(filterButton(DownloadFilter::all)->isVisible());

        filterButton(DownloadFilter::all)->click();
        // Back under All, the stacked widget shows the job column widget itself.
        QCOMPARE(shownContent(), &m_list->jobColumn());
    }

    // Whatever the height, the list settles: its scroll bar is shown or hidden once, not over
    // and over (cards and footer that just overflow used to make the list lay itself out without
    // end, the window frozen).
    void listSettlesAtEveryHeight_data()
    {
        // One to three active cards, each with a progress bar, so cards and footer start to
        // overflow at different heights in the sweep below.
        QTest::addColumn<int>("jobs");
        QTest::newRow("one card") << 1;
        QTest::newRow("two cards") << 2;
        QTest::newRow("three cards") << 3;
    }
    void listSettlesAtEveryHeight()
    {
        QFETCH(int, jobs);
        for (int i = 0; i < jobs; ++i)
            publish(job(QStringLiteral("Clip %1").arg(i),
                DownloadStatus::active(progress(0.3, 1000, 10, 1 << 20))));
        JobListView *list = m_list->findChild<JobListView *>();
        QVERIFY(list);
        // Counts the scroll bar's Show and Hide events; returning false lets every event through
        // unchanged.
        struct Toggles : QObject
        {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
                    ++count;
                return false;
            }
        } toggles;
        list->verticalScrollBar()->installEventFilter(&toggles);
        // 226 heights from 250 to 700 in 2-pixel steps.
        for (int height = 250; height <= 700; height += 2) {
            m_list->resize(700, height);
            // Five rounds of events let the resize and the layouts it triggers settle. The count
            // is then reset, and 20 more rounds must bring no Show or Hide at all, since a list
            // still laying itself out would keep toggling the bar.
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
            toggles.count = 0;
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            QVERIFY2(toggles.count == 0, qPrintable(QStringLiteral("height %1").arg(height)));
            // Shown exactly when there is something to scroll to, the footer included.
            QScrollBar *bar = list->verticalScrollBar();
            QCOMPARE(bar->isVisible(), bar->maximum() > 0);
        }
    }

    void cardsAndButtonsReachAssistiveTechnologies()
    {
        DownloadJob running = job(QStringLiteral("Running clip"),
            DownloadStatus::active(progress(0.4, 2048, 30, 1 << 20)));
        DownloadJob done = job(QStringLiteral("Finished clip"),
            DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))));
        publish(running);
        publish(done);
        // The spy is attached before the accessibility press below so it records the signal that
        // press emits.
        QSignalSpy cancels(m_list.get(), &DownloadListView::cancelRequested);

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&m_list->jobColumn());
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Downloads list"));
        // Two cards as children of the list, in row order, the running one first.
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface *first = list->child(0);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("Running clip, Downloading"));
        // The running card exposes exactly one child, its cancel button.
        QCOMPARE(first->childCount(), 1);
        QAccessibleInterface *cancel = first->child(0);
        QCOMPARE(cancel->role(), QAccessible::Button);
        QCOMPARE(cancel->text(QAccessible::Name), QStringLiteral("Cancel download"));
        // Pressing through the accessibility action must emit the list's cancelRequested carrying
        // the running job's id.
        cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(cancels.size(), 1);
        QCOMPARE(cancels.first().first().toUuid(), running.id);

        // The completed card's buttons: their names and descriptions, collected in child order.
        QAccessibleInterface *second = list->child(1);
        QStringList names, hints;
        for (int i = 0; i < second->childCount(); ++i) {
            names << second->child(i)->text(QAccessible::Name);
            hints << second->child(i)->text(QAccessible::Description);
        }
        QCOMPARE(names, QStringList({ "Play video", "Reveal in File Manager", "Clear from list" }));
        QCOMPARE(
            hints.at(1), QStringLiteral("Opens the file manager and selects the downloaded file"));
        // A button's place on screen lies inside its card's.
        QVERIFY(second->rect().contains(second->child(0)->rect()));
    }

    void footerBadgesNameTheirSites()
    {
        // A box 400 wide and as tall as the footer's content, placed at the origin. siteAt maps a
        // point in it to a site name, or to nothing.
        const QRectF box(0, 0, 400, SupportedSitesFooter::contentSize().height());
        QStringList names;
        // The first badge of each row, and a point between two badges.
        names << SupportedSitesFooter::siteAt(box, QPointF(200 - 153 + 21, 16)).value_or("-");
        names << SupportedSitesFooter::siteAt(box, QPointF(200 + 153 - 21, 16 + 46)).value_or("-");
        names << SupportedSitesFooter::siteAt(box, QPointF(200 - 153 + 42 + 12, 16)).value_or("-");
        // value_or("-") turns a miss into "-", so the two hits and the miss compare as one list.
        QCOMPARE(names, QStringList({ "YouTube", "Reddit", "-" }));
    }

    void playlistHeaderStandsBeforeTheGroupsFirstCard()
    {
        // A real group from a one-entry playlist, so the view model knows its id and the list can
        // show a header for it.
        const PlaylistJobGroup group = submitPlaylist(QStringLiteral("Mix"), 1);
        DownloadJob a = job(QStringLiteral("A"), DownloadStatus::queued());
        DownloadJob b = job(QStringLiteral("B"), DownloadStatus::queued());
        a.playlistGroupID = group.id;
        b.playlistGroupID = group.id;
        // Published in this order, the queued rows are the loose job, then A, then B.
        publish(job(QStringLiteral("Loose"), DownloadStatus::queued()));
        publish(a);
        publish(b);
        const DownloadListModel &model = m_list->model();
        QCOMPARE(model.rowCount(), 3);
        // Only the group's first card, A at row 1, carries the header; B at row 2 is in the same
        // group but has none, and the loose job has none either.
        QVERIFY(!model.index(0, 0).data(DownloadJobRoles::PlaylistHeaderRole).isValid());
        QVERIFY(model.index(1, 0).data(DownloadJobRoles::PlaylistHeaderRole).isValid());
        QVERIFY(!model.index(2, 0).data(DownloadJobRoles::PlaylistHeaderRole).isValid());
        // The header makes its row taller than a card of the same kind without one.
        QVERIFY(m_list->jobColumn().visualRect(model.index(1, 0)).height()
            > m_list->jobColumn().visualRect(model.index(2, 0)).height());
    }

    // --- Motion: filters ease, cards come and go with a spring. ---

    // Rows as they settle after a change (the filter, a card in or out) look exactly like the
    // same rows shown by a list built afresh without animations.
    QImage restingColumn(DownloadListView &list)
    {
        // The viewport is repainted at once before the grab, as the motion tests do before they
        // read card poses.
        JobListView &column = list.jobColumn();
        column.viewport()->repaint();
        return column.viewport()->grab().toImage();
    }
    // Builds a second list over the same view model and thumbnail loader with animations off,
    // using the same palette, size and filter, and returns its job column's image. The enabled
    // state is put back afterwards, so this also works inside a MotionScope.
    QImage freshColumn(DownloadFilter filter)
    {
        const bool enabled = ViewAnimation::enabled();
        ViewAnimation::setEnabled(false);
        DownloadListView fresh(*m_viewModel, *m_thumbnails);
        fresh.setPalette(m_list->palette());
        fresh.resize(m_list->size());
        fresh.setSelectedFilter(filter);
        fresh.show();
        // One round of events lets the fresh list lay out its rows before the grab.
        QCoreApplication::processEvents();
        const QImage image = restingColumn(fresh);
        ViewAnimation::setEnabled(enabled);
        return image;
    }

    void filterChangeEasesToTheNewFilter_data()
    {
        QTest::addColumn<DownloadFilter>("filter");
        QTest::addColumn<QString>("page");
        QTest::newRow("cards to cards") << DownloadFilter::queued << "jobColumn";
        QTest::newRow("cards to no cards") << DownloadFilter::completed << "filterEmptyText";
    }
    void filterChangeEasesToTheNewFilter()
    {
        QFETCH(DownloadFilter, filter);
        QFETCH(QString, page);
        MotionScope motion;
        m_list->setMotionDurations(120, 80);
        const DownloadJob running = job(
            QStringLiteral("Running"), DownloadStatus::active(progress(0.3, 1000, 10, 1 << 20)));
        const DownloadJob waiting = job(QStringLiteral("Waiting"), DownloadStatus::queued());
        publish(running);
        publish(waiting);
        // A whole second of manual time lets the animations started by the two publishes run out,
        // so the check below sees no transition before the click.
        motion.driver.advanceBy(1000);
        m_list->jobColumn().viewport()->repaint();
        QVERIFY(!m_list->isFilterTransitionRunning());

        // The click starts the transition at once: selectedFilter and the shown page already have
        // their new values while it runs.
        filterButton(filter)->click();
        m_list->jobColumn().viewport()->repaint();
        QVERIFY(m_list->isFilterTransitionRunning());
        QCOMPARE(m_list->selectedFilter(), filter);
        QCOMPARE(shownContent()->objectName(), page);
        const JobListMotion &cards = m_list->jobColumn().motion();
        if (page == QLatin1String("jobColumn")) {
            // The waiting card stays and slides from its row under "All" up to the top, and
            // the running card fades where it stood.
            QVERIFY(cards.isRunning());
            QVERIFY(cards.pose(waiting.id));
            QVERIFY(cards.pose(waiting.id)->offset > 0);
            QCOMPARE(cards.leavingCount(), 1);
        }

        // Checked on both sides of its end: still running 40 ms in, finished 90 ms in. By then no
        // card pose and no leaving card remains.
        motion.driver.advanceBy(40);
        QVERIFY(m_list->isFilterTransitionRunning());
        motion.driver.advanceBy(50);
        QVERIFY(!m_list->isFilterTransitionRunning());
        QVERIFY(!cards.pose(waiting.id));
        QCOMPARE(cards.leavingCount(), 0);
        QCOMPARE(shownContent()->objectName(), page);
        if (page == QLatin1String("jobColumn")) {
            QCOMPARE(m_list->model().rowCount(), 1);
            // Once settled, the column must equal a list built afresh without animations; QCOMPARE
            // on two images compares every pixel.
            QCOMPARE(restingColumn(*m_list), freshColumn(filter));
        }
    }

    void insertedCardSpringsInToItsPlace()
    {
        MotionScope motion;
        m_list->setMotionDurations(200, 80);
        // The first card is published and painted before the second one arrives; the checks below
        // follow the second card only.
        publish(job(QStringLiteral("First"), DownloadStatus::queued()));
        m_list->jobColumn().viewport()->repaint();
        const DownloadJob second = job(QStringLiteral("Second"), DownloadStatus::queued());
        publish(second);
        JobListView &column = m_list->jobColumn();
        column.viewport()->repaint();
        const JobListMotion &cards = column.motion();
        QVERIFY(cards.isRunning());
        // Queued jobs follow in publish order, so the new card's place is row 1.
        const QRect place = column.visualRect(m_list->model().index(1, 0));
        // It comes from one card height above its place, unseen at first.
        QVERIFY(cards.pose(second.id));
        QCOMPARE(cards.pose(second.id)->offset, -qreal(place.height()));
        QCOMPARE(cards.pose(second.id)->opacity, 0.0);
        // 60 ms in, the card is part of the way down and partly visible.
        motion.driver.advanceBy(60);
        const auto midway = cards.pose(second.id);
        QVERIFY(midway);
        QVERIFY(midway->offset < 0 && midway->offset > -place.height());
        QVERIFY(midway->opacity > 0 && midway->opacity < 1);
        // The footer below makes room as the card comes.
        QVERIFY(cards.footerOffset() < 0);

        // 210 ms in all, past the 200 ms set above: the motion is over, the pose is gone and the
        // footer is back in place.
        motion.driver.advanceBy(150);
        QVERIFY(!cards.isRunning());
        QVERIFY(!cards.pose(second.id));
        QCOMPARE(cards.footerOffset(), 0.0);
        QCOMPARE(restingColumn(*m_list), freshColumn(DownloadFilter::all));
    }

    void removedCardFadesAndLeavesNoRow()
    {
        MotionScope motion;
        m_list->setMotionDurations(200, 80);
        // Two failed jobs, both in the finished part of the list.
        const DownloadJob first
            = job(QStringLiteral("First"), DownloadStatus::failed(QStringLiteral("Gone")));
        const DownloadJob second
            = job(QStringLiteral("Second"), DownloadStatus::failed(QStringLiteral("Gone")));
        publish(first);
        publish(second);
        motion.driver.advanceBy(1000);
        // Finished jobs are listed newest first: the second card stands on top.
        QCOMPARE(m_list->model().jobAt(0).id, second.id);
        JobListView &column = m_list->jobColumn();
        column.viewport()->repaint();

        // Dismissing removes the row from the model at once, leaving one row, while the leaving
        // card is still drawn and counted by leavingCount.
        m_viewModel->dismissDownload(second.id);
        column.viewport()->repaint();
        const JobListMotion &cards = column.motion();
        QVERIFY(cards.isRunning());
        QCOMPARE(cards.leavingCount(), 1);
        QCOMPARE(m_list->model().rowCount(), 1);
        // The card below slides up into the freed place.
        QVERIFY(cards.pose(first.id));
        QVERIFY(cards.pose(first.id)->offset > 0);
        QCOMPARE(cards.pose(first.id)->opacity, 1.0);

        // 210 ms covers the 200 ms set above, so nothing is left moving or leaving.
        motion.driver.advanceBy(210);
        QVERIFY(!cards.isRunning());
        QCOMPARE(cards.leavingCount(), 0);
        QVERIFY(!cards.pose(first.id));
        QCOMPARE(restingColumn(*m_list), freshColumn(DownloadFilter::all));
    }

    // A job moving between lists keeps its card: it slides to its new row, it neither fades out
    // nor comes in anew.
    void cardMovingBetweenListsSlides()
    {
        MotionScope motion;
        m_list->setMotionDurations(200, 80);
        // Running, then two waiting: the second of them starts and moves up one row, and the
        // first waiting card moves down to make room.
        publish(job(
            QStringLiteral("Running"), DownloadStatus::active(progress(0.3, 1000, 10, 1 << 20))));
        const DownloadJob waiting = job(QStringLiteral("Waiting"), DownloadStatus::queued());
        DownloadJob moving = job(QStringLiteral("Moving"), DownloadStatus::queued());
        publish(waiting);
        publish(moving);
        // Lets the three insertions settle first; the rows are then Running at 0, Waiting at 1 and
        // Moving at 2.
        motion.driver.advanceBy(1000);
        QCOMPARE(m_list->model().rowOf(moving.id), std::optional<int>(2));
        JobListView &column = m_list->jobColumn();
        column.viewport()->repaint();
        // Moving's place before the change, taken from row 2.
        const QRect before = column.visualRect(m_list->model().index(2, 0));

        // Turning active moves the job from the queued section into the running one, after
        // Running: row 1.
        moving.status = DownloadStatus::active(progress(0.1, 1000, 10, 1 << 20));
        publish(moving);
        column.viewport()->repaint();
        QCOMPARE(m_list->model().rowOf(moving.id), std::optional<int>(1));
        const QRect after = column.visualRect(m_list->model().index(1, 0));
        const JobListMotion &cards = column.motion();
        QVERIFY(cards.isRunning());
        QCOMPARE(cards.leavingCount(), 0);
        QVERIFY(cards.pose(moving.id));
        QCOMPARE(cards.pose(moving.id)->opacity, 1.0);
        // The offset is the old top minus the new top, so the card starts drawn exactly where it
        // stood. A card moving up from a top of 240 to 120 starts at offset 120 and eases to 0.
        QCOMPARE(cards.pose(moving.id)->offset, qreal(before.top() - after.top()));
        QVERIFY(cards.pose(waiting.id));
        // Waiting, pushed from row 1 to row 2, starts drawn above its new place.
        QVERIFY(cards.pose(waiting.id)->offset < 0);
        motion.driver.advanceBy(210);
        QVERIFY(!cards.isRunning());
        QVERIFY(!cards.pose(moving.id));
    }

    void nothingMovesWithAnimationsOff()
    {
        // Animations stay off here, as in every other test.
        publish(job(
            QStringLiteral("Running"), DownloadStatus::active(progress(0.3, 1000, 10, 1 << 20))));
        const DownloadJob done
            = job(QStringLiteral("Done"), DownloadStatus::failed(QStringLiteral("Gone")));
        publish(done);
        JobListView &column = m_list->jobColumn();
        column.viewport()->repaint();
        const DownloadJob waiting = job(QStringLiteral("Waiting"), DownloadStatus::queued());
        publish(waiting);
        // A publish and a dismissal, each of which starts motion under a MotionScope, leave no
        // pose and no leaving card here.
        m_viewModel->dismissDownload(done.id);
        column.viewport()->repaint();
        QVERIFY(!column.motion().isRunning());
        QVERIFY(!column.motion().pose(waiting.id));
        QCOMPARE(column.motion().leavingCount(), 0);
        filterButton(DownloadFilter::queued)->click();
        column.viewport()->repaint();
        QVERIFY(!m_list->isFilterTransitionRunning());
        // The failed job has been dismissed, so nothing is completed and the page switches
        // straight to filterEmptyText.
        filterButton(DownloadFilter::completed)->click();
        QVERIFY(!m_list->isFilterTransitionRunning());
        QCOMPARE(shownContent()->objectName(), QStringLiteral("filterEmptyText"));
    }

    // --- Look: the whole downloads screen in its states, for a person to look at. ---

    void renders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        // Six states, each with a light and a dark row: twelve rows.
        for (const char *state : { "empty", "jobs", "downloading-filter", "queued-filter",
                 "completed-filter", "huge-failed" }) {
            QTest::addRow("%s light", state) << QString::fromLatin1(state) << false;
            QTest::addRow("%s dark", state) << QString::fromLatin1(state) << true;
        }
    }

    void renders()
    {
        QFETCH(QString, state);
        QFETCH(bool, dark);
        // The test's own list is dropped, and a whole MainView is built over the same view model
        // and thumbnail loader.
        m_list.reset();
        std::unique_ptr<MainView> screen(MainView::create(*m_viewModel, *m_thumbnails));
        screen->setPalette(dark ? darkPalette() : lightPalette());
        screen->resize(760, 820);
        screen->show();

        if (state == QLatin1String("huge-failed")) {
            // A pasted megabyte on one line, taken for a link, and its failure.
            QString link = QStringLiteral("https://www.example.com/watch?v=");
            // Grows the link to 1048576 characters. Each new character is taken from the
            // 38-character string at the current length modulo 38, so the text cycles through that
            // string.
            while (link.size() < 1024 * 1024)
                link.append(
                    QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789-_"[link.size() % 38]));
            DownloadJob failed = job(
                QString(), DownloadStatus::failed(QStringLiteral("Unsupported URL: ") + link));
            failed.url = link;
            publish(failed);
            publish(job(QStringLiteral("A short one after it"), DownloadStatus::queued()));
        } else if (state != QLatin1String("empty")) {
            // A three-entry playlist gives the playlist jobs below a real group, so the first of
            // them gets a header.
            const PlaylistJobGroup group = submitPlaylist(QStringLiteral("Lo-fi Study Mix"), 3);
            // Every entry shares the group id, a channel name and a duration.
            auto entry = [&](const QString &title, DownloadStatus status) {
                DownloadJob j = job(title, status);
                j.playlistGroupID = group.id;
                j.channelName = QStringLiteral("Chillhop Music");
                j.duration = 185;
                return j;
            };
            // A progress report of all zeros: an active job with no fraction or speed yet.
            DownloadJob preparing = entry(QStringLiteral("Morning Coffee — lo-fi beats"),
                DownloadStatus::active(progress(0, 0, 0, 0)));
            DownloadJob determinate = entry(QStringLiteral("Rainy Window"),
                DownloadStatus::active(progress(0.456, 3400000, 83, 48200000)));
            determinate.fileSize = 48200000;
            DownloadJob waiting
                = entry(QStringLiteral("Late Night Drive"), DownloadStatus::queued());
            DownloadJob completed = job(
                QStringLiteral("A very long title of a finished video that takes two lines on the "
                               "card and is then cut short at its end"),
                DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/tmp/done.mp4"))));
            completed.actualHeight = 1080;
            completed.quality = VideoQuality::standard720p;
            completed.fileSize = 734003200;
            completed.duration = 3725;
            DownloadJob failed = job(QStringLiteral(""),
                DownloadStatus::failed(
                    QStringLiteral("Video unavailable. This video may be private "
                                   "or removed.")));
            failed.url = QStringLiteral("https://vimeo.com/76979871");
            DownloadJob cancelled
                = job(QStringLiteral("Cancelled upload"), DownloadStatus::cancelled());
            cancelled.format = DownloadFormat::mp3;
            cancelled.quality = VideoQuality::audio_only;
            // Published one by one, each one drained by publish() before the next.
            for (const DownloadJob &j :
                { cancelled, failed, completed, preparing, determinate, waiting })
                publish(j);
        }
        // The list inside the main screen; the three filter states set its filter directly.
        auto *list = screen->findChild<DownloadListView *>();
        if (state == QLatin1String("downloading-filter"))
            list->setSelectedFilter(DownloadFilter::downloading);
        if (state == QLatin1String("queued-filter"))
            list->setSelectedFilter(DownloadFilter::queued);
        if (state == QLatin1String("completed-filter"))
            list->setSelectedFilter(DownloadFilter::completed);
        // 50 ms of real time with events running lets layout and painting settle before the grabs.
        QTest::qWait(50);

        // Images go to renders/downloads beside the test binary, named by state and palette.
        const QString folder
            = QCoreApplication::applicationDirPath() + QStringLiteral("/renders/downloads");
        QVERIFY(QDir().mkpath(folder));
        const QString base = folder + QLatin1Char('/') + state
            + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
        QVERIFY(screen->grab().toImage().save(base + QStringLiteral("@1x.png")));
        // Twice the pixels with a device pixel ratio of 2, so render() draws the same logical
        // layout at double density. The image starts transparent so that only what the screen
        // paints shows.
        QImage sharp(screen->size() * 2, QImage::Format_ARGB32_Premultiplied);
        sharp.setDevicePixelRatio(2);
        sharp.fill(Qt::transparent);
        screen->render(&sharp);
        QVERIFY(sharp.save(base + QStringLiteral("@2x.png")));
        // Design::isDark must classify the chosen palette the same way the test chose it.
        QCOMPARE(Design::isDark(screen->palette()), dark);
    }
};

QTEST_MAIN(DownloadListViewTest)
#include "tst_downloadlistview.moc"
