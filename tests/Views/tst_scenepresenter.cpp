// What the window shows for the delegate's launch outcomes, over a real delegate: a version gate
// asking a loopback server, a launch check whose updater finds no release on a loopback API, and
// the window's root over real view models.

#include "ScreenRenders.h"
#include "TaskRunner.h"
#include "WindowFixture.h"

#include "AppDelegate.h"
#include "FixedVersionProvider.h"
#include "LoopbackHttpServer.h"
#include "Services/PingService.h"
#include "Services/SettingsKeys.h"
#include "Services/VersionGateManager.h"
#include "Utilities/Logger.h"
#include "Views/AppCommands.h"
#include "Views/AppWindow.h"
#include "Views/ContentView.h"
#include "Views/Design.h"
#include "Views/FileDialogFolderPicker.h"
#include "Views/ScenePresenter.h"
#include "Views/UpdateRequiredView.h"
#include "Views/WindowSheets.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QUrl updatePage(QStringLiteral("https://example.org/update"));

Endpoints serverAt(const QUrl &server)
{
    Endpoints endpoints;
    endpoints.serverURL = server;
    return endpoints;
}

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

struct StartedServer : LoopbackHttpServer
{
    StartedServer() { start(); }
};

// The application as far as the window goes: the delegate with its own gate and ping, the window
// with its root, and the presenter.
struct Scene
{
    explicit Scene(bool answered = true)
        : gate(serverAt(server.url()), &network, version, 5s)
        , pingSettings(fixture.tools.root.filePath("ping.conf"), QSettings::IniFormat)
        , ping(Endpoints(), &network, version, pingSettings, 2s)
        , delegate(gate, ping)
    {
        if (answered)
            fixture.onboarding->completeOnboarding();
        window.setContent(new ContentView(
            *fixture.downloadViewModel, *fixture.onboarding, ContentView::Screens {}));
    }

    // The server's answer: this version (1.4.0) is below the minimum, or not.
    void gateAnswers(bool updateRequired, bool hold = false)
    {
        LoopbackHttpServer::Response response;
        response.body = QStringLiteral(R"({"latest":"3.0.0","minimum":"%1","updateUrl":"%2"})")
                            .arg(updateRequired ? "2.0.0" : "1.0.0", updatePage.toString())
                            .toUtf8();
        response.hold = hold;
        server.route("/api/version", [response](const auto &) { return response; });
    }

    void present()
    {
        presenter = std::make_unique<ScenePresenter>(
            delegate, window, [this](const QUrl &url) { opened.append(url); });
    }

    // The launch as the application runs it; the updater finds no release (404).
    void launch()
    {
        launchChecks = std::make_unique<QSignalSpy>(&delegate, &AppDelegate::launchCheckFinished);
        window.show();
        delegate.applicationDidFinishLaunching();
        delegate.handOver(fixture.tools.updater.get(), &fixture.harness.manager());
    }

    // Counted from the launch: the check may end while the test waits for something else.
    bool launchCheckEnds() { return !launchChecks->isEmpty() || launchChecks->wait(15000); }

    WindowFixture fixture;
    StartedServer server;
    QNetworkAccessManager network;
    FixedVersionProvider version { QStringLiteral("1.4.0") };
    VersionGateManager gate;
    QSettings pingSettings;
    PingService ping;
    AppDelegate delegate;
    AppWindow window;
    std::unique_ptr<ScenePresenter> presenter;
    QList<QUrl> opened;
    std::unique_ptr<QSignalSpy> launchChecks;
};

} // namespace

class ScenePresenterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo(Logger::shared().logFilePath()).dir().exists()); }

    // A failed launch check shows the alert with the error's text; "OK" closes it for good in
    // this window, and a window made later in the same launch shows it once more.
    void alertWithTheErrorText()
    {
        Scene scene;
        scene.gateAnswers(false);
        scene.present();
        scene.launch();
        QVERIFY(!scene.presenter->binaryErrorAlert());
        QVERIFY(scene.launchCheckEnds());

        QTRY_VERIFY(scene.presenter->binaryErrorAlert());
        QMessageBox *alert = scene.presenter->binaryErrorAlert();
        const QString error = scene.delegate.binaryError().value_or(QString());
        QVERIFY2(error.startsWith("Failed to download yt-dlp: "), qPrintable(error));
        QCOMPARE(alert->text(), QStringLiteral("yt-dlp Binary Not Available"));
        QCOMPARE(alert->informativeText(), error);
        // A sheet of the window: it blocks the window's content, not the window.
        QCOMPARE(alert->windowModality(), Qt::NonModal);
        QCOMPARE(alert->parentWidget(), &scene.window);
        QCOMPARE(WindowSheets::of(&scene.window).top(), alert);
        QVERIFY(!scene.window.content()->isEnabled());
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("OK"));
        QTRY_VERIFY(alert->isVisible());

        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!scene.presenter->binaryErrorAlert());
        QCOMPARE(scene.presenter->showBinaryErrorAlert(), false);
        QVERIFY(scene.window.content()->isEnabled());
        QTest::qWait(100);
        QVERIFY(!scene.presenter->binaryErrorAlert());
        // The delegate keeps its error.
        QCOMPARE(scene.delegate.binaryError(), error);

        ScenePresenter later(scene.delegate, scene.window);
        QVERIFY(later.binaryErrorAlert());
        QCOMPARE(later.binaryErrorAlert()->informativeText(), error);
    }

    // The text the alert reads from the delegate: its error, or the fallback without one.
    void alertTexts_data()
    {
        QTest::addColumn<bool>("checkFails");
        QTest::newRow("the error's text") << true;
        QTest::newRow("no error text: the fallback") << false;
    }

    void alertTexts()
    {
        QFETCH(bool, checkFails);
        Scene scene;
        scene.gateAnswers(false);
        if (!checkFails)
            QVERIFY(ToolFixture::writeFile(
                scene.fixture.tools.updater->binaryPath(), ToolFixture::script("exit 0")));
        scene.present();
        scene.launch();
        QVERIFY(scene.launchCheckEnds());
        if (checkFails) {
            QVERIFY(scene.presenter->binaryErrorAlertMessage().startsWith(
                "Failed to download yt-dlp: "));
        } else {
            QCOMPARE(scene.presenter->binaryErrorAlertMessage(),
                QStringLiteral("Failed to verify yt-dlp binary. Downloads may not work until the "
                               "binary is available."));
        }
        QTRY_COMPARE(scene.presenter->binaryErrorAlert() != nullptr, checkFails);
    }

    // An update address: the dialog blocks the window, which still takes the window system's
    // close requests (no Qt window modality), and refuses every way of closing it.
    void updateRequiredRefusesToClose_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("reject") << "reject";
        QTest::newRow("close()") << "close";
        QTest::newRow("window system close request") << "window";
    }

    void updateRequiredRefusesToClose()
    {
        QFETCH(QString, how);
        Scene scene;
        QVERIFY(ToolFixture::writeFile(
            scene.fixture.tools.updater->binaryPath(), ToolFixture::script("exit 0")));
        scene.gateAnswers(true);
        scene.present();
        scene.launch();
        QTRY_VERIFY(scene.presenter->updateRequiredView());
        UpdateRequiredView *view = scene.presenter->updateRequiredView();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->updateURL(), updatePage);
        QCOMPARE(view->parentWidget(), &scene.window);
        QCOMPARE(WindowSheets::of(&scene.window).top(), view);
        QVERIFY(!scene.window.content()->isEnabled());
        // Transient for the window, with no window function but moving and the refused close:
        // minimising it would take the blocked window out of reach with it.
        QCOMPARE(view->windowType(), Qt::Dialog);
        QCOMPARE(view->windowHandle()->transientParent(), scene.window.windowHandle());
        QVERIFY(
            !(view->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!QApplication::activeModalWidget());

        if (how == "escape")
            QTest::keyClick(view, Qt::Key_Escape);
        else if (how == "reject")
            view->reject();
        else if (how == "close")
            QVERIFY(!view->close());
        else
            view->windowHandle()->close();
        QTest::qWait(50);
        QVERIFY(view->isVisible());
        QCOMPARE(scene.presenter->updateRequiredView(), view);

        // Pressing the button opens the address each time and changes nothing else.
        QTest::mouseClick(view->downloadButton(), Qt::LeftButton);
        QTest::mouseClick(view->downloadButton(), Qt::LeftButton);
        QCOMPARE(scene.opened, QList<QUrl>({ updatePage, updatePage }));
        QVERIFY(view->isVisible());
    }

    // The focused "Download Update" answers Return and keypad Enter as it answers Space: once per
    // key press.
    void updateButtonAnswersTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void updateButtonAnswersTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QList<QUrl> opened;
        UpdateRequiredView view(updatePage, [&opened](const QUrl &url) { opened.append(url); });
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QCOMPARE(QApplication::focusWidget(), view.downloadButton());
        QTest::keyClick(
            QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(opened, QList<QUrl> { updatePage });
        QTest::keyClick(
            QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(opened, QList<QUrl>({ updatePage, updatePage }));
        QTest::qWait(200);
        QCOMPARE(opened.size(), 2);
        QVERIFY(view.isVisible());
    }

    void noAddressNoDialog()
    {
        Scene scene;
        QVERIFY(ToolFixture::writeFile(
            scene.fixture.tools.updater->binaryPath(), ToolFixture::script("exit 0")));
        scene.gateAnswers(false);
        scene.present();
        scene.launch();
        QVERIFY(scene.launchCheckEnds());
        QTRY_COMPARE(scene.server.requestCount("/api/version"), 1);
        QTest::qWait(100);
        QVERIFY(!scene.presenter->updateRequiredView());
        QVERIFY(scene.window.content()->isEnabled());
    }

    // Quitting works whatever sheet is up over the window: Ctrl+Q typed in the sheet, and closing
    // the main window. Qt drops the window system's close requests to a window blocked by a modal
    // dialog, and the application's shortcuts stop acting there, so no sheet may be modal.
    void quittingWithASheetUp_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("how");
        for (const char *sheet : { "update required", "first-run question", "missing-tool alert",
                 "folder picker over the first-run question" }) {
            QTest::addRow("%s, Ctrl+Q", sheet) << sheet << "keys";
            QTest::addRow("%s, closing the main window", sheet) << sheet << "close";
        }
    }

    void quittingWithASheetUp()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, how);
        const bool firstRun = sheet.contains("first-run");
        Scene scene(!firstRun);
        if (sheet != "missing-tool alert")
            QVERIFY(ToolFixture::writeFile(
                scene.fixture.tools.updater->binaryPath(), ToolFixture::script("exit 0")));
        scene.gateAnswers(sheet == "update required");
        AppCommands commands(scene.window.menuBar(), QUrl());
        FileDialogFolderPicker picker(&scene.window);
        std::optional<QCoro::Task<std::optional<QString>>> choosing;
        scene.present();
        scene.launch();

        ContentView *content = scene.window.content();
        QDialog *top = nullptr;
        if (sheet == "update required") {
            QTRY_VERIFY(scene.presenter->updateRequiredView());
            top = scene.presenter->updateRequiredView();
        } else if (sheet == "missing-tool alert") {
            QTRY_VERIFY_WITH_TIMEOUT(scene.presenter->binaryErrorAlert(), 15000);
            top = scene.presenter->binaryErrorAlert();
        } else {
            QTRY_VERIFY(content->onboardingSheet() && content->onboardingSheet()->isVisible());
            top = content->onboardingSheet();
            if (sheet.startsWith("folder picker")) {
                choosing.emplace(picker.chooseFolder(QStringLiteral("Choose")));
                QVERIFY(picker.currentDialog());
                top = picker.currentDialog();
                // The question under the picker waits for it.
                QVERIFY(!content->onboardingSheet()->isEnabled());
            }
        }
        QTRY_VERIFY(top->isVisible());
        QCOMPARE(WindowSheets::of(&scene.window).top(), top);
        QVERIFY(top->isEnabled());
        QVERIFY(!content->isEnabled());
        QVERIFY(!QGuiApplication::modalWindow());
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));

        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QVERIFY(quitsWithin(5000, [&] {
            if (how == "keys")
                QTest::keySequence(top, QKeySequence(Qt::CTRL | Qt::Key_Q));
            else
                scene.window.windowHandle()->close();
        }));
        QCOMPARE(aboutToQuit.size(), 1);
        // The picker's question ends before the test leaves.
        if (choosing) {
            QVERIFY(picker.currentDialog());
            QTimer::singleShot(0, picker.currentDialog(), &QDialog::reject);
            QCOMPARE(TaskRunner::run(std::move(*choosing)), std::nullopt);
        }
    }

    // At its appearance the window asks the first-run question over an alert that is already up,
    // but not while the update-required dialog blocks it.
    void firstRunQuestionUnderASheet_data()
    {
        QTest::addColumn<bool>("updateRequired");
        QTest::addColumn<bool>("asked");
        QTest::newRow("an alert") << false << true;
        QTest::newRow("the update-required dialog") << true << false;
    }

    void firstRunQuestionUnderASheet()
    {
        QFETCH(bool, updateRequired);
        QFETCH(bool, asked);
        Scene scene(false);
        QDialog *sheet = updateRequired
            ? static_cast<QDialog *>(new UpdateRequiredView(updatePage, {}, &scene.window))
            : new QMessageBox(
                QMessageBox::Warning, "Alert", "Alert", QMessageBox::Ok, &scene.window);
        WindowSheets::of(&scene.window).present(sheet);
        scene.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        ContentView *content = scene.window.content();
        QCOMPARE(content->showOnboarding(), asked);
        if (asked) {
            QTRY_VERIFY(content->onboardingSheet() && content->onboardingSheet()->isVisible());
            QCOMPARE(WindowSheets::of(&scene.window).top(), content->onboardingSheet());
            QVERIFY(!sheet->isEnabled());
        } else {
            QTest::qWait(50);
            QVERIFY(!content->onboardingSheet());
        }
        delete sheet;
    }

    // At a first launch the first-run question is up when the address arrives: every dialog
    // over the window gives way, the question stays unanswered, and an alert that comes after
    // opens over the update-required dialog.
    void updateRequiredTakesOver()
    {
        Scene scene(false);
        scene.gateAnswers(true, true);
        scene.present();
        scene.launch();
        ContentView *content = scene.window.content();
        QTRY_VERIFY(content->onboardingSheet() && content->onboardingSheet()->isVisible());
        QVERIFY(scene.launchCheckEnds());
        QTRY_VERIFY(scene.presenter->binaryErrorAlert()
            && scene.presenter->binaryErrorAlert()->isVisible());

        QTRY_COMPARE(scene.server.heldPaths(), QStringList({ "/api/version" }));
        QCOMPARE(scene.server.releaseHeld(), 1);
        QTRY_VERIFY(scene.presenter->updateRequiredView());
        QTRY_VERIFY(!content->onboardingSheet());
        QCOMPARE(content->showOnboarding(), false);
        QVERIFY(!scene.presenter->binaryErrorAlert());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(
            scene.fixture.settings().value(SettingsKeys::hasCompletedOnboarding).toBool(), false);
    }

    // An alert that comes after the update-required dialog opens over it, so it can be read.
    void alertAfterTheDialogOpensOverIt()
    {
        Scene scene;
        scene.gateAnswers(true);
        LoopbackHttpServer::Response missing;
        missing.status = 404;
        missing.hold = true;
        scene.fixture.tools.server.route(
            "/repos/yt-dlp/yt-dlp/releases/latest", [missing](const auto &) { return missing; });
        scene.present();
        scene.launch();
        QTRY_VERIFY(scene.presenter->updateRequiredView());
        QVERIFY(!scene.presenter->binaryErrorAlert());
        QTRY_COMPARE(scene.fixture.tools.server.heldPaths().size(), 1);
        QCOMPARE(scene.fixture.tools.server.releaseHeld(), 1);
        QVERIFY(scene.launchCheckEnds());
        QTRY_VERIFY(scene.presenter->binaryErrorAlert());
        QMessageBox *alert = scene.presenter->binaryErrorAlert();
        UpdateRequiredView *view = scene.presenter->updateRequiredView();
        QCOMPARE(WindowSheets::of(&scene.window).sheets(), QList<QDialog *>({ view, alert }));
        QVERIFY(view->isVisible());
        QVERIFY(!view->isEnabled());
        QVERIFY(alert->isEnabled());

        // Acknowledged, it gives the dialog back; the window stays blocked.
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!scene.presenter->binaryErrorAlert());
        QCOMPARE(WindowSheets::of(&scene.window).sheets(), QList<QDialog *>({ view }));
        QVERIFY(view->isEnabled());
        QVERIFY(!scene.window.content()->isEnabled());
    }

    // Draws the update-required dialog light and dark, at 1x and 2x, into
    // build/tests/renders/updaterequired.
    void updateRequiredRenders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void updateRequiredRenders()
    {
        QFETCH(bool, dark);
        const QFont saved = QApplication::font();
        Design::useApplicationFont();
        UpdateRequiredView view(updatePage, [](const QUrl &) {});
        view.setPalette(dark ? ScreenRenders::darkPalette() : ScreenRenders::lightPalette());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = ScreenRenders::save(&view, QStringLiteral("updaterequired"),
            dark ? QStringLiteral("dialog-dark") : QStringLiteral("dialog-light"));
        QApplication::setFont(saved);
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(2, 2).lightness() < 128, dark);
    }

    void updateRequiredView()
    {
        const QString saved = QCoreApplication::applicationVersion();
        for (const QString &version : { QStringLiteral("1.4.0"), QString() }) {
            QCoreApplication::setApplicationVersion(version);
            UpdateRequiredView view(updatePage, [](const QUrl &) {});
            const auto text
                = [&view](const char *name) { return view.findChild<QLabel *>(name)->text(); };
            QCOMPARE(view.size(), QSize(380, 340));
            QCOMPARE(text("updateTitle"), QStringLiteral("Update Required"));
            QCOMPARE(text("updateMessage"),
                QStringLiteral("A critical update is available for Zelp.\nPlease update to "
                               "continue using the app."));
            QCOMPARE(text("updateCurrentVersion"), version.isEmpty() ? "unknown" : version);
            QCOMPARE(text("updateLatest"), QStringLiteral("Latest"));
            QCOMPARE(text("updateFootnote"),
                QStringLiteral("The app cannot be used until it is updated."));
            QCOMPARE(view.downloadButton()->text(), QStringLiteral("Download Update"));

            // 8 points above the icon and 20 below the footnote; at least 20 + 4 + 20 between the
            // version row and the button; and all of it fits the fixed frame.
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QCOMPARE(view.findChild<QWidget *>("updateIcon")->geometry().top(), 8);
            QVERIFY(view.downloadButton()->geometry().top()
                    - view.findChild<QWidget *>("updateVersionRow")->geometry().bottom() - 1
                >= 44);
            QVERIFY(
                view.layout()->minimumSize().height() <= UpdateRequiredView::fixedSize.height());
            QCOMPARE(view.height() - 1
                    - view.findChild<QWidget *>("updateFootnote")->geometry().bottom(),
                20);
            view.hide();
        }
        QCoreApplication::setApplicationVersion(saved);
    }
};

QTEST_MAIN(ScenePresenterTest)
#include "tst_scenepresenter.moc"
