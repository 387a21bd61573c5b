// Timing harness for the downloads screen with a 10,000-entry playlist.
//
// The real screen (link field, pickers, job list with its painted cards) over the real view
// model, download manager and the fake yt-dlp, on the offscreen platform:
// (a) submit() of one playlist link (the fake lists 10,000 entries; the three runs that start
//     wait on a gate) until all jobs are filed and the list has laid them out;
// (b) scrolling the job column from top to bottom, one third of the viewport per step: each
//     frame is the pending events plus a synchronous repaint of the window (layout and paint);
// (c) three running jobs each receiving 20 progress reports per second for 5 s, against 5 s of
//     the same screen idle: the process's CPU time, as a share of one core;
// (d) resident memory before the submission and after (b);
// (e) the same three jobs back to "Preparing download…" (no speed, nothing downloaded yet: the
//     cards sweep their bars and turn their spinners) for 10 s: the process's CPU time, as a
//     share of one core (target < 2 %), against the idle screen of (c).
// Thumbnails come from a loopback server on a thread of its own (a 480 × 360 JPEG still for
// every entry), so cards fetch, decode and show them while the list scrolls, as they do for a user.
//
// With ZELP_BENCH_ACCESSIBLE=1 an assistive technology listens: run it on X with the
// accessibility bus and a screen reader's listener, as run_with_screen_reader.sh does; (c) then
// includes what the platform's bridge and the listener ask of the cards.
//
// Usage: bench_downloadscreen   (build type Release)

#include "LoopbackHttpServer.h"
#include "ManagerHarness.h"
#include "TestImages.h"
#include "ViewModels/DownloadViewModel.h"
#include "Views/DownloadListView.h"
#include "Views/JobListView.h"
#include "Views/MainView.h"
#include "Views/ThumbnailLoader.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int entries = 10000;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop (sleeping while there is nothing to do) for `ms` milliseconds.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The loopback server runs on its own thread, so serving is not counted in the screen's frames.
class ThumbnailServer
{
public:
    ThumbnailServer()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, body = TestImages::videoStill()] {
                m_server = std::make_unique<LoopbackHttpServer>();
                m_server->setRecordsRequests(false);
                m_server->routePrefix(QStringLiteral("/vi/"), [body](const auto &) {
                    LoopbackHttpServer::Response response;
                    response.body = body;
                    response.headers.append(
                        qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
                    return response;
                });
                m_server->start();
                m_url = m_server->url();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThumbnailServer()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QUrl url() const { return m_url; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<LoopbackHttpServer> m_server;
    QUrl m_url;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool accessible = qEnvironmentVariableIntValue("ZELP_BENCH_ACCESSIBLE") == 1;

    ThumbnailServer thumbnailServer;
    ManagerHarness harness(
        nullptr, QString(), DownloadManager::defaultMaxConcurrentLookups, thumbnailServer.url());
    const QString gate = harness.path(QStringLiteral("gate"));
    // The three downloads run throughout: a download that ends would move rows (and start the
    // next) in the middle of the figures.
    const QStringList script {
        QStringLiteral("if-arg --flat-playlist repeat %1 out {\"url\":\"https://www.youtube.com/"
                       "watch?v=vid{n}\",\"title\":\"Entry {n} of a long mix\","
                       "\"playlist_title\":\"Big\"}")
            .arg(entries),
        QStringLiteral("if-arg --newline hold ") + gate
    };
    harness.fake().setScript(script);
    DownloadViewModel model(harness.manager());
    QNetworkAccessManager network;
    ThumbnailLoader thumbnails(network);
    std::unique_ptr<MainView> screen(MainView::create(model, thumbnails));
    screen->resize(900, 800);
    screen->show();
    spin(200);
    JobListView &column = screen->findChild<DownloadListView *>()->jobColumn();

    const double rssBefore = residentMegabytes();

    // (a)
    QElapsedTimer clock;
    clock.start();
    model.setUrlInput(QStringLiteral("https://www.youtube.com/playlist?list=PLbig"));
    QCoro::Task<void> submission = model.submit();
    if (!waitFor([&] {
            return model.activeDownloads().size() + model.queuedDownloads().size() == entries;
        }))
        std::fprintf(stderr, "filed only %lld jobs\n",
            model.activeDownloads().size() + model.queuedDownloads().size());
    const double filedMs = clock.nsecsElapsed() / 1e6;
    // Laid out: the scroll range stops growing.
    int lastRange = -1;
    while (column.verticalScrollBar()->maximum() != lastRange) {
        lastRange = column.verticalScrollBar()->maximum();
        spin(100);
    }
    const double laidOutMs = clock.nsecsElapsed() / 1e6 - 100;
    std::printf("rows %d, scroll range %d\n", column.model()->rowCount(), lastRange);
    std::printf("(a) %d jobs filed in %.1f ms; laid out in the list by %.1f ms\n", entries, filedMs,
        laidOutMs);

    // (b)
    QList<double> frames;
    QScrollBar *bar = column.verticalScrollBar();
    const int step = std::max(1, column.viewport()->height() / 3);
    // ZELP_BENCH_SKIP_SCROLL=1 leaves (b) out, to profile (c) alone.
    const int range = qEnvironmentVariableIsSet("ZELP_BENCH_SKIP_SCROLL") ? 0 : bar->maximum();
    for (int value = 0; value <= range; value += step) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        QCoreApplication::processEvents();
        screen->repaint();
        frames << frame.nsecsElapsed() / 1e6;
    }
    if (bar->maximum() != range)
        std::printf("the scroll range changed while scrolling: %d\n", bar->maximum());
    std::printf("(b) scrolled %d px in %lld frames: median %.2f ms, worst %.2f ms\n", range,
        frames.size(), median(frames), *std::max_element(frames.cbegin(), frames.cend()));
    const double rssAfter = residentMegabytes();
    bar->setValue(0);

    // (c) The three running jobs report progress as yt-dlp would, 20 times a second each.
    QList<DownloadJob> running = harness.manager().activeDownloads();
    std::sort(running.begin(), running.end(),
        [](const DownloadJob &a, const DownloadJob &b) { return a.id < b.id; });
    int tick = 0;
    auto report = [&] {
        ++tick;
        for (DownloadJob &job : running) {
            DownloadProgress progress;
            progress.percentage = std::min(0.99, tick / 200.0);
            progress.totalBytes = 50'000'000;
            progress.downloadedBytes = qint64(progress.percentage * progress.totalBytes);
            progress.speed = 2'000'000 + tick * 1000;
            progress.eta = 30;
            job.status = DownloadStatus::active(progress);
            job.progress = progress;
            harness.manager().updateStream().publish(job);
        }
    };
    report(); // determinate from here on, so no shimmer runs in either measurement
    spin(1000);
    double cpu = cpuSeconds();
    spin(5000);
    const double idleShare = (cpuSeconds() - cpu) / 5.0;
    QTimer reports;
    QObject::connect(&reports, &QTimer::timeout, report);
    reports.start(50);
    cpu = cpuSeconds();
    spin(5000);
    const double reportShare = (cpuSeconds() - cpu) / 5.0;
    reports.stop();
    std::printf("(c) %d progress reports in 5 s%s: %.2f %% of one core (idle screen %.2f %%; "
                "the reports' own share %.2f %%)\n",
        int(running.size()) * 100, accessible ? ", an assistive technology listening" : "",
        reportShare * 100, idleShare * 100, (reportShare - idleShare) * 100);
    if (accessible)
        std::printf("    on %s, accessibility %s\n", qPrintable(QGuiApplication::platformName()),
            QAccessible::isActive() ? "active" : "NOT active");
    std::printf("(d) resident memory %.1f MB before, %.1f MB after filing and scrolling: "
                "+%.1f MB for %d cards\n",
        rssBefore, rssAfter, rssAfter - rssBefore, entries);

    // (e)
    for (DownloadJob &job : running) {
        job.status = DownloadStatus::active(DownloadProgress());
        job.progress = DownloadProgress();
        harness.manager().updateStream().publish(job);
    }
    spin(1000);
    cpu = cpuSeconds();
    spin(10000);
    const double preparingShare = (cpuSeconds() - cpu) / 10.0;
    std::printf("(e) %d preparing cards for 10 s: %.2f %% of one core (target < 2 %%; above the "
                "idle screen %.2f %%)\n",
        int(running.size()), preparingShare * 100, (preparingShare - idleShare) * 100);

    QFile(gate).open(QIODevice::WriteOnly);
    screen.reset();
    return 0;
}
