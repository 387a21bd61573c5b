#include "AppDelegate.h"
#include "Services/QuitSignals.h"
#include "Utilities/AppError.h"
#include "ZelpApp.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELP_APP_VERSION));
    // SIGTERM, SIGINT and SIGHUP quit through the event loop, like Quit: the delegate's
    // about-to-quit work below stops the running downloads.
    QuitSignals quitSignals;

    std::unique_ptr<ZelpApp> zelp;
    try {
        zelp = std::make_unique<ZelpApp>();
    } catch (const AppError &error) {
        std::fprintf(stderr, "Failed to initialize model container: %s\n",
            error.description().toUtf8().constData());
        return EXIT_FAILURE;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, zelp.get(),
        [&zelp] { zelp->appDelegate().applicationWillTerminate(); });

    QTextStream(stdout) << "Zelp " << QCoreApplication::applicationVersion()
                        << ": the download engine and the application services are built, but the "
                           "window is not built yet.\n";
    return EXIT_SUCCESS;
}
