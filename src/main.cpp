#include "AppDelegate.h"
#include "Services/QuitSignals.h"
#include "SingleInstance.h"
#include "StartWarmUp.h"
#include "Utilities/AppError.h"
#include "Views/AppWindow.h"
#include "Views/FirstFrame.h"
#include "Views/StartFailureDialog.h"
#include "ZelpApp.h"
#include "ZelpScene.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Beside the rest of the start; a second start stops it after its current step.
    const std::jthread warmUp = StartWarmUp::start();
    QCoreApplication::setApplicationName(QStringLiteral("Zelp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELP_APP_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelp"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelp"));
    // The bundled icon at once; the icon theme, which may have one of its own, is read after
    // the first frame (reading a theme's index costs the start more than the window needs).
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/app/zelp.svg")));
    // Without a desktop style of its own the platform gets Fusion; the palette stays the
    // platform's.
    if (QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // A second start hands over to the running copy before it touches anything.
    SingleInstance instance(SingleInstance::defaultFolder());
    switch (instance.start()) {
    case SingleInstance::Role::primary:
        break;
    case SingleInstance::Role::secondary:
        return EXIT_SUCCESS;
    case SingleInstance::Role::unreachable:
        std::fprintf(stderr, "Zelp is already running but does not answer.\n");
        return EXIT_FAILURE;
    }

    // SIGTERM, SIGINT and SIGHUP quit through the event loop, like Quit: the delegate's
    // about-to-quit work below stops the running downloads.
    QuitSignals quitSignals;

    std::unique_ptr<ZelpApp> zelp;
    try {
        zelp = std::make_unique<ZelpApp>();
    } catch (const AppError &error) {
        std::fprintf(stderr, "Failed to initialize model container: %s\n",
            error.description().toUtf8().constData());
        StartFailureDialog::present(error.description());
        return EXIT_FAILURE;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, zelp.get(),
        [&zelp] { zelp->appDelegate().applicationWillTerminate(); });

    ZelpScene scene(*zelp);
    QObject::connect(
        &instance, &SingleInstance::activationRequested, &scene.window(), &AppWindow::bringForward);
    scene.window().show();

    // Launching has finished once the window is on screen: the launch tasks (and what they may
    // show, an alert over the window) come after its first frame.
    FirstFrame::whenShown(&scene.window(), zelp.get(), [&zelp] {
        zelp->appDelegate().applicationDidFinishLaunching();
        const QIcon themed = QIcon::fromTheme(QStringLiteral("zelp"));
        if (!themed.isNull() && !themed.availableSizes().isEmpty())
            QGuiApplication::setWindowIcon(themed);
    });
    return app.exec();
}
