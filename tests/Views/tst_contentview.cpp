// The window's root over real view models (a download manager running the fake yt-dlp), with
// stand-in screens that count how often they are built.

#include "TaskRunner.h"
#include "WindowFixture.h"

#include "ViewModels/SidebarListModel.h"
#include "Views/ContentView.h"
#include "Views/SidebarDelegate.h"
#include "Views/SidebarView.h"
#include "Views/StyledLabel.h"

#include <QAbstractItemModelTester>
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
        screens.settings = labelled(QStringLiteral("settings"));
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
    std::unique_ptr<ContentView> m_view;

    ContentView &makeView()
    {
        // The first-run question has been answered, so no dialog comes up.
        m_fixture->onboarding->completeOnboarding();
        m_view = std::make_unique<ContentView>(
            *m_fixture->downloadViewModel, *m_fixture->onboarding, m_screens.make());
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
        QTest::newRow("settings: no title") << NavigationSection::settings << "settings"
                                            << "";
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
