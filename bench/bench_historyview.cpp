// Timing harness for the History screen over a history of 100,000 records.
//
// (a) From showing the screen (which loads the history from the SQLite file) until its first
//     painted frame; the synchronous part of the load is timed on the side, and the time until
//     the whole history is listed.
// (b) Scrolling the list from top to bottom a page at a time: each step's scroll, layout and
//     paint, handled as the event loop would handle a frame (max, 99th percentile, median).
// (c) The memory the loaded records take: the growth of VmRSS over the load, and once the file
//     sizes are read; beside it the growth of the bytes the allocator hands out (all arenas),
//     which unlike VmRSS does not count the allocator's free pages; and the whole process's VmRSS.
// (d) Deleting one record far down the list, and showing the screen again.
//
// Targets: first frame under 300 ms; no scroll frame above 16 ms; memory under 100 MB.
// Run on the offscreen platform. Usage: bench_historyview [records] [--first-frame]
// [--each-slow-step] [--no-scroll] [--relayout] [--no-disk-cache] (default 100000 records;
// --first-frame stops after (a), for profiling the load; --each-slow-step lists every scroll
// step above 16 ms; --no-scroll leaves (b) out; --relayout has the list view lay out every card
// again on each chunk, as a plain list view does, for comparison; --no-disk-cache gives the
// thumbnail loader no disk cache, unlike the application's)

#include "Services/DownloadHistoryStore.h"
#include "ViewModels/HistoryListModel.h"
#include "ViewModels/HistoryViewModel.h"
#include "Views/CardListView.h"
#include "Views/HistoryFileSizes.h"
#include "Views/HistoryListDelegate.h"
#include "Views/HistoryView.h"
#include "Views/ThumbnailLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

// Resident memory of the process, in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Bytes handed out by malloc, in all arenas (small blocks and mapped ones).
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// CPU time of the calling thread: the machine's other work does not count in it.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double ms(qint64 nanoseconds)
{
    return nanoseconds / 1e6;
}

const char *const words[] = { "How", "to", "build", "a", "desktop", "app", "with", "Qt", "live",
    "session", "music", "video", "review", "the", "best", "of", "2024", "official", "trailer",
    "lecture", "part", "one", "two", "remastered", "acoustic", "cover", "interview", "tutorial",
    "walkthrough", "highlights", "documentary", "episode", "full", "album", "concert" };

QString title(QRandomGenerator &random)
{
    QStringList parts;
    const int count = 2 + random.bounded(16);
    for (int i = 0; i < count; ++i)
        parts << QString::fromLatin1(words[random.bounded(int(std::size(words)))]);
    return parts.join(QLatin1Char(' '));
}

// Writes the records straight into the file in one transaction.
void fill(const QString &path, const QString &folder, int records)
{
    QRandomGenerator random(42);
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery query(db);
        query.prepare(
            QStringLiteral("INSERT INTO download_history (id, url, title, quality, format, "
                           "outputPath, status, errorMessage, createdAt, completedAt) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        const QString qualities[] = { QStringLiteral("1080p"), QStringLiteral("720p"),
            QStringLiteral("4K (2160p)"), QStringLiteral("Audio Only") };
        for (int i = 0; i < records; ++i) {
            const bool music = i % 4 == 3;
            const bool failed = i % 50 == 49;
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            QString url;
            switch (i % 3) {
            case 0:
                url = QStringLiteral("https://www.youtube.com/watch?v=") + id.left(11);
                break;
            case 1:
                url = QStringLiteral("https://vimeo.com/") + QString::number(100000 + i);
                break;
            default:
                url = QStringLiteral("https://soundcloud.com/artist/track-") + QString::number(i);
                break;
            }
            const QString name = title(random);
            query.addBindValue(id);
            query.addBindValue(url);
            query.addBindValue(i % 97 == 0 ? QStringLiteral("Unknown Title") : name);
            query.addBindValue(music ? QStringLiteral("Audio Only") : qualities[i % 3]);
            query.addBindValue(music ? QStringLiteral("MP3") : QStringLiteral("MP4"));
            query.addBindValue(failed
                    ? QVariant()
                    : QVariant(folder + QLatin1Char('/') + name
                        + (music ? QStringLiteral(".mp3") : QStringLiteral(".mp4"))));
            query.addBindValue(failed ? QStringLiteral("failed") : QStringLiteral("completed"));
            query.addBindValue(failed ? QVariant(QStringLiteral("Network error")) : QVariant());
            const qint64 created = start - qint64(i) * 60000;
            query.addBindValue(created);
            query.addBindValue(failed ? QVariant() : QVariant(created + 30000));
            query.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Downloads"));
    QDir().mkpath(folder);
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QElapsedTimer clock;
    clock.start();
    {
        DownloadHistoryStore create(path);
    }
    fill(path, folder, records);
    // A file on disk for some of the records, so that some cards show a size.
    int files = 0;
    {
        DownloadHistoryStore store(path);
        const QList<DownloadHistoryItem> all = store.fetchAll();
        for (int i = 0; i < all.size(); i += 50) {
            if (!all.at(i).outputPath)
                continue;
            QFile file(*all.at(i).outputPath);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(QByteArray(1000 + i, 'x'));
                ++files;
            }
        }
    }
    std::printf("history of %d records (%d files on disk) written in %.0f ms\n", records, files,
        ms(clock.nsecsElapsed()));

    DownloadHistoryStore store(path);
    clock.start();
    const double cpuBefore = threadCpuMs();
    const qsizetype fetched = store.fetchAll().size();
    std::printf("  the store's fetchAll alone (%lld records): %.1f ms (%.1f ms of CPU)\n", fetched,
        ms(clock.nsecsElapsed()), threadCpuMs() - cpuBefore);
    // What that read freed goes back to the system, so that the memory figures below start from
    // what the process holds.
    malloc_trim(0);
    HistoryViewModel viewModel(store);
    QNetworkAccessManager network;
    // With a disk cache, as the application's loader has one (in the user's cache folder): a
    // card that only passes by is looked up on the disk's thread and dropped before it reaches
    // the network. Without one, every card in sight for a frame starts a request.
    const bool diskCache
        = !QCoreApplication::arguments().contains(QStringLiteral("--no-disk-cache"));
    ThumbnailLoader thumbnails(
        network, diskCache ? dir.filePath(QStringLiteral("thumbnails")) : QString());

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new HistoryView(viewModel, std::nullopt, thumbnails, &window);
    if (QCoreApplication::arguments().contains(QStringLiteral("--relayout"))) {
        view->list().setStackedLayout(false);
        view->list().setLayoutMode(QListView::SinglePass);
    }
    // No network: the thumbnail host is a closed loopback port, so the cards keep placeholders.
    view->model().setThumbnailHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
    layout->addWidget(view);
    window.resize(900, 720);
    QWidget *viewport = view->list().viewport();

    // (a) Shown to first frame.
    struct PaintWatch : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } watch;
    viewport->installEventFilter(&watch);
    QObject::connect(&viewModel, &HistoryViewModel::isLoadingChanged, &viewModel, [&] {
        static QElapsedTimer loadClock;
        if (viewModel.isLoading()) {
            loadClock.start();
        } else {
            std::printf("  load (fetch, filter, publish): %.1f ms\n", ms(loadClock.nsecsElapsed()));
        }
    });
    QCoreApplication::processEvents();
    const qint64 rssBefore = residentBytes();
    const qint64 heapBefore = allocatedBytes();
    clock.start();
    const double cpuShow = threadCpuMs();
    window.show();
    while (watch.paints == 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents();
    const double firstFrame = ms(clock.nsecsElapsed());
    const double firstFrameCpu = threadCpuMs() - cpuShow;
    const qint64 rssShown = residentBytes();
    const qint64 heapShown = allocatedBytes();
    const int rowsShown = view->model().rowCount();
    std::printf(
        "(a) shown to first painted frame: %.1f ms (%.1f ms of CPU; target < 300), %d cards "
        "listed\n",
        firstFrame, firstFrameCpu, view->model().rowCount());
    if (QCoreApplication::arguments().contains(QStringLiteral("--first-frame")))
        return 0;

    // Meanwhile the rest arrives a chunk at a time; each is appended, laid out and painted in
    // one turn of the event loop.
    double longestTurn = 0;
    QElapsedTimer turn;
    // Of each turn, the appending of a chunk (the view models, the list and the screen taking
    // in the new rows), apart from painting.
    double longestAppend = 0;
    double longestAppendCpu = 0;
    QElapsedTimer append;
    double appendCpu = 0;
    QObject::connect(&viewModel, &HistoryViewModel::historyItemsAboutToBeInserted, &viewModel, [&] {
        append.start();
        appendCpu = threadCpuMs();
    });
    QObject::connect(&viewModel, &HistoryViewModel::historyItemsChanged, &viewModel, [&] {
        if (!append.isValid())
            return;
        longestAppend = std::max(longestAppend, ms(append.nsecsElapsed()));
        longestAppendCpu = std::max(longestAppendCpu, threadCpuMs() - appendCpu);
    });
    view->list().resetStackedMeasurements();
    const int rowsBeforeRest = view->model().rowCount();
    while (viewModel.isLoadingMore() && clock.elapsed() < 60000) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestTurn = std::max(longestTurn, ms(turn.nsecsElapsed()));
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    std::printf("    longest event-loop turn while the rest was appended: %.1f ms, of which the "
                "longest append %.1f ms (%.1f ms of CPU; %lld cards measured for %d "
                "appended)\n",
        longestTurn, longestAppend, longestAppendCpu, view->list().stackedMeasurements(),
        view->model().rowCount() - rowsBeforeRest);
    std::printf("    whole history listed %.0f ms after showing (%d cards)\n",
        ms(clock.nsecsElapsed()), view->model().rowCount());
    const qint64 rssListed = residentBytes();
    const qint64 heapListed = allocatedBytes();
    while (view->fileSizes().isReading() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("    file sizes read %.0f ms after showing\n", ms(clock.nsecsElapsed()));
    QCoreApplication::processEvents();
    const qint64 rssSized = residentBytes();
    const qint64 heapSized = allocatedBytes();

    // (b) Scrolling top to bottom, a page per step.
    QScrollBar *bar = view->list().verticalScrollBar();
    QList<double> frames;
    QList<double> frameCpu; // the same steps in CPU time of the main thread
    struct Slow
    {
        int step;
        double wall;
        double cpu;
    };
    QList<Slow> slow; // steps above 16 ms
    const int step = viewport->height();
    QElapsedTimer total;
    total.start();
    const bool scroll = !QCoreApplication::arguments().contains(QStringLiteral("--no-scroll"));
    while (scroll && bar->value() < bar->maximum()) {
        const int paintsBefore = watch.paints;
        const double cpuStart = threadCpuMs();
        clock.start();
        bar->setValue(std::min(bar->value() + step, bar->maximum()));
        QCoreApplication::processEvents();
        if (watch.paints == paintsBefore)
            viewport->repaint();
        frames.append(ms(clock.nsecsElapsed()));
        frameCpu.append(threadCpuMs() - cpuStart);
        if (frames.last() > 16)
            slow.append({ int(frames.size()) - 1, frames.last(), frameCpu.last() });
    }
    std::sort(frames.begin(), frames.end());
    std::sort(frameCpu.begin(), frameCpu.end());
    const auto at = [&](double fraction) {
        return frames.isEmpty() ? 0.0 : frames.at(qsizetype(fraction * (frames.size() - 1)));
    };
    std::printf("(b) scrolled %lld pages in %.1f s: max frame %.2f ms (target <= 16), p99 %.2f ms, "
                "median %.2f ms\n",
        frames.size(), total.elapsed() / 1000.0, frames.isEmpty() ? 0.0 : frames.last(), at(0.99),
        at(0.5));
    if (!frameCpu.isEmpty()) {
        const auto cpuAt = [&](double fraction) {
            return frameCpu.at(qsizetype(fraction * (frameCpu.size() - 1)));
        };
        std::printf("    in CPU time of the main thread: max %.2f ms, p99 %.2f ms, median %.2f ms; "
                    "%lld steps above 16 ms on the clock, %lld above 16 ms of CPU\n",
            frameCpu.last(), cpuAt(0.99), cpuAt(0.5), slow.size(),
            std::count_if(frameCpu.cbegin(), frameCpu.cend(), [](double t) { return t > 16; }));
    }
    // A step that took long on the clock but not on the processor waited for the machine.
    if (!QCoreApplication::arguments().contains(QStringLiteral("--each-slow-step")))
        slow.clear();
    for (const Slow &step : std::as_const(slow))
        std::printf("    step %d took %.1f ms (%.1f ms of CPU)\n", step.step, step.wall, step.cpu);

    // (c) Memory.
    std::printf("(c) VmRSS growth: %.1f MB at the first frame, %.1f MB with the whole history "
                "listed, %.1f MB with the file sizes read (target < 100 MB)\n",
        (rssShown - rssBefore) / 1e6, (rssListed - rssBefore) / 1e6, (rssSized - rssBefore) / 1e6);
    std::printf("    allocated growth: %.1f MB at the first frame, %.1f MB listed, %.1f MB sized "
                "(%.0f bytes per listed record beyond the first frame)\n",
        (heapShown - heapBefore) / 1e6, (heapListed - heapBefore) / 1e6,
        (heapSized - heapBefore) / 1e6,
        double(heapSized - heapShown) / std::max(1, view->model().rowCount() - rowsShown));
    std::printf("    process VmRSS: %.1f MB before showing, %.1f MB with the whole history listed "
                "and sized, %.1f MB after scrolling to the end\n",
        rssBefore / 1e6, rssSized / 1e6, residentBytes() / 1e6);

    // How long laying out every card takes, and the delegate's part of it.
    {
        QStyleOptionViewItem option;
        option.initFrom(viewport);
        clock.start();
        int height = 0;
        const int rows = view->model().rowCount();
        for (int row = 0; row < rows; ++row)
            height += view->delegate().sizeHint(option, view->model().index(row, 0)).height();
        const double hints = ms(clock.nsecsElapsed());
        clock.start();
        view->list().doItemsLayout();
        std::printf("    laying out all %d cards: %.1f ms, of which %.1f ms for their heights "
                    "(%d px)\n",
            rows, ms(clock.nsecsElapsed()), hints, height);
    }

    // (d) A deletion far down the list, then the screen shown again.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const int row = view->model().rowCount() / 2;
    const int valueBefore = bar->value();
    clock.start();
    viewModel.deleteItem(view->model().itemAt(row).id);
    const double stored = ms(clock.nsecsElapsed());
    QCoreApplication::processEvents();
    viewport->repaint();
    std::printf("(d) delete at row %d: %.1f ms until painted, of which %.1f ms in the store; "
                "scroll place %d -> %d\n",
        row, ms(clock.nsecsElapsed()), stored, valueBefore, bar->value());
    window.hide();
    QCoreApplication::processEvents();
    watch.paints = 0;
    clock.start();
    window.show();
    while (watch.paints == 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents();
    std::printf("    shown again to first painted frame: %.1f ms\n", ms(clock.nsecsElapsed()));
    while (viewModel.isLoadingMore() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return 0;
}
