// Timing harness for the download view model with a 10,000-entry playlist.
//
// (a) From DownloadViewModel::submit() with one playlist link (the fake yt-dlp lists 10,000
//     entries) until the view model has filed the last of the 10,000 jobs, over the real
//     download manager, playlist enumerator, runner and a real history file (target < 1 s).
//     Shown beside it: the bare listing through PlaylistEnumerator, the part that is yt-dlp's.
//     The three runs that start wait on a gate; all jobs are then cancelled through the view
//     model, which is timed too.
// (b) The view model alone: 10,000 jobs published straight on the stream as queued, then each
//     taken through active (two progress reports) to completed, in queue order (50,000 updates).
// (c) (a) and (b) again with a DownloadListModel under "All" over the view model, and a stand-in
//     for the list view that reads the header of every row the model reports changed and, at the
//     end, the first 30 rows; then one header pass over the 10,000 rows of the playlist alone.
//
// Usage: bench_downloadviewmodel [repetitions]   (default 5; medians; one warm-up round)

#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "FakeYtDlp.h"
#include "Services/ConfigurationService.h"
#include "Services/DownloadHistoryStore.h"
#include "Services/NetworkAccess.h"
#include "ViewModels/DownloadListModel.h"
#include "ViewModels/DownloadViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int entries = 10000;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the loop until done() holds, checked after every change of the view model's lists.
bool waitUntil(DownloadViewModel &model, const std::function<bool()> &done, int timeoutMs = 120000)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QList<QMetaObject::Connection> connections {
        QObject::connect(&model, &DownloadViewModel::queuedDownloadsChanged, &loop, check),
        QObject::connect(&model, &DownloadViewModel::activeDownloadsChanged, &loop, check),
        QObject::connect(&model, &DownloadViewModel::completedDownloadsChanged, &loop, check),
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    return done();
}

void drainEvents(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString listingLine()
{
    return QStringLiteral("if-arg --flat-playlist repeat %1 out {\"url\":\"https://www.youtube.com/"
                          "watch?v=vid{n}\",\"title\":\"Entry {n}\",\"playlist_title\":\"Big\"}")
        .arg(entries);
}

QCoro::Task<void> timedSubmit(DownloadViewModel *model, const QElapsedTimer *clock, double *ms)
{
    co_await model->submit();
    *ms = clock->nsecsElapsed() / 1e6;
}

// What a list view does with the model's signals, without drawing: it reads the rows it is told
// about (headers only where they were reported changed) and the rows it would show.
struct ViewStandIn
{
    explicit ViewStandIn(DownloadListModel &model)
        : model(model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                const QList<int> &roles) {
                if (roles.contains(DownloadJobRoles::PlaylistHeaderRole))
                    ++headerChanges;
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    read(row);
            });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
            [this](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
    }
    void read(int row)
    {
        const QModelIndex index = model.index(row, 0);
        headers += model.data(index, DownloadJobRoles::PlaylistHeaderRole).isValid();
        model.data(index, Qt::DisplayRole);
    }
    void showTop()
    {
        for (int row = 0; row < std::min(30, model.rowCount()); ++row)
            read(row);
    }

    DownloadListModel &model;
    int headerChanges = 0;
    int inserted = 0;
    int headers = 0;
};

struct Round
{
    double filedMs = -1; // submit() until the last job is filed
    double submitReturnedMs = -1; // submit() until it returned
    double cancelMs = -1; // cancelling all jobs through the view model until all are filed
    double headerPassMs = -1; // one header pass over all rows, with a list model
    int headerChanges = 0; // header rows announced while the playlist was filed
};

Round playlistRound(bool withListModel)
{
    Round round;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("downloads"));
    const QString gate = dir.filePath(QStringLiteral("gate"));
    FakeYtDlp fake(dir.path());
    // The runs that start wait, so that only the listing and the filing are timed.
    fake.setScript(QStringList { listingLine(), QStringLiteral("if-arg --newline await ") + gate });

    QSettings settings(dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    ConfigurationService config(&settings, [downloads] { return downloads; });
    DownloadHistoryStore history(dir.filePath(QStringLiteral("history.sqlite")));
    ProcessExecutor executor(FakeYtDlp::programPath(), NetworkAccess::shared(),
        QUrl(QStringLiteral("http://127.0.0.1:9/oembed")), dir.filePath(QStringLiteral("app")));
    executor.setStopGracePeriod(std::chrono::milliseconds(200));
    PlaylistEnumerator enumerator(FakeYtDlp::programPath());
    DownloadManager manager(executor, history, config, &enumerator, nullptr,
        QUrl(QStringLiteral("https://i.ytimg.com")));
    DownloadViewModel model(manager);
    std::unique_ptr<DownloadListModel> list;
    std::unique_ptr<ViewStandIn> view;
    if (withListModel) {
        list = std::make_unique<DownloadListModel>(model);
        view = std::make_unique<ViewStandIn>(*list);
    }

    const auto allFiled = [&model] {
        return model.activeDownloads().size() + model.queuedDownloads().size() == entries;
    };
    model.setUrlInput(QStringLiteral("https://www.youtube.com/playlist?list=PLbig"));
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<void> submission = timedSubmit(&model, &clock, &round.submitReturnedMs);
    if (waitUntil(model, allFiled))
        round.filedMs = clock.nsecsElapsed() / 1e6;
    else
        std::fprintf(stderr, "filed only %lld of %d jobs\n",
            model.activeDownloads().size() + model.queuedDownloads().size(), entries);
    drainEvents([&] { return round.submitReturnedMs >= 0; });
    if (model.errorMessage())
        std::fprintf(stderr, "submit failed: %s\n", qPrintable(*model.errorMessage()));
    if (list) {
        QCoreApplication::processEvents(); // the deferred header announcement
        view->showTop();
        round.headerChanges = view->headerChanges;
        if (list->rowCount() != entries || view->inserted != entries || view->headers < 1)
            std::fprintf(stderr, "list model shows %d rows, %d inserted, %d headers read\n",
                list->rowCount(), view->inserted, view->headers);
        // A filter change makes the next header read compute the headers of every row again.
        constexpr int passes = 20;
        QElapsedTimer passClock;
        qint64 total = 0;
        for (int i = 0; i < passes; ++i) {
            list->setFilter(DownloadFilter::queued);
            list->setFilter(DownloadFilter::all);
            passClock.start();
            view->read(0);
            total += passClock.nsecsElapsed();
        }
        round.headerPassMs = total / 1e6 / passes;
    }

    // Cancel everything in the order shown, then let the stopped runs end.
    QList<QUuid> ids;
    for (const auto &job : model.activeDownloads())
        ids.append(job.id);
    for (const auto &job : model.queuedDownloads())
        ids.append(job.id);
    clock.restart();
    std::vector<QCoro::Task<void>> cancels;
    for (const QUuid &id : std::as_const(ids))
        cancels.push_back(model.cancelDownload(id));
    if (waitUntil(model, [&] { return model.completedDownloads().size() == ids.size(); }))
        round.cancelMs = clock.nsecsElapsed() / 1e6;
    QFile(gate).open(QIODevice::WriteOnly);
    drainEvents([&] {
        return manager.activeDownloads().isEmpty() && manager.queuedDownloads().isEmpty()
            && manager.updateStream().pendingCount() == 0;
    });
    if (model.errorMessage())
        std::fprintf(stderr, "cancel failed: %s\n", qPrintable(*model.errorMessage()));
    return round;
}

double bareListing()
{
    QTemporaryDir dir;
    FakeYtDlp fake(dir.path());
    fake.setScript(QStringList { listingLine() });
    PlaylistEnumerator enumerator(FakeYtDlp::programPath());
    QElapsedTimer clock;
    clock.start();
    const auto result = QCoro::waitFor(enumerator.enumeratePlaylist(
        QStringLiteral("https://www.youtube.com/playlist?list=PLbig")));
    const double ms = clock.nsecsElapsed() / 1e6;
    if (result.size() != entries)
        std::fprintf(stderr, "listing gave %lld entries\n", result.size());
    return ms;
}

// The view model alone, fed straight from the manager's stream: no child process runs.
double filingRound(bool withListModel)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
    ConfigurationService config(&settings, [] { return QDir::tempPath(); });
    DownloadHistoryStore history(dir.filePath(QStringLiteral("history.sqlite")));
    ProcessExecutor executor(FakeYtDlp::programPath(), NetworkAccess::shared(), QUrl());
    DownloadManager manager(executor, history, config, nullptr, nullptr, QUrl());
    DownloadViewModel model(manager);
    std::unique_ptr<DownloadListModel> list;
    std::unique_ptr<ViewStandIn> view;
    if (withListModel) {
        list = std::make_unique<DownloadListModel>(model);
        view = std::make_unique<ViewStandIn>(*list);
    }

    QList<DownloadJob> jobs;
    for (int i = 0; i < entries; ++i) {
        DownloadJob job;
        job.id = QUuid::createUuid();
        job.url = QStringLiteral("https://www.youtube.com/watch?v=vid%1").arg(i);
        job.title = QStringLiteral("Entry %1").arg(i);
        job.playlistGroupID = QUuid::createUuid();
        jobs.append(job);
    }
    QElapsedTimer clock;
    clock.start();
    JobUpdateStream &stream = manager.updateStream();
    for (DownloadJob &job : jobs) {
        job.status = DownloadStatus::queued();
        stream.publish(job);
    }
    for (DownloadJob &job : jobs) {
        for (double done : { 0.0, 0.5, 1.0 }) {
            DownloadProgress progress;
            progress.percentage = done;
            job.status = DownloadStatus::active(progress);
            stream.publish(job);
        }
        job.status = DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/tmp/f")));
        stream.publish(job);
    }
    if (!waitUntil(model, [&] { return model.completedDownloads().size() == entries; }))
        std::fprintf(stderr, "filing round did not finish\n");
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QList<double> filed, returned, cancelled, listed, filing;
    QList<double> filedListed, headerPass, filingListed;
    int headerChanges = 0;
    for (int i = 0; i < repetitions + 1; ++i) {
        const Round round = playlistRound(false);
        const Round listedRound = playlistRound(true);
        const double bare = bareListing();
        const double alone = filingRound(false);
        const double withList = filingRound(true);
        if (i == 0)
            continue;
        filed << round.filedMs;
        returned << round.submitReturnedMs;
        cancelled << round.cancelMs;
        listed << bare;
        filing << alone;
        filedListed << listedRound.filedMs;
        headerPass << listedRound.headerPassMs;
        headerChanges = listedRound.headerChanges;
        filingListed << withList;
    }
    std::printf("(a) playlist of %d entries, %d rounds, medians:\n", entries, repetitions);
    std::printf("    submit() until the last job is filed   %8.1f ms  (worst %.1f ms)\n",
        median(filed), *std::max_element(filed.cbegin(), filed.cend()));
    std::printf("    submit() until it returned             %8.1f ms\n", median(returned));
    std::printf("    the listing alone (PlaylistEnumerator) %8.1f ms\n", median(listed));
    std::printf(
        "    cancelling all %d through the view model %6.1f ms\n", entries, median(cancelled));
    std::printf("(b) view model alone: %d jobs, %d updates filed  %8.1f ms\n", entries, entries * 5,
        median(filing));
    std::printf("(c) with a DownloadListModel under \"All\":\n");
    std::printf("    (a) submit() until the last job is filed %6.1f ms  (worst %.1f ms)\n",
        median(filedListed), *std::max_element(filedListed.cbegin(), filedListed.cend()));
    std::printf("        header rows announced meanwhile      %6d\n", headerChanges);
    std::printf("        one header pass over %d rows     %8.3f ms\n", entries, median(headerPass));
    std::printf("    (b) %d jobs, %d updates filed        %8.1f ms\n", entries, entries * 5,
        median(filingListed));
    return 0;
}
