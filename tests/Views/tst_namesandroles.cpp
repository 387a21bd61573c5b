// What a screen reader meets, read through the accessibility interfaces of the real views: the
// dialogs' names, choices announced as radio buttons, the sidebar's headings and its focus, the
// settings' section headings before their rows, and the settings' menus named by their labels.

#include "WindowFixture.h"

#include "Models/CookieBrowser.h"
#include "Models/DownloadJob.h"
#include "Models/SubtitleFormat.h"
#include "ViewModels/DownloadFilter.h"
#include "ViewModels/DownloadListModel.h"
#include "ViewModels/SidebarListModel.h"
#include "Views/DownloadListView.h"
#include "Views/FormatPickerView.h"
#include "Views/MainView.h"
#include "Views/OnboardingPermissionView.h"
#include "Views/SettingsForm.h"
#include "Views/SettingsView.h"
#include "Views/SidebarView.h"
#include "Views/UpdateRequiredView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

// Drives the real dialogs, downloads screen, sidebar and settings widgets, and reads them back
// only through Qt accessibility interfaces, comparing roles, names, values and states with the
// expected rows. Q_DECLARE_METATYPE lets QAccessible::Role be a QTest data column, as the sidebar
// rows need. initTestCase turns view animation off once. Each slot gets a fresh WindowFixture from
// init and loses it in cleanup. Keyboard and mouse events sent through QTest then check that
// focus, checked state and the view models all move together.
Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

// Every interface the tests read comes through this lookup, so an item found as a child and the
// list it hangs under are the same objects that later pointer comparisons check.
QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

// Test slots run in declaration order, each between init and cleanup, so jobs published or
// settings changed in one never reach the next.
class NamesAndRolesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;

    // The downloads screen with one job, so that the filter bar shows, in an active window.
    std::unique_ptr<MainView> downloadsScreen()
    {
        // The job is published and the event loop run before MainView is created, so the screen
        // starts with a non-empty list and shows its filter bar; the returned flag is not needed
        // here.
        [[maybe_unused]] const bool published = m_fixture->publishQueuedJob(
            QStringLiteral("Clip"), QStringLiteral("https://example.com/v/clip"));
        QCoreApplication::processEvents();
        std::unique_ptr<MainView> screen(
            MainView::create(*m_fixture->downloadViewModel, m_fixture->thumbnails));
        screen->resize(800, 600);
        screen->show();
        screen->activateWindow();
        // Focus and key events below need an active window; a failure to activate is only warned
        // about, and the screen is returned either way.
        if (!QTest::qWaitForWindowActive(screen.get()))
            qWarning("the screen did not become active");
        return screen;
    }

private slots:
    // Set once for the whole run, before any view is built, so the tests can inspect views without
    // waiting on animations.
    void initTestCase() { ViewAnimation::setEnabled(false); }

    // A new fixture per test gives every slot an empty job list and fresh view models.
    void init() { m_fixture = std::make_unique<WindowFixture>(); }

    // Resetting here destroys the fixture and its models before the next init builds new ones.
    void cleanup() { m_fixture.reset(); }

    void dialogsAreNamedByTheirTitles_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<QString>("name");
        // The first column picks the dialog and the second is its expected accessible name.
        QTest::newRow("first-run sheet") << true << "Where should we save your videos?";
        QTest::newRow("update required") << false << "Update Required";
    }

    void dialogsAreNamedByTheirTitles()
    {
        QFETCH(bool, firstRun);
        QFETCH(QString, name);
        // Both dialogs are held as QDialog so the same checks apply to either; the update dialog
        // gets a callback that ignores the URL it is given.
        std::unique_ptr<QDialog> dialog;
        if (firstRun)
            dialog
                = std::make_unique<OnboardingPermissionView>(QStringLiteral("/home/a/Downloads"));
        else
            dialog = std::make_unique<UpdateRequiredView>(
                QUrl(QStringLiteral("https://example.com/update")), [](const QUrl &) {});
        dialog->show();
        // Waiting for exposure, not activation, suffices because only role and name are read.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QAccessibleInterface *face = accessible(dialog.get());
        QCOMPARE(face->role(), QAccessible::Dialog);
        QCOMPARE(face->text(QAccessible::Name), name);
    }

    // The format segments and the filters are one choice of several: radio buttons, the chosen
    // one checked. The keyboard chooses as before: an arrow key from the chosen button of the
    // group moves to the next one and chooses it.
    void choicesAreRadioButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first"); // the group's first button, chosen at the start
        QTest::addColumn<int>("steps"); // arrow presses from there to this one
        // The steps also fix the button order: MP3 is one Right press after MP4, and Completed is
        // three after All, passing through Downloading and Queued.
        QTest::newRow("MP4") << "MP4"
                             << "MP4" << 0;
        QTest::newRow("MP3") << "MP3"
                             << "MP4" << 1;
        QTest::newRow("All") << "All"
                             << "All" << 0;
        QTest::newRow("Downloading") << "Downloading"
                                     << "All" << 1;
        QTest::newRow("Queued") << "Queued"
                                << "All" << 2;
        QTest::newRow("Completed") << "Completed"
                                   << "All" << 3;
    }

    void choicesAreRadioButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(int, steps);
        const std::unique_ptr<MainView> screen = downloadsScreen();
        auto *formats = screen->findChild<FormatPickerView *>();
        // Format labels map to the picker's segments by enum; any other text is looked up by
        // object name, so "Queued" finds the child named "filter-Queued".
        const auto button = [&](const QString &text) -> QAbstractButton * {
            if (text == QLatin1String("MP4"))
                return formats->segment(DownloadFormat::mp4);
            if (text == QLatin1String("MP3"))
                return formats->segment(DownloadFormat::mp3);
            return screen->findChild<QAbstractButton *>(QStringLiteral("filter-") + text);
        };
        QAbstractButton *target = button(name);
        QAbstractButton *start = button(first);
        QVERIFY(target && start);

        QAccessibleInterface *face = accessible(target);
        QCOMPARE(face->role(), QAccessible::RadioButton);
        QCOMPARE(face->text(QAccessible::Name), name);
        QVERIFY(face->state().checkable);
        // Only the group's first button starts checked, so checked equals steps == 0: MP4 at 0
        // steps is checked, while MP3 at 1 step is not.
        QCOMPARE(bool(face->state().checked), steps == 0);

        // Each Right press goes to whatever widget holds focus now, so the keys walk from button
        // to button rather than hitting the start each time.
        start->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < steps; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(target->hasFocus());
        QVERIFY(face->state().checked);
        // Moving on must also uncheck the start, unless the start is itself the target.
        QVERIFY(steps == 0 || !accessible(start)->state().checked);
        // When the start is the MP4 segment this row is a format; the view model's raw value is
        // uppercased before it is compared with the button name. Filters compare the list's raw
        // value as it is.
        if (formats->segment(DownloadFormat::mp4) == start) {
            QCOMPARE(rawValue(m_fixture->downloadViewModel->selectedFormat()).toUpper(), name);
        } else {
            auto *list = screen->findChild<DownloadListView *>();
            QCOMPARE(rawValue(list->selectedFilter()), name);
        }
    }

    // Tab enters a group of choices at the chosen one and then leaves it, however the choice was
    // made: before the screen was built, or by a click after the keyboard had been on another.
    void tabReachesOnlyTheChosenChoice_data()
    {
        QTest::addColumn<QString>("keyboardOn"); // a choice the keyboard chose first, if any
        QTest::addColumn<QString>("chosen");
        // An empty keyboardOn means the choice is made in the view model before the screen exists.
        QTest::newRow("MP3 chosen before the screen") << QString() << "MP3";
        QTest::newRow("MP3 clicked after the keyboard chose MP4") << "MP4"
                                                                  << "MP3";
        QTest::newRow("Queued clicked after the keyboard chose All") << "All"
                                                                     << "Queued";
    }

    void tabReachesOnlyTheChosenChoice()
    {
        QFETCH(QString, keyboardOn);
        QFETCH(QString, chosen);
        // This runs before downloadsScreen so the screen is built with MP3 already chosen.
        if (keyboardOn.isEmpty())
            m_fixture->downloadViewModel->setSelectedFormat(DownloadFormat::mp3);
        const std::unique_ptr<MainView> screen = downloadsScreen();
        auto *formats = screen->findChild<FormatPickerView *>();
        // The group holds the format segments in allCases order, and is replaced by the filter
        // buttons found by object name only in the Queued row.
        QList<QAbstractButton *> group;
        for (DownloadFormat format : allCases<DownloadFormat>())
            group.append(formats->segment(format));
        if (chosen == QLatin1String("Queued")) {
            group.clear();
            for (DownloadFilter filter : allCases<DownloadFilter>())
                group.append(screen->findChild<QAbstractButton *>(
                    QStringLiteral("filter-") + rawValue(filter)));
        }
        // Returns the first button whose text matches, skipping null entries from failed lookups;
        // the cast gives both returns one type.
        const auto named = [&](const QString &text) {
            for (QAbstractButton *button : std::as_const(group))
                if (button && button->text() == text)
                    return button;
            return static_cast<QAbstractButton *>(nullptr);
        };
        QAbstractButton *target = named(chosen);
        QVERIFY(target);
        if (!keyboardOn.isEmpty()) {
            QAbstractButton *first = named(keyboardOn);
            QVERIFY(first);
            first->setFocus(Qt::TabFocusReason);
            // Space chooses the first button by keyboard; the mouse click then moves the choice to
            // the target.
            QTest::keyClick(first, Qt::Key_Space);
            QVERIFY(first->isChecked() && first->hasFocus());
            QTest::mouseClick(target, Qt::LeftButton);
        }
        QVERIFY(target->isChecked());

        // Once around the screen from the link field.
        QWidget *editor = screen->findChild<QPlainTextEdit *>();
        QVERIFY(editor);
        editor->setFocus(Qt::TabFocusReason);
        QList<QAbstractButton *> reached;
        // At most 30 Tab presses; the loop ends when focus returns to the editor, and a longer
        // cycle fails the comparison after it. Each group button is recorded once, at its first
        // visit.
        for (int press = 0; press < 30; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
                group.contains(button) && !reached.contains(button))
                reached.append(button);
            if (QApplication::focusWidget() == editor)
                break;
        }
        QCOMPARE(QApplication::focusWidget(), editor);
        // Only the chosen button may be a stop: in the Queued row, All, checked and focused
        // earlier, must be passed over.
        QCOMPARE(reached, QList<QAbstractButton *> { target });
    }

    // The group titles are headings, not choices; the sections are items that can be chosen.
    void sidebarRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAccessible::Role>("role");
        // The rows in display order: three group titles and five sections.
        const QStringList rows = { "LIBRARY", "Downloads", "History", "COLLECTIONS", "Music",
            "Videos", "SYSTEM", "Settings" };
        for (int row = 0; row < rows.size(); ++row) {
            // A row whose text is already all capitals is a heading: "LIBRARY" equals its
            // uppercase form, "Downloads" does not and becomes a list item.
            const bool heading = rows.at(row) == rows.at(row).toUpper();
            QTest::addRow("%s", qPrintable(rows.at(row)))
                << row << rows.at(row) << (heading ? QAccessible::Heading : QAccessible::ListItem);
        }
    }

    void sidebarRows()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QAccessible::Role, role);
        // Built without being shown; the accessible tree is read from the list widget alone.
        SidebarView sidebar(QStringLiteral("1.0.0"));
        QAccessibleInterface *list = accessible(sidebar.list());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 8);
        QAccessibleInterface *item = list->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), role);
        QCOMPARE(item->text(QAccessible::Name), name);
        // The item must point back to this list and be found again at its own row.
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), row);
        const QStringList actions
            = item->actionInterface() ? item->actionInterface()->actionNames() : QStringList();
        // Headings offer no actions and can be neither selected nor focused; sections offer
        // exactly the press action.
        if (role == QAccessible::Heading) {
            QVERIFY2(actions.isEmpty(), qPrintable(actions.join(", ")));
            QVERIFY(!item->state().selectable && !item->state().focusable);
        } else {
            QCOMPARE(actions, QStringList { QAccessibleActionInterface::pressAction() });
            QVERIFY(item->state().selectable && item->state().focusable);
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // Pressing must select the section whose raw value is the lowercased name, "Downloads"
            // giving "downloads".
            QCOMPARE(rawValue(*sidebar.selectedSection()), name.toLower());
            QVERIFY(item->state().selected);
        }
    }

    // The chosen section is focused only while the list has the keyboard focus.
    void sidebarFocus()
    {
        QWidget window;
        // A line edit beside the sidebar lets focus sit outside the list while the window stays
        // active.
        auto *layout = new QHBoxLayout(&window);
        auto *sidebar = new SidebarView(QStringLiteral("1.0.0"), &window);
        auto *elsewhere = new QLineEdit(&window);
        layout->addWidget(sidebar);
        layout->addWidget(elsewhere);
        // Downloads is chosen before showing, so it is selected from the start.
        sidebar->setSelectedSection(NavigationSection::downloads);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAccessibleInterface *list = accessible(sidebar->list());
        // The row comes from the model's indexOf, not a fixed number, so headings above it do not
        // matter.
        QAccessibleInterface *downloads
            = list->child(sidebar->model().indexOf(NavigationSection::downloads).row());

        elsewhere->setFocus();
        QVERIFY(elsewhere->hasFocus());
        // Away from the list, Downloads stays selected but is not focused, and the list reports no
        // focused child.
        QVERIFY(downloads->state().selected);
        QVERIFY(!downloads->state().focused);
        QCOMPARE(list->focusChild(), nullptr);

        sidebar->list()->setFocus();
        QVERIFY(downloads->state().focused);
        QCOMPARE(list->focusChild(), downloads);
        // Down moves the current item to History, the section after Downloads, and the focused
        // state must follow it off Downloads.
        QTest::keyClick(sidebar->list(), Qt::Key_Down);
        QVERIFY(!downloads->state().focused);
        QVERIFY(list->child(sidebar->model().indexOf(NavigationSection::history).row())
                    ->state()
                    .focused);
    }

    // Each section's heading is read first, as a heading, then the rows under it.
    void settingsHeadingsComeFirst_data()
    {
        QTest::addColumn<QString>("heading");
        // Each row pairs a section's heading with the name of the first row placed under it.
        QTest::addColumn<QString>("firstRow");
        QTest::newRow("Downloads") << "Downloads"
                                   << "Save to:";
        QTest::newRow("Download Engine") << "Download Engine"
                                         << "Update Engine";
        QTest::newRow("Advanced") << "Advanced"
                                  << "Use browser cookies";
        QTest::newRow("Subtitles") << "Subtitles"
                                   << "Download subtitles with video";
        QTest::newRow("About") << "About"
                               << "Zelp Version:";
    }

    void settingsHeadingsComeFirst()
    {
        QFETCH(QString, heading);
        QFETCH(QString, firstRow);
        SettingsView view(*m_fixture->settingsViewModel, nullptr);
        view.resize(700, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Every name in reading order, as a screen reader walks the screen.
        QList<std::pair<QString, QAccessible::Role>> read;
        // The walk is depth-first in child order, skipping invisible interfaces and everything
        // under them; std::function lets the lambda call itself.
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *face) {
            if (!face || face->state().invisible)
                return;
            read.append({ face->text(QAccessible::Name), face->role() });
            for (int i = 0; i < face->childCount(); ++i)
                walk(face->child(i));
        };
        walk(accessible(&view));
        // Gives the first position where a name was read, or -1 when it never was.
        const auto position = [&](const QString &name) {
            for (qsizetype i = 0; i < read.size(); ++i) {
                if (read.at(i).first == name)
                    return i;
            }
            return qsizetype(-1);
        };
        const qsizetype headingAt = position(heading);
        QVERIFY(headingAt >= 0);
        QCOMPARE(read.at(headingAt).second, QAccessible::Heading);
        // A first row missing from the walk gives -1, which is below any valid heading position
        // and fails.
        QVERIFY(position(firstRow) > headingAt);

        FormSection *section = nullptr;
        // The last FormSection whose header matches is kept, and its own first accessible child
        // must be that heading.
        for (FormSection *candidate : view.findChildren<FormSection *>()) {
            if (candidate->header() == heading)
                section = candidate;
        }
        QVERIFY(section);
        QCOMPARE(accessible(section)->child(0)->text(QAccessible::Name), heading);
    }

    // Tab stops on nothing a screen reader cannot name: every focusable element has a name.
    void settingsFocusStopsAreNamed()
    {
        SettingsViewModel &model = *m_fixture->settingsViewModel;
        // Both options are switched on before the view is built, so rows that depend on them are
        // present when the tree is walked.
        model.setCookiesEnabled(true);
        model.setSubtitlesEnabled(true);
        SettingsView view(model, nullptr);
        view.resize(700, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QStringList nameless;
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *face) {
            if (!face || face->state().invisible)
                return;
            // A failure lists each nameless stop by its role in hex and its class name, or only
            // the role when it has no object.
            if (face->state().focusable && face->text(QAccessible::Name).isEmpty())
                nameless.append(QString::number(face->role(), 16) + QLatin1Char(' ')
                    + (face->object() ? face->object()->metaObject()->className() : ""));
            for (int i = 0; i < face->childCount(); ++i)
                walk(face->child(i));
        };
        walk(accessible(&view));
        // The joined list becomes the failure message, so one run names every offender.
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral(", "))));
    }

    // The pop-up menus are named by the title beside them; the chosen item is their value.
    void settingsMenusAreNamedByTheirLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        // The value is the display name of the option chosen in the test; the label is the title
        // shown beside the menu.
        QTest::newRow("browser") << "Browser" << displayName(CookieBrowser::firefox);
        QTest::newRow("subtitle format") << "Format" << displayName(SubtitleFormat::vtt);
    }

    void settingsMenusAreNamedByTheirLabels()
    {
        QFETCH(QString, label);
        QFETCH(QString, value);
        SettingsViewModel &model = *m_fixture->settingsViewModel;
        // The options are set before the view is built, so each menu shows its expected choice on
        // creation.
        model.setCookiesEnabled(true);
        model.setCookieBrowser(CookieBrowser::firefox);
        model.setSubtitlesEnabled(true);
        model.setSubtitleFormat(SubtitleFormat::vtt);
        SettingsView view(model, nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QComboBox *menu = nullptr;
        // The menu is found by its current text; if several match, the last one wins.
        for (QComboBox *candidate : view.findChildren<QComboBox *>()) {
            if (candidate->currentText() == value)
                menu = candidate;
        }
        QVERIFY(menu);
        QAccessibleInterface *face = accessible(menu);
        QCOMPARE(face->role(), QAccessible::ComboBox);
        QCOMPARE(face->text(QAccessible::Name), label);
        // The name must come from the neighbouring label and the value from the current item.
        QCOMPARE(face->text(QAccessible::Value), value);
    }
};

// QTEST_MAIN creates the application and runs each private slot, with every _data function feeding
// rows to the test of the same name.
QTEST_MAIN(NamesAndRolesTest)
#include "tst_namesandroles.moc"
