// A whole Zelp process for tests that need one (signals, a parent that dies): the application's
// services and quit path wired as main.cpp wires them, and one piece of work to watch.
//
//   zelp_probe download URL   submit URL as a download and run the event loop. Once the loop
//                             has returned, print "running jobs: N, children left: M" (M: the
//                             children still alive after up to 5 s) and exit with the loop's code
//   zelp_probe version        ask yt-dlp for its version and run the event loop
//
// The yt-dlp it runs is <XDG_DATA_HOME>/Zelp/yt-dlp, as for the application.

#include "AppDelegate.h"
#include "BusinessLogic/BinaryUpdater.h"
#include "BusinessLogic/DownloadManager.h"
#include "ProcessTable.h"
#include "Services/QuitSignals.h"
#include "ZelpApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace {

// Runs a task to its end, whatever it throws; the probe only needs it started.
template <typename T> QCoro::Task<> start(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const std::exception &) {
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelp"));
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: zelp_probe download URL | version\n");
        return 2;
    }
    QuitSignals quitSignals;
    ZelpApp zelp;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &zelp,
        [&zelp] { zelp.appDelegate().applicationWillTerminate(); });
    zelp.appDelegate().handOver(&zelp.binaryUpdater(), &zelp.downloadManager());

    QCoro::Task<> work;
    if (arguments[1] == QStringLiteral("download") && arguments.size() == 3) {
        work = start(zelp.downloadManager().submitDownload(
            arguments[2], VideoQuality::standard360p, DownloadFormat::mp4));
    } else if (arguments[1] == QStringLiteral("version")) {
        work = start(zelp.binaryUpdater().getCurrentVersion());
    } else {
        std::fprintf(stderr, "zelp_probe: unknown mode\n");
        return 2;
    }

    const int code = app.exec();

    const qsizetype running = zelp.downloadManager().activeDownloads().size();
    QElapsedTimer clock;
    clock.start();
    qsizetype children = ProcessTable::childrenOf(::getpid()).size();
    while (children > 0 && clock.elapsed() < 5000) {
        QThread::msleep(20);
        children = ProcessTable::childrenOf(::getpid()).size();
    }
    QTextStream(stdout) << "running jobs: " << running << ", children left: " << children << "\n";
    return code;
}
