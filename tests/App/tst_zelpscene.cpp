// The application's window as the program builds it, over the real services (offline): the
// hand-over to the delegate, the menus and screens, the first-run question, and the notice of a
// history found damaged at this start.

#include "AppDelegate.h"
#include "Services/SettingsKeys.h"
#include "ViewModels/DownloadViewModel.h"
#include "Views/AppCommands.h"
#include "Views/AppWindow.h"
#include "Views/ContentView.h"
#include "Views/Design.h"
#include "Views/HistoryView.h"
#include "Views/ScenePresenter.h"
#include "ZelpApp.h"
#include "ZelpScene.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

ContentView::Screens standIns()
{
    ContentView::Screens screens;
    screens.downloads = [](QWidget *parent) -> QWidget * {
        auto *screen = new QWidget(parent);
        screen->setObjectName(QStringLiteral("downloads stand-in"));
        return screen;
    };
    return screens;
}

} // namespace

class ZelpSceneTest : public QObject
{
    Q_OBJECT

    QString dataFolder() const
    {
        return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Zelp"));
    }

private slots:
    void init()
    {
        for (const char *variable :
            { "ZELP_GITHUB_API_URL", "ZELP_FFMPEG_URL", "ZELP_OEMBED_URL", "ZELP_THUMBNAIL_URL" })
            qputenv(variable, "http://127.0.0.1:9/");
        qunsetenv("ZELP_SERVER_URL");
        QDir(dataFolder()).removeRecursively();
        QFile::remove(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Zelp/Zelp.conf"));
    }

    void buildsTheWindow()
    {
        ZelpApp app;
        ZelpScene scene(app, [](ZelpApp &, ThumbnailLoader &) { return standIns(); });
        // Building the window is its content's appearance: the delegate has the services.
        QCOMPARE(app.appDelegate().binaryUpdater(), &app.binaryUpdater());
        QCOMPARE(app.appDelegate().downloadManager(), &app.downloadManager());
        QVERIFY(app.downloadViewModel());
        QCOMPARE(scene.window().content(), &scene.content());
        QCOMPARE(scene.window().menuBar()->actions().size(), 3);
        QCOMPARE(
            scene.content().currentScreen()->objectName(), QStringLiteral("downloads stand-in"));

        // A first start asks where downloads go, over the window: once the window's first frame
        // is on screen, so the window does not wait for the sheet.
        scene.window().show();
        QVERIFY(scene.content().showOnboarding());
        QVERIFY(!scene.content().onboardingSheet());
        QTRY_VERIFY(
            scene.content().onboardingSheet() && scene.content().onboardingSheet()->isVisible());
        QCOMPARE(scene.content().onboardingSheet()->parentWidget(), &scene.window());
        QVERIFY(scene.window().windowHandle()->isExposed());
        QCOMPARE(scene.window().windowTitle(), QStringLiteral("Downloads"));
    }

    // One font throughout: the menus, a text field's context menu and the standard dialogs use
    // the screens' font, not Qt's default.
    void oneFontThroughout()
    {
        ZelpApp app;
        ZelpScene scene(app, [](ZelpApp &, ThumbnailLoader &) { return standIns(); });
        const QFont screens = Design::font(Design::TextStyle::body);
        QList<QWidget *> widgets;
        for (QAction *menu : scene.window().menuBar()->actions())
            widgets.append(menu->menu());
        QLineEdit field;
        std::unique_ptr<QMenu> contextMenu(field.createStandardContextMenu());
        widgets << scene.window().menuBar() << contextMenu.get();
        QMessageBox box;
        widgets << &box;
        for (QWidget *widget : widgets) {
            QVERIFY(widget);
            QCOMPARE(widget->font().family(), screens.family());
            QCOMPARE(widget->font().pixelSize(), screens.pixelSize());
        }
    }

    // With the program's own screens, History, Music and Videos put their Clear History into the
    // window's toolbar; Downloads and Settings put nothing there.
    void toolbarItemsOfTheScreens()
    {
        QSettings(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Zelp/Zelp.conf"),
            QSettings::IniFormat)
            .setValue(SettingsKeys::hasCompletedOnboarding, true);
        ZelpApp app;
        ZelpScene scene(app);
        scene.window().show();
        ContentView &content = scene.content();
        for (NavigationSection section : allCases<NavigationSection>()) {
            content.setSelectedSection(section);
            const QList<QToolButton *> items = content.screenToolbarItems();
            auto *history = qobject_cast<HistoryView *>(content.currentScreen());
            QCOMPARE(bool(history),
                section != NavigationSection::downloads && section != NavigationSection::settings);
            if (!history) {
                QVERIFY2(items.isEmpty(), qPrintable(rawValue(section)));
                continue;
            }
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.first()->defaultAction(), history->clearHistoryAction());
            QCOMPARE(items.first()->defaultAction()->text(), QStringLiteral("Clear History"));
            QVERIFY(items.first()->isVisible());
        }
    }

    void damagedHistoryIsToldOnce()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile damaged(QDir(dataFolder()).filePath(QStringLiteral("history.sqlite")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, '\x5a'));
        damaged.close();
        QSettings(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Zelp/Zelp.conf"),
            QSettings::IniFormat)
            .setValue(SettingsKeys::hasCompletedOnboarding, true);

        ZelpApp app;
        QVERIFY(app.historyRecoveryNotice());
        const ZelpApp::HistoryRecoveryNotice expected = *app.historyRecoveryNotice();
        ZelpScene scene(app, [](ZelpApp &, ThumbnailLoader &) { return standIns(); });
        scene.window().show();
        QMessageBox *notice = nullptr;
        QTRY_VERIFY((notice = scene.window().findChild<QMessageBox *>(QStringLiteral("notice"))));
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), expected.title);
        QCOMPARE(notice->informativeText(), expected.message);
        // A sheet of the window: it blocks the content, and leaves the window free to close.
        QCOMPARE(notice->windowModality(), Qt::NonModal);
        QVERIFY(!scene.window().content()->isEnabled());
        QVERIFY(!app.historyRecoveryNotice());
        QTest::mouseClick(notice->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!scene.window().findChild<QMessageBox *>(QStringLiteral("notice")));
        QVERIFY(scene.window().content()->isEnabled());
    }
};

QTEST_MAIN(ZelpSceneTest)
#include "tst_zelpscene.moc"
