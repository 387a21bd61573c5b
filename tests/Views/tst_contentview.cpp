// The window's root over real view models (a download manager running the fake yt-dlp), with
// stand-in screens that count how often they are built, and the real history screens over the
// history view model and the harness's SQLite history where their toolbar item is tested.

#include "ScreenRenders.h"
#include "TaskRunner.h"
#include "WindowFixture.h"

#include "Models/DownloadJob.h"
#include "Services/DownloadHistoryStore.h"
#include "ViewModels/HistoryViewModel.h"
#include "ViewModels/SidebarListModel.h"
#include "Views/AppWindow.h"
#include "Views/ContentView.h"
#include "Views/Design.h"
#include "Views/HistoryView.h"
#include "Views/MainView.h"
#include "Views/SettingsView.h"
#include "Views/SidebarDelegate.h"
#include "Views/SidebarView.h"
#include "Views/StyledLabel.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(NavigationSection)

namespace {

// The downloads screen's stand-in: a link field that takes the focus once per request and then
// clears the request, as the real screen does.
class FocusingScreen : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool focusRequested READ focusRequested WRITE setFocusRequested NOTIFY
            focusRequestedChanged)

public:
    explicit FocusingScreen(QWidget *parent)
        : QWidget(parent)
        , field(new QLineEdit(this))
    {
        field->setObjectName(QStringLiteral("linkField"));
    }

    bool focusRequested() const { return m_requested; }
    void setFocusRequested(bool requested)
    {
        if (requested == m_requested)
            return;
        m_requested = requested;
        emit focusRequestedChanged(requested);
        if (requested) {
            ++consumed;
            field->setFocus(Qt::ShortcutFocusReason);
            setFocusRequested(false);
        }
    }

    QLineEdit *field;
    int consumed = 0;

signals:
    void focusRequestedChanged(bool requested);

private:
    bool m_requested = false;
};

struct Screens
{
    QHash<QString, int> built;

    ContentView::Screens make()
    {
        const auto labelled = [this](const QString &name) {
            return [this, name](QWidget *parent) -> QWidget * {
                ++built[name];
                auto *screen = new QWidget(parent);
                screen->setObjectName(name);
                return screen;
            };
        };
        ContentView::Screens screens;
        screens.downloads = [this](QWidget *parent) -> QWidget * {
            ++built[QStringLiteral("downloads")];
            auto *screen = new FocusingScreen(parent);
            screen->setObjectName(QStringLiteral("downloads"));
            return screen;
        };
        screens.history = labelled(QStringLiteral("history"));
        screens.music = labelled(QStringLiteral("music"));
        screens.videos = labelled(QStringLiteral("videos"));
        // Like the real settings screen, it names itself.
        screens.settings = [labelled](QWidget *parent) -> QWidget * {
            QWidget *screen = labelled(QStringLiteral("settings"))(parent);
            screen->setWindowTitle(QStringLiteral("Settings"));
            return screen;
        };
        return screens;
    }
};

QString screenName(const ContentView &view)
{
    return view.currentScreen() ? view.currentScreen()->objectName() : QString();
}

QString titleText(const ContentView &view)
{
    return view.findChild<StyledLabel *>(QStringLiteral("navigationTitle"))->text();
}

} // namespace

class ContentViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;
    Screens m_screens;
    std::unique_ptr<HistoryViewModel> m_history;
    std::unique_ptr<ContentView> m_view;

    // The stand-ins, with the real history screens for History, Music and Videos.
    ContentView::Screens historyScreens()
    {
        m_history = std::make_unique<HistoryViewModel>(m_fixture->harness.store());
        ContentView::Screens screens = m_screens.make();
        const auto history = [this](std::optional<QString> filter) {
            return [this, filter](QWidget *parent) -> QWidget * {
                return new HistoryView(*m_history, filter, m_fixture->thumbnails, parent);
            };
        };
        screens.history = history(std::nullopt);
        screens.music = history(QStringLiteral("MP3"));
        screens.videos = history(QStringLiteral("MP4"));
        return screens;
    }

    // A record of a download that finished (or failed), as the download manager saves it.
    void saveRecord(const QString &title, bool completed = true)
    {
        DownloadJob job;
        job.id = QUuid::createUuid();
        job.url = QStringLiteral("https://example.com/v/") + title;
        job.title = title;
        job.createdAt = QDateTime::currentDateTime();
        job.status = completed ? DownloadStatus::completed(
                         QUrl::fromLocalFile(m_fixture->harness.downloads() + "/" + title + ".mp4"))
                               : DownloadStatus::failed(QStringLiteral("Network error"));
        job.completedAt = job.createdAt;
        m_fixture->harness.store().save(job);
    }

    QList<QToolButton *> visibleToolbarButtons() const
    {
        QList<QToolButton *> shown;
        const auto *toolbar = m_view->findChild<QWidget *>(QStringLiteral("detailToolbar"));
        for (QToolButton *button : toolbar->findChildren<QToolButton *>()) {
            if (button->isVisible())
                shown.append(button);
        }
        return shown;
    }

    ContentView &makeView(std::optional<ContentView::Screens> screens = std::nullopt)
    {
        // The first-run question has been answered, so no dialog comes up.
        m_fixture->onboarding->completeOnboarding();
        m_view = std::make_unique<ContentView>(*m_fixture->downloadViewModel,
            *m_fixture->onboarding, screens ? std::move(*screens) : m_screens.make());
        m_view->resize(1000, 700);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            qWarning("the view was not exposed");
        return *m_view;
    }

    QListView *list() const { return m_view->sidebar()->list(); }

    void clickRow(NavigationSection section, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex row = m_view->sidebar()->model().indexOf(section);
        QTest::mouseClick(
            list()->viewport(), Qt::LeftButton, modifiers, list()->visualRect(row).center());
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<WindowFixture>();
        m_screens = {};
    }

    void cleanup()
    {
        m_view.reset();
        m_history.reset();
        m_fixture.reset();
    }

    void sidebarRows()
    {
        SidebarListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            const bool heading
                = model.data(index, SidebarListModel::KindRole).value<SidebarListModel::Kind>()
                == SidebarListModel::Kind::heading;
            rows << (heading ? "# " : "") + index.data().toString()
                    + (heading ? QString()
                               : " [" + index.data(SidebarListModel::SymbolRole).toString() + "]");
            // Headings can be neither chosen nor reached; sections can.
            QCOMPARE(model.flags(index).testFlag(Qt::ItemIsSelectable), !heading);
            QCOMPARE(model.flags(index).testFlag(Qt::ItemIsEnabled), !heading);
        }
        QCOMPARE(rows,
            QStringList({ "# LIBRARY", "Downloads [arrow.down.circle]",
                "History [clock.arrow.circlepath]", "# COLLECTIONS", "Music [music.note]",
                "Videos [film]", "# SYSTEM", "Settings [gear]" }));
    }

    // The badge counts running jobs only, shows no "0", and the delegate paints it.
    void badge()
    {
        ContentView &view = makeView();
        SidebarListModel &model = view.sidebar()->model();
        const QModelIndex downloads = model.indexOf(NavigationSection::downloads);
        const auto badgeIsPainted = [&] {
            const QImage image = list()->viewport()->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            const QRectF box = SidebarDelegate::badgeRect(list()->visualRect(downloads), 2);
            // Beside the badge, on the row's own ground (the selection highlight).
            const QColor ground
                = image.pixelColor(QPoint(int(box.left()) - 3, int(box.center().y())) * ratio);
            int differing = 0;
            for (int x = int(box.left()); x < int(box.right()); ++x) {
                const QColor pixel = image.pixelColor(QPoint(x, int(box.center().y())) * ratio);
                differing += pixel != ground ? 1 : 0;
            }
            return differing > 4;
        };
        QVERIFY(!model.data(downloads, SidebarListModel::BadgeRole).isValid());
        QVERIFY(!badgeIsPainted());

        const QString gate = m_fixture->harness.path("gate");
        m_fixture->harness.fake().setScript(
            { "if-arg --newline await " + gate, "if-arg --newline exit 1" });
        m_fixture->downloadViewModel->setUrlInput(
            "https://example.com/one\nhttps://example.com/two");
        TaskRunner::run(m_fixture->downloadViewModel->submit());
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->downloadViewModel->activeDownloads().size(), 2, 15000);
        QCOMPARE(model.data(downloads, SidebarListModel::BadgeRole), QVariant(2));
        for (int row = 0; row < model.rowCount(); ++row) {
            if (row != downloads.row())
                QVERIFY(!model.index(row).data(SidebarListModel::BadgeRole).isValid());
        }
        QTRY_VERIFY(badgeIsPainted());

        QFile(gate).open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->downloadViewModel->activeDownloads().size(), 0, 15000);
        QVERIFY(!model.data(downloads, SidebarListModel::BadgeRole).isValid());
        QTRY_VERIFY(!badgeIsPainted());
    }

    void opensOnDownloads()
    {
        ContentView &view = makeView();
        QCOMPARE(view.selectedSection(), NavigationSection::downloads);
        QCOMPARE(view.sidebar()->selectedSection(), NavigationSection::downloads);
        QCOMPARE(titleText(view), QStringLiteral("Downloads"));
        QCOMPARE(screenName(view), QStringLiteral("downloads"));
        QCOMPARE(view.newDownloadAction(), false);
    }

    void chooseRow_data()
    {
        QTest::addColumn<NavigationSection>("section");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::newRow("history") << NavigationSection::history << "history"
                                 << "History";
        QTest::newRow("music") << NavigationSection::music << "music"
                               << "Music";
        QTest::newRow("videos") << NavigationSection::videos << "videos"
                                << "Videos";
        QTest::newRow("settings: the screen's own title")
            << NavigationSection::settings << "settings"
            << "Settings";
    }

    void chooseRow()
    {
        QFETCH(NavigationSection, section);
        QFETCH(QString, screen);
        QFETCH(QString, title);
        ContentView &view = makeView();
        QSignalSpy titles(&view, &ContentView::navigationTitleChanged);
        clickRow(section);
        QCOMPARE(view.selectedSection(), section);
        QCOMPARE(screenName(view), screen);
        QCOMPARE(titleText(view), title);
        QCOMPARE(view.navigationTitle(), title);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().first().toString(), title);

        // Back to Downloads and here again: the screen is built anew each time it is shown.
        QPointer<QWidget> first = view.currentScreen();
        clickRow(NavigationSection::downloads);
        QTRY_VERIFY(first.isNull());
        clickRow(section);
        QCOMPARE(m_screens.built.value(screen), 2);
        QCOMPARE(m_screens.built.value("downloads"), 2);
    }

    void keyboardMovesBetweenSectionsOnly_data()
    {
        QTest::addColumn<NavigationSection>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<NavigationSection>("to");
        QTest::newRow("down within a group")
            << NavigationSection::downloads << int(Qt::Key_Down) << NavigationSection::history;
        QTest::newRow("down over a heading")
            << NavigationSection::history << int(Qt::Key_Down) << NavigationSection::music;
        QTest::newRow("up over a heading")
            << NavigationSection::settings << int(Qt::Key_Up) << NavigationSection::videos;
        QTest::newRow("up at the top stays")
            << NavigationSection::downloads << int(Qt::Key_Up) << NavigationSection::downloads;
        QTest::newRow("end") << NavigationSection::downloads << int(Qt::Key_End)
                             << NavigationSection::settings;
        QTest::newRow("home") << NavigationSection::videos << int(Qt::Key_Home)
                              << NavigationSection::downloads;
    }

    void keyboardMovesBetweenSectionsOnly()
    {
        QFETCH(NavigationSection, from);
        QFETCH(int, key);
        QFETCH(NavigationSection, to);
        ContentView &view = makeView();
        clickRow(from);
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key(key));
        QCOMPARE(view.selectedSection(), to);
        QCOMPARE(screenName(view), rawValue(to));
    }

    // Losing the selection shows "Select a section" without a title; the gear still works.
    void noSelection()
    {
        ContentView &view = makeView();
        clickRow(NavigationSection::history);
        clickRow(NavigationSection::history, Qt::ControlModifier);
        QCOMPARE(view.selectedSection(), std::nullopt);
        auto *placeholder = qobject_cast<QLabel *>(view.currentScreen());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->text(), QStringLiteral("Select a section"));
        QCOMPARE(placeholder->font().pixelSize(), Design::pixelSize(Design::TextStyle::title2));
        QCOMPARE(titleText(view), QString());

        QToolButton *gear = view.settingsToolbarItem();
        QCOMPARE(gear->accessibleName(), QStringLiteral("Settings"));
        QCOMPARE(gear->toolTip(), QStringLiteral("Open Settings"));
        QTest::mouseClick(gear, Qt::LeftButton);
        QCOMPARE(view.selectedSection(), NavigationSection::settings);
        QCOMPARE(view.sidebar()->selectedSection(), NavigationSection::settings);
        QCOMPARE(screenName(view), QStringLiteral("settings"));
        // Pressed again on Settings, nothing is rebuilt.
        QTest::mouseClick(gear, Qt::LeftButton);
        QCOMPARE(m_screens.built.value("settings"), 1);
    }

    // The trigger selects Downloads, the link field takes the focus once and clears the
    // trigger, so the next request works again, from another section or the same one.
    void newDownloadTrigger_data()
    {
        QTest::addColumn<NavigationSection>("from");
        QTest::newRow("from history") << NavigationSection::history;
        QTest::newRow("from music") << NavigationSection::music;
        QTest::newRow("on downloads") << NavigationSection::downloads;
    }

    void newDownloadTrigger()
    {
        QFETCH(NavigationSection, from);
        ContentView &view = makeView();
        QSignalSpy changes(&view, &ContentView::newDownloadActionChanged);
        clickRow(from);
        view.settingsToolbarItem()->setFocus();

        view.setNewDownloadAction(true);
        QCOMPARE(view.selectedSection(), NavigationSection::downloads);
        auto *screen = qobject_cast<FocusingScreen *>(view.currentScreen());
        QVERIFY(screen);
        QCOMPARE(screen->consumed, 1);
        QTRY_VERIFY(screen->field->hasFocus());
        QCOMPARE(view.newDownloadAction(), false);
        QCOMPARE(changes.size(), 2);

        view.settingsToolbarItem()->setFocus();
        view.setNewDownloadAction(true);
        QCOMPARE(view.currentScreen(), screen);
        QCOMPARE(screen->consumed, 2);
        QTRY_VERIFY(screen->field->hasFocus());
        QCOMPARE(view.newDownloadAction(), false);
    }

    // A downloads screen that never consumes the trigger leaves it set; setting it again
    // changes nothing.
    void triggerWithoutAField()
    {
        m_fixture->onboarding->completeOnboarding();
        ContentView::Screens screens;
        ContentView view(*m_fixture->downloadViewModel, *m_fixture->onboarding, screens);
        view.setSelectedSection(NavigationSection::videos);
        QSignalSpy changes(&view, &ContentView::newDownloadActionChanged);
        view.setNewDownloadAction(true);
        view.setNewDownloadAction(true);
        QCOMPARE(view.selectedSection(), NavigationSection::downloads);
        QCOMPARE(view.newDownloadAction(), true);
        QCOMPARE(changes.size(), 1);
    }

    // A history screen's "Clear History" is a toolbar item beside the gear while that screen is
    // shown, enabled while the history lists any record (shown on this screen or not), and
    // clicking it clears the whole history file. Downloads and Settings have no such item, and
    // the item never changes the room the screens have.
    void clearHistoryInTheToolbar_data()
    {
        QTest::addColumn<NavigationSection>("section");
        QTest::addColumn<QString>("records"); // "completed", "failed", "none"
        QTest::addColumn<bool>("enabled");
        QTest::newRow("History") << NavigationSection::history << "completed" << true;
        QTest::newRow("Music, its list empty: the MP4 record counts")
            << NavigationSection::music << "completed" << true;
        QTest::newRow("Videos") << NavigationSection::videos << "completed" << true;
        QTest::newRow("History of failed downloads only: disabled")
            << NavigationSection::history << "failed" << false;
        QTest::newRow("Music, no history: disabled") << NavigationSection::music << "none" << false;
    }

    void clearHistoryInTheToolbar()
    {
        QFETCH(NavigationSection, section);
        QFETCH(QString, records);
        QFETCH(bool, enabled);
        if (records != QLatin1String("none"))
            saveRecord(QStringLiteral("first"), records == QLatin1String("completed"));
        DownloadHistoryStore &store = m_fixture->harness.store();
        const qint64 stored = store.count();

        ContentView &view = makeView(historyScreens());
        const auto *host = view.findChild<QWidget *>(QStringLiteral("screenHost"));
        const QRect room = host->geometry();
        QVERIFY(view.screenToolbarItems().isEmpty());
        QCOMPARE(visibleToolbarButtons(), QList<QToolButton *>({ view.settingsToolbarItem() }));

        clickRow(section);
        auto *screen = qobject_cast<HistoryView *>(view.currentScreen());
        QVERIFY(screen);
        QCOMPARE(view.screenToolbarItems().size(), 1);
        QToolButton *button = view.screenToolbarItems().first();
        QCOMPARE(button->defaultAction(), screen->clearHistoryAction());
        QCOMPARE(visibleToolbarButtons().size(), 2);
        QVERIFY(button->isVisible());
        // Laid out at the next turn of the event loop.
        QTRY_VERIFY(button->geometry().right() < view.settingsToolbarItem()->geometry().left());
        QCOMPARE(
            button->geometry().center().y(), view.settingsToolbarItem()->geometry().center().y());
        QCOMPARE(host->geometry(), room);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Clear History"));
        QCOMPARE(accessible->text(QAccessible::Description),
            QStringLiteral("Removes all items from download history"));
        QCOMPARE(button->isEnabled(), enabled);

        if (!enabled) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(store.count(), stored);
            // A completed download listed by the next load enables it.
            saveRecord(QStringLiteral("second"));
            m_history->loadHistory();
            QVERIFY(button->isEnabled());
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(store.count(), 0);
        QVERIFY(m_history->historyItems().isEmpty());
        QCOMPARE(screen->state(), HistoryView::State::empty);
        QVERIFY(!button->isEnabled());
        QCOMPARE(view.selectedSection(), section);
        QCOMPARE(view.currentScreen(), screen);

        // Another history screen brings its own item in place of this one.
        const NavigationSection next = section == NavigationSection::history
            ? NavigationSection::videos
            : NavigationSection::history;
        clickRow(next);
        auto *nextScreen = qobject_cast<HistoryView *>(view.currentScreen());
        QVERIFY(nextScreen);
        QCOMPARE(view.screenToolbarItems().size(), 1);
        QCOMPARE(
            view.screenToolbarItems().first()->defaultAction(), nextScreen->clearHistoryAction());
        QCOMPARE(visibleToolbarButtons().size(), 2);

        for (NavigationSection other :
            { NavigationSection::downloads, NavigationSection::settings }) {
            clickRow(other);
            QVERIFY(view.screenToolbarItems().isEmpty());
            QCOMPARE(visibleToolbarButtons(), QList<QToolButton *>({ view.settingsToolbarItem() }));
            QCOMPARE(host->geometry(), room);
        }
        // The buttons of the screens that went are gone too.
        QTRY_COMPARE(view.findChild<QWidget *>(QStringLiteral("detailToolbar"))
                         ->findChildren<QToolButton *>()
                         .size(),
            1);
    }

    // The page's title is read as a heading named by the title: screen readers list it among
    // the headings and jump to it.
    void pageTitleIsAHeading_data()
    {
        QTest::addColumn<NavigationSection>("section");
        QTest::addColumn<QString>("title");
        QTest::newRow("Downloads") << NavigationSection::downloads << "Downloads";
        QTest::newRow("History") << NavigationSection::history << "History";
        QTest::newRow("Music") << NavigationSection::music << "Music";
        QTest::newRow("Videos") << NavigationSection::videos << "Videos";
        QTest::newRow("Settings") << NavigationSection::settings << "Settings";
    }

    void pageTitleIsAHeading()
    {
        QFETCH(NavigationSection, section);
        QFETCH(QString, title);
        ContentView &view = makeView(historyScreens());
        if (section != NavigationSection::downloads)
            clickRow(section);
        QCOMPARE(view.selectedSection(), std::optional(section));
        auto *label = view.findChild<StyledLabel *>(QStringLiteral("navigationTitle"));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Heading);
        QCOMPARE(face->text(QAccessible::Name), title);
        QVERIFY(!face->state().invisible);
    }

    // The toolbar is read, and reached by Tab, in its order on screen: the screen's Clear
    // History, then the settings button.
    void toolbarReadsInItsOrderOnScreen()
    {
        saveRecord(QStringLiteral("first"));
        ContentView &view = makeView(historyScreens());
        clickRow(NavigationSection::history);
        QCOMPARE(view.screenToolbarItems().size(), 1);
        QToolButton *clear = view.screenToolbarItems().first();
        QToolButton *settings = view.settingsToolbarItem();
        QTRY_VERIFY(clear->geometry().right() < settings->geometry().left());

        auto *toolbar = view.findChild<QWidget *>(QStringLiteral("detailToolbar"));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(toolbar);
        QStringList read;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface *child = face->child(i);
            if (child->role() == QAccessible::Button && !child->state().invisible)
                read << child->text(QAccessible::Name);
        }
        QCOMPARE(read, QStringList({ "Clear History", "Settings" }));

        // The next Tab stop after Clear History is the settings button, and the one before the
        // settings button is Clear History.
        const auto tabStop = [](QWidget *from, bool forward) {
            QWidget *widget = from;
            do {
                widget = forward ? widget->nextInFocusChain() : widget->previousInFocusChain();
            } while (widget != from
                && (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible()
                    || !widget->isEnabled()));
            return widget;
        };
        QCOMPARE(tabStop(clear, true), settings);
        QCOMPARE(tabStop(settings, false), clear);
    }

    // Actions a screen adds or removes while it is shown come and go in the toolbar, in the
    // screen's order.
    void screenActionsFollowTheScreen()
    {
        QPointer<QWidget> screen;
        ContentView::Screens screens = m_screens.make();
        screens.videos = [&screen](QWidget *parent) -> QWidget * {
            screen = new QWidget(parent);
            screen->addAction(new QAction(QStringLiteral("First"), screen));
            return screen;
        };
        ContentView &view = makeView(std::move(screens));
        clickRow(NavigationSection::videos);
        const auto texts = [&view] {
            QStringList result;
            for (QToolButton *button : view.screenToolbarItems())
                result << (button->defaultAction() ? button->defaultAction()->text() : "?");
            return result;
        };
        QCOMPARE(texts(), QStringList({ "First" }));
        QAction *first = screen->actions().first();
        auto *second = new QAction(QStringLiteral("Second"), screen);
        screen->insertAction(first, second);
        auto *third = new QAction(QStringLiteral("Third"), screen);
        screen->addAction(third);
        QCOMPARE(texts(), QStringList({ "Second", "First", "Third" }));
        QList<QToolButton *> buttons = view.screenToolbarItems();
        QTRY_VERIFY(buttons.at(0)->geometry().right() < buttons.at(1)->geometry().left());
        QTRY_VERIFY(buttons.at(1)->geometry().right() < buttons.at(2)->geometry().left());

        screen->removeAction(first);
        delete third;
        QCOMPARE(texts(), QStringList({ "Second" }));
        QTRY_COMPARE(visibleToolbarButtons().size(), 2);
    }

    // The real settings screen under its title "Settings", in the toolbar and in the window's
    // title; leaving it gives the next section's title back.
    void settingsTitle()
    {
        ContentView::Screens screens = m_screens.make();
        screens.settings = [this](QWidget *parent) -> QWidget * {
            return new SettingsView(*m_fixture->settingsViewModel, nullptr, parent);
        };
        m_fixture->onboarding->completeOnboarding();
        AppWindow window;
        auto *view = new ContentView(
            *m_fixture->downloadViewModel, *m_fixture->onboarding, std::move(screens));
        window.setContent(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(view->settingsToolbarItem(), Qt::LeftButton);
        QCOMPARE(view->selectedSection(), NavigationSection::settings);
        QVERIFY(qobject_cast<SettingsView *>(view->currentScreen()));
        QCOMPARE(titleText(*view), QStringLiteral("Settings"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));

        view->setSelectedSection(NavigationSection::music);
        QCOMPARE(titleText(*view), QStringLiteral("Music"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Music"));
    }

    // Draws the window's root with Downloads (empty, and with a waiting job) and with Settings
    // chosen, light, dark and Breeze Dark, at 1x and 2x into build/tests/renders/contentview for
    // a person to look at.
    void renders_data()
    {
        QTest::addColumn<NavigationSection>("section");
        QTest::addColumn<bool>("withJob");
        QTest::addColumn<QString>("paletteName");
        QTest::addColumn<QPalette>("palette");
        const std::tuple<NavigationSection, bool, const char *> screens[]
            = { { NavigationSection::downloads, false, "downloads" },
                  { NavigationSection::downloads, true, "downloads-job" },
                  { NavigationSection::settings, false, "settings" } };
        const std::pair<const char *, QPalette> palettes[]
            = { { "light", ScreenRenders::lightPalette() },
                  { "dark", ScreenRenders::darkPalette() },
                  { "breeze-dark", ScreenRenders::breezeDarkPalette() } };
        for (const auto &[section, withJob, screen] : screens) {
            for (const auto &[name, palette] : palettes)
                QTest::addRow("%s %s", screen, name)
                    << section << withJob << QString::fromLatin1(name) << palette;
        }
    }

    void renders()
    {
        QFETCH(NavigationSection, section);
        QFETCH(bool, withJob);
        QFETCH(QString, paletteName);
        QFETCH(QPalette, palette);
        const QFont saved = QApplication::font();
        Design::useApplicationFont();
        if (withJob)
            QVERIFY(m_fixture->publishQueuedJob(QStringLiteral("An evening walk by the river"),
                QStringLiteral("https://example.com/v/evening-walk")));
        ContentView::Screens screens = historyScreens();
        // As the application builds it: with its job list.
        screens.downloads = [this](QWidget *parent) -> QWidget * {
            return MainView::create(*m_fixture->downloadViewModel, m_fixture->thumbnails, parent);
        };
        screens.settings = [this](QWidget *parent) -> QWidget * {
            return new SettingsView(*m_fixture->settingsViewModel, nullptr, parent);
        };
        ContentView &view = makeView(std::move(screens));
        view.setPalette(palette);
        view.setSelectedSection(section);
        QTest::qWait(20);
        const QString screen = rawValue(section) + (withJob ? QStringLiteral("-job") : QString());
        const QImage image = ScreenRenders::save(
            &view, QStringLiteral("contentview"), screen + QLatin1Char('-') + paletteName);
        QApplication::setFont(saved);
        QVERIFY(!image.isNull());
        // The detail area's ground is the palette's.
        QCOMPARE(image.pixelColor(image.width() - 3, image.height() - 3).lightness() < 128,
            Design::isDark(palette));
    }

    void sizes()
    {
        ContentView &view = makeView();
        QCOMPARE(view.minimumSize(), QSize(800, 600));
        QCOMPARE(view.sidebar()->width(), SidebarView::idealWidth);
        view.splitter()->setSizes({ 400, 600 });
        QCOMPARE(view.sidebar()->width(), SidebarView::maximumWidth);
        view.splitter()->setSizes({ 50, 950 });
        QCOMPARE(view.sidebar()->width(), SidebarView::minimumWidth);
    }

    void footerVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the build's") << "2.3.4"
                                     << "v2.3.4";
        QTest::newRow("none") << ""
                              << "v1.0.0";
    }

    void footerVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        const QString saved = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(version);
        ContentView &view = makeView();
        QCoreApplication::setApplicationVersion(saved);
        QCOMPARE(view.sidebar()->versionLabel()->text(), shown);
        auto *product = view.findChild<QLabel *>(QStringLiteral("sidebarProductName"));
        QCOMPARE(product->text(), QStringLiteral("ZELP"));
        QCOMPARE(product->font().pixelSize(), 10);
        QCOMPARE(product->font().weight(), QFont::Medium);
        QCOMPARE(view.sidebar()->versionLabel()->font().pixelSize(), 10);
    }
};

QTEST_MAIN(ContentViewTest)
#include "tst_contentview.moc"
