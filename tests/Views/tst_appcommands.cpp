// The menu commands and their shortcuts acting on the window (the root view with stand-in
// screens), and quitting through Ctrl+Q and through closing the window.

#include "WindowFixture.h"

#include "AppDelegate.h"
#include "Views/AppCommands.h"
#include "Views/AppWindow.h"
#include "Views/ContentView.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(NavigationSection)

namespace {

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
    }
    bool focusRequested() const { return m_requested; }
    void setFocusRequested(bool requested)
    {
        if (requested == m_requested)
            return;
        m_requested = requested;
        emit focusRequestedChanged(requested);
        if (requested) {
            field->setFocus(Qt::ShortcutFocusReason);
            setFocusRequested(false);
        }
    }
    QLineEdit *field;

signals:
    void focusRequestedChanged(bool requested);

private:
    bool m_requested = false;
};

// Runs the event loop until the application quits; false when it did not within the time.
bool quitsWithin(int milliseconds, const std::function<void()> &action)
{
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(milliseconds);
    QTimer::singleShot(0, action);
    const int status = QCoreApplication::exec();
    return !timedOut && status == 0;
}

} // namespace

class AppCommandsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<AppWindow> m_window;
    ContentView *m_content = nullptr;
    AppCommands *m_commands = nullptr;
    QList<QUrl> m_opened;

    void build(const QUrl &repository = QUrl("https://example.org/zelp"))
    {
        m_fixture->onboarding->completeOnboarding();
        ContentView::Screens screens;
        screens.downloads = [](QWidget *parent) { return new FocusingScreen(parent); };
        m_window = std::make_unique<AppWindow>();
        m_content = new ContentView(*m_fixture->downloadViewModel, *m_fixture->onboarding, screens);
        m_window->setContent(m_content);
        m_commands = new AppCommands(
            m_window->menuBar(), repository, [this](const QUrl &url) { m_opened.append(url); },
            m_window.get());
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    QStringList menuItems(const QString &menuName) const
    {
        QStringList items;
        const auto *menu = m_window->menuBar()->findChild<QMenu *>(menuName);
        for (const QAction *action : menu->actions()) {
            items << (action->isSeparator() ? QStringLiteral("---")
                                            : action->text()
                        + (action->shortcut().isEmpty()
                                ? QString()
                                : " (" + action->shortcut().toString(QKeySequence::PortableText)
                                    + ")"));
            // None is ever disabled or checkable.
            if (!action->isEnabled() || action->isCheckable())
                items << "(disabled or checkable: " + action->text() + ")";
        }
        return items;
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<WindowFixture>();
        m_opened.clear();
    }
    void cleanup()
    {
        m_window.reset();
        m_fixture.reset();
    }

    void menus()
    {
        build();
        QStringList titles;
        for (QAction *menu : m_window->menuBar()->actions())
            titles << menu->text();
        QCOMPARE(titles, QStringList({ "&File", "&View", "&Help" }));
        QCOMPARE(menuItems("fileMenu"),
            QStringList({ "New Download (Ctrl+N)", "---", "Quit (Ctrl+Q)" }));
        QCOMPARE(menuItems("viewMenu"),
            QStringList(
                { "Show Downloads (Ctrl+1)", "Show History (Ctrl+2)", "Show Settings (Ctrl+,)" }));
        QCOMPARE(menuItems("helpMenu"), QStringList({ "Zelp Help", "---", "GitHub Repository" }));
    }

    // Each shortcut, typed into the window, and each menu item, chosen, from every section.
    void sectionCommands_data()
    {
        QTest::addColumn<NavigationSection>("from");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("action");
        QTest::addColumn<NavigationSection>("to");
        for (NavigationSection from : allCases<NavigationSection>()) {
            const QByteArray name = rawValue(from).toLatin1();
            QTest::newRow(name + ": Ctrl+1")
                << from << QKeySequence(Qt::CTRL | Qt::Key_1) << "showDownloadsAction"
                << NavigationSection::downloads;
            QTest::newRow(name + ": Ctrl+2") << from << QKeySequence(Qt::CTRL | Qt::Key_2)
                                             << "showHistoryAction" << NavigationSection::history;
            QTest::newRow(name + ": Ctrl+,") << from << QKeySequence(Qt::CTRL | Qt::Key_Comma)
                                             << "showSettingsAction" << NavigationSection::settings;
        }
    }

    void sectionCommands()
    {
        QFETCH(NavigationSection, from);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, action);
        QFETCH(NavigationSection, to);
        build();
        m_content->setSelectedSection(from);
        QTest::keySequence(m_window.get(), keys);
        QCOMPARE(m_content->selectedSection(), to);

        m_content->setSelectedSection(from);
        m_window->findChild<QAction *>(action)->trigger();
        QCOMPARE(m_content->selectedSection(), to);
    }

    void newDownload_data()
    {
        QTest::addColumn<NavigationSection>("from");
        QTest::newRow("music") << NavigationSection::music;
        QTest::newRow("downloads") << NavigationSection::downloads;
        QTest::newRow("settings") << NavigationSection::settings;
    }

    // Ctrl+N selects Downloads and puts the focus into the link field; pressed again, again.
    void newDownload()
    {
        QFETCH(NavigationSection, from);
        build();
        m_content->setSelectedSection(from);
        for (int press = 0; press < 2; ++press) {
            m_content->settingsToolbarItem()->setFocus();
            QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_N));
            QCOMPARE(m_content->selectedSection(), NavigationSection::downloads);
            auto *screen = qobject_cast<FocusingScreen *>(m_content->currentScreen());
            QVERIFY(screen);
            QTRY_VERIFY(screen->field->hasFocus());
            QCOMPARE(m_content->newDownloadAction(), false);
        }
    }

    // Without an active window of the application, or while its window is blocked, the
    // commands find nothing to act on.
    void nothingToActOn_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("no active window") << false;
        QTest::newRow("window blocked") << true;
    }

    void nothingToActOn()
    {
        QFETCH(bool, blocked);
        build();
        m_content->setSelectedSection(NavigationSection::music);
        QWidget other;
        if (blocked) {
            m_content->setEnabled(false);
        } else {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QVERIFY(!AppCommands::focusedContent());
        for (const char *name : { "newDownloadAction", "showDownloadsAction", "showHistoryAction",
                 "showSettingsAction" })
            m_window->findChild<QAction *>(name)->trigger();
        QCOMPARE(m_content->selectedSection(), NavigationSection::music);
        QCOMPARE(m_content->newDownloadAction(), false);
    }

    void help()
    {
        build();
        m_content->setSelectedSection(NavigationSection::videos);
        m_commands->helpAction()->trigger();
        QCOMPARE(m_content->selectedSection(), NavigationSection::videos);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void repository_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<int>("opened");
        QTest::newRow("configured") << QUrl("https://example.org/zelp") << 1;
        QTest::newRow("empty") << QUrl() << 0;
        QTest::newRow("not an address") << QUrl("not an address") << 0;
    }

    void repository()
    {
        QFETCH(QUrl, address);
        QFETCH(int, opened);
        build(address);
        m_commands->repositoryAction()->trigger();
        QCOMPARE(m_opened.size(), opened);
        if (opened)
            QCOMPARE(m_opened.first(), address);
    }

    void quitting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+Q") << "keys";
        QTest::newRow("File > Quit") << "menu";
        QTest::newRow("closing the window (window system)") << "close";
    }

    void quitting()
    {
        QFETCH(QString, how);
        build();
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QVERIFY(quitsWithin(5000, [&] {
            if (how == "keys")
                QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
            else if (how == "menu")
                m_commands->quitAction()->trigger();
            else
                m_window->windowHandle()->close();
        }));
        QCOMPARE(aboutToQuit.size(), 1);
    }
};

QTEST_MAIN(AppCommandsTest)
#include "tst_appcommands.moc"
