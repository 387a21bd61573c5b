// The first-run question as the window asks it: over real view models and a real settings file,
// with only the folder dialog replaced by scripted answers.

#include "ScreenRenders.h"
#include "WindowFixture.h"

#include "Services/SettingsKeys.h"
#include "Views/ContentView.h"
#include "Views/Design.h"
#include "Views/MainView.h"
#include "Views/OnboardingPermissionView.h"
#include "Views/WindowSheets.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QtTest>

namespace {

const QString unwritable = QStringLiteral("/proc/not-a-folder-anyone-can-write");

QString storedFolder(QSettings &settings)
{
    return settings.value(SettingsKeys::downloadLocation).toString();
}

} // namespace

class OnboardingPermissionViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;

    std::unique_ptr<ContentView> showWindow()
    {
        auto view = std::make_unique<ContentView>(
            *m_fixture->downloadViewModel, *m_fixture->onboarding, ContentView::Screens {});
        view->resize(900, 650);
        view->show();
        return view;
    }

    bool flag()
    {
        return m_fixture->settings().value(SettingsKeys::hasCompletedOnboarding).toBool();
    }

private slots:
    void init() { m_fixture = std::make_unique<WindowFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void sheetContent()
    {
        auto view = showWindow();
        QTRY_VERIFY(view->onboardingSheet() && view->onboardingSheet()->isVisible());
        OnboardingPermissionView *sheet = view->onboardingSheet();
        QCOMPARE(view->showOnboarding(), true);
        // A sheet of the window, not a modal dialog, so that the window can still be closed.
        QCOMPARE(sheet->windowModality(), Qt::NonModal);
        QCOMPARE(sheet->parentWidget(), view.get());
        QCOMPARE(WindowSheets::of(view.get()).top(), sheet);
        QVERIFY(!view->splitter()->isEnabled());
        QCOMPARE(sheet->size(), QSize(420, 440));
        QCOMPARE(sheet->findChild<QLabel *>("onboardingTitle")->text(),
            QStringLiteral("Where should we save your videos?"));
        QCOMPARE(sheet->findChild<QLabel *>("onboardingExplanation")->accessibleName(),
            QStringLiteral("Zelp needs access to a folder on your computer to save downloaded "
                           "videos. You can pick any folder you like, or use your Downloads "
                           "folder."));
        QCOMPARE(sheet->chooseFolderButton()->text(), QStringLiteral("Choose Folder"));
        QCOMPARE(sheet->useDefaultButton()->text(), QStringLiteral("Use Default (Downloads)"));
        // The folder row shows the download folder in effect.
        QCOMPARE(sheet->downloadFolderPath(), m_fixture->harness.downloads());
        QCOMPARE(sheet->findChild<QWidget *>("onboardingFolderPath")->accessibleName(),
            m_fixture->harness.downloads());
        // Return answers with the prominent button.
        QVERIFY(sheet->chooseFolderButton()->isDefault());
    }

    // 32 points above the icon and below the buttons (twice the large padding).
    void spacing()
    {
        OnboardingPermissionView sheet(m_fixture->harness.downloads());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.findChild<QWidget *>("onboardingIcon")->geometry().top(), 32);
        QCOMPARE(sheet.height() - 1 - sheet.useDefaultButton()->geometry().bottom(), 32);
        QCOMPARE(sheet.useDefaultButton()->geometry().top()
                - sheet.chooseFolderButton()->geometry().bottom() - 1,
            8);
    }

    // The sheet stands centred on the window as it is now, also when the window manager (or the
    // user) moves or resizes the window after the sheet came up.
    void centredOnTheWindow()
    {
        auto view = showWindow();
        QTRY_VERIFY(view->onboardingSheet() && view->onboardingSheet()->isVisible());
        OnboardingPermissionView *sheet = view->onboardingSheet();
        const auto centred
            = [&] { return sheet->frameGeometry().center() == view->frameGeometry().center(); };
        QTRY_VERIFY(centred());
        view->move(view->pos() + QPoint(137, 59));
        QTRY_VERIFY(centred());
        view->resize(1100, 720);
        QTRY_VERIFY(centred());
    }

    // Draws the sheet light, dark and Breeze Dark, at 1x and 2x, into
    // build/tests/renders/onboarding.
    void renders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << "sheet-light" << ScreenRenders::lightPalette();
        QTest::newRow("dark") << "sheet-dark" << ScreenRenders::darkPalette();
        QTest::newRow("Breeze Dark") << "sheet-breeze-dark" << ScreenRenders::breezeDarkPalette();
    }

    void renders()
    {
        QFETCH(QString, name);
        QFETCH(QPalette, palette);
        const QFont saved = QApplication::font();
        Design::useApplicationFont();
        OnboardingPermissionView sheet(QStringLiteral("/home/someone/Downloads"));
        sheet.setPalette(palette);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        const QImage image = ScreenRenders::save(&sheet, QStringLiteral("onboarding"), name);
        QApplication::setFont(saved);
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(2, 2).lightness() < 128, Design::isDark(palette));
    }

    void longPathStaysOnOneLine()
    {
        const QString path
            = "/home/someone/" + QString("very-long-folder-name/").repeated(12) + "end";
        OnboardingPermissionView sheet(path);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *label = sheet.findChild<QWidget *>("onboardingFolderPath");
        // One line, narrower than the whole path, inside a dialog that keeps its width.
        QCOMPARE(label->height(), label->fontMetrics().height());
        QVERIFY(label->width() < label->sizeHint().width());
        QCOMPARE(sheet.width(), 420);
        QCOMPARE(label->accessibleName(), path);
    }

    // Each way of answering: whether the flag is set, what folder is stored afterwards and
    // whether the picker was asked. The question comes back at the next appearance exactly while
    // the flag is unset.
    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("pickerConfirms");
        QTest::addColumn<bool>("flagSet");
        QTest::addColumn<bool>("folderStored");
        QTest::addColumn<int>("pickerAsked");
        QTest::newRow("use default") << "skip" << false << true << false << 0;
        QTest::newRow("choose folder, confirmed (not checked)")
            << "choose" << true << true << true << 1;
        QTest::newRow("choose folder, cancelled") << "choose" << false << true << false << 1;
        // Return presses the focused button; where none has the focus, the default one.
        QTest::newRow("return on Use Default") << "return-skip" << false << true << false << 0;
        QTest::newRow("return") << "return" << false << true << false << 1;
        QTest::newRow("escape") << "escape" << false << false << false << 0;
        QTest::newRow("closed by the window manager") << "close" << false << false << false << 0;
    }

    void answers()
    {
        QFETCH(QString, how);
        QFETCH(bool, pickerConfirms);
        QFETCH(bool, flagSet);
        QFETCH(bool, folderStored);
        QFETCH(int, pickerAsked);
        if (pickerConfirms)
            m_fixture->picker.answer = unwritable;
        const QString before = storedFolder(m_fixture->settings());

        auto view = showWindow();
        QTRY_VERIFY(view->onboardingSheet() && view->onboardingSheet()->isVisible());
        QPointer<OnboardingPermissionView> sheet = view->onboardingSheet();
        if (how == "skip")
            QTest::mouseClick(sheet->useDefaultButton(), Qt::LeftButton);
        else if (how == "choose")
            QTest::mouseClick(sheet->chooseFolderButton(), Qt::LeftButton);
        else if (how == "return-skip") {
            sheet->useDefaultButton()->setFocus();
            QTest::keyClick(sheet->useDefaultButton(), Qt::Key_Return);
        } else if (how == "return")
            QTest::keyClick(sheet, Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->windowHandle()->close();

        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QCOMPARE(view->showOnboarding(), false);
        QCOMPARE(flag(), flagSet);
        QCOMPARE(m_fixture->picker.titles.size(), pickerAsked);
        if (pickerAsked)
            QCOMPARE(m_fixture->picker.titles.first(),
                QStringLiteral("Choose a folder for saving downloaded videos"));
        QCOMPARE(storedFolder(m_fixture->settings()), folderStored ? unwritable : before);
        QCOMPARE(m_fixture->settingsViewModel->downloadLocation().toLocalFile(),
            folderStored ? unwritable : m_fixture->harness.downloads());

        // The window appears again (the next start): the question is back only while unanswered.
        view.reset();
        view = showWindow();
        QTest::qWait(50);
        QCOMPARE(view->showOnboarding(), !flagSet);
        QCOMPARE(view->onboardingSheet() != nullptr, !flagSet);
    }

    // However the question is answered, the window comes back with the focus in the link field,
    // where the next step is, not on the sidebar.
    void focusGoesToTheLinkField_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("use default") << "skip";
        QTest::newRow("choose folder") << "choose";
        QTest::newRow("return") << "return";
    }

    void focusGoesToTheLinkField()
    {
        QFETCH(QString, how);
        ContentView::Screens screens;
        screens.downloads = [this](QWidget *parent) -> QWidget * {
            return MainView::create(*m_fixture->downloadViewModel, m_fixture->thumbnails, parent);
        };
        ContentView view(*m_fixture->downloadViewModel, *m_fixture->onboarding, screens);
        view.resize(900, 650);
        view.show();
        QTRY_VERIFY(view.onboardingSheet() && view.onboardingSheet()->isVisible());
        QPointer<OnboardingPermissionView> sheet = view.onboardingSheet();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto *field = view.currentScreen()->findChild<QPlainTextEdit *>();
        QVERIFY(field);
        if (how == "skip")
            QTest::mouseClick(sheet->useDefaultButton(), Qt::LeftButton);
        else if (how == "choose")
            QTest::mouseClick(sheet->chooseFolderButton(), Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QVERIFY(flag());
        QCOMPARE(view.focusWidget(), field);
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTRY_COMPARE(QApplication::focusWidget(), field);
    }

    // The folder dialog runs over the sheet: the sheet stays, and the flag unset, until the
    // dialog has answered.
    void sheetStaysWhileThePickerRuns()
    {
        m_fixture->picker.delay = std::chrono::milliseconds(300);
        auto view = showWindow();
        QTRY_VERIFY(view->onboardingSheet() && view->onboardingSheet()->isVisible());
        QPointer<OnboardingPermissionView> sheet = view->onboardingSheet();
        QTest::mouseClick(sheet->chooseFolderButton(), Qt::LeftButton);
        QCOMPARE(m_fixture->picker.titles.size(), 1);
        QTest::qWait(100);
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(flag(), false);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QCOMPARE(flag(), true);
    }

    void neverWithTheFlagSet()
    {
        m_fixture->onboarding->completeOnboarding();
        auto view = showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(50);
        QCOMPARE(view->showOnboarding(), false);
        QVERIFY(!view->onboardingSheet());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(OnboardingPermissionViewTest)
#include "tst_onboardingpermissionview.moc"
