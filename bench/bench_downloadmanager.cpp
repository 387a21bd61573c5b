// Timing and memory harness for a large playlist through DownloadManager.
//
// A 10,000-entry playlist (the fake yt-dlp's flat listing) from submitPlaylist to the last
// publication a consumer receives: the 10,000 admissions (3 active, 9,997 queued) and the run
// start of the three admitted entries. The fake's downloads are slow (they sleep for a minute),
// so the three runs stay under way while the measurement lasts and no run finishes: what is timed
// is the listing, the admission of every entry and the delivery of every publication. Each round
// uses a fresh manager; the first round's memory figures are the ones that count (later rounds
// reuse memory the allocator already holds).
//
// Every round runs three times, with three consumers of the job-update stream:
//   view model: the application's DownloadViewModel, submitting the link through submit() and
//               filing every publication into its job lists (the figure the target is for);
//   list model: the same with a DownloadListModel under "All" over the view model, as the
//               downloads screen keeps one;
//   bare:       a function that records each publication.
// With a view model the last publication is received when the view model has filed it (one
// change signal of its lists per publication).
//
// Usage: bench_downloadmanager [rounds [entries]]   (default 5 rounds of 10,000 entries)

#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "FakeYtDlp.h"
#include "Services/ConfigurationService.h"
#include "Services/DownloadHistoryStore.h"
#include "ViewModels/DownloadListModel.h"
#include "ViewModels/DownloadViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

enum class Consumer { bare, viewModel, listModel };

const char *consumerName(Consumer consumer)
{
    switch (consumer) {
    case Consumer::bare:
        return "bare";
    case Consumer::viewModel:
        return "view model";
    case Consumer::listModel:
        return "list model";
    }
    return "";
}

const QString playlistLink = QStringLiteral("https://v.test/playlist?list=PLlong");

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Round
{
    double returnedMs = 0; // submitPlaylist has returned the group
    double lastPublicationMs = 0; // the consumer has the last publication
    qint64 rssBeforeKB = 0;
    qint64 rssAfterKB = 0;
    qint64 hwmAfterKB = 0;
    bool inOrder = false;
    qsizetype publications = 0;
};

Round runRound(int entries, Consumer consumer)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("downloads"));
    FakeYtDlp fake(dir.path());
    fake.setScript(QStringList {
        QStringLiteral("if-arg --flat-playlist repeat %1 out {\"url\":\"https://v.test/{n}\","
                       "\"title\":\"Entry {n}\",\"playlist_title\":\"Long\"}")
            .arg(entries),
        QStringLiteral("if-arg --flat-playlist exit 0"), QStringLiteral("sleep 60000") });

    QNetworkAccessManager network;
    ProcessExecutor executor(FakeYtDlp::programPath(), &network, QUrl(), dir.filePath("app"));
    executor.setStopGracePeriod(std::chrono::milliseconds(500));
    PlaylistEnumerator enumerator(FakeYtDlp::programPath());
    DownloadHistoryStore store(dir.filePath("history.sqlite"));
    QSettings settings(dir.filePath("Zelp.conf"), QSettings::IniFormat);
    ConfigurationService config(&settings);
    config.setDownloadLocation(QUrl::fromLocalFile(dir.filePath("downloads")));

    Round round;
    auto manager = std::make_unique<DownloadManager>(
        executor, store, config, &enumerator, nullptr, QUrl("https://i.ytimg.com"));
    const qsizetype expected = entries + std::min(entries, DownloadManager::maxConcurrentDownloads);
    std::vector<int> indices;
    indices.reserve(size_t(expected));
    QEventLoop loop;
    QElapsedTimer clock;
    std::unique_ptr<DownloadViewModel> viewModel;
    std::unique_ptr<DownloadListModel> listModel;
    qsizetype filed = 0;
    const auto received = [&] {
        if (filed == expected) {
            round.lastPublicationMs = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    };
    if (consumer == Consumer::bare) {
        manager->updateStream().setConsumer([&](const DownloadJob &job) {
            indices.push_back(job.playlistIndex.value_or(0));
            ++filed;
            received();
        });
    } else {
        viewModel = std::make_unique<DownloadViewModel>(*manager);
        if (consumer == Consumer::listModel)
            listModel = std::make_unique<DownloadListModel>(*viewModel);
        // Each filing changes exactly one of the two lists here: nothing leaves the waiting
        // list and nothing finishes while this is measured.
        for (auto changed : { &DownloadViewModel::queuedDownloadsChanged,
                 &DownloadViewModel::activeDownloadsChanged }) {
            QObject::connect(viewModel.get(), changed, &loop, [&] {
                ++filed;
                received();
            });
        }
    }

    round.rssBeforeKB = statusKB("VmRSS");
    clock.start();
    auto submit = [](DownloadManager *manager, DownloadViewModel *viewModel, Round *round,
                      QElapsedTimer *clock) -> QCoro::Task<> {
        if (viewModel) {
            viewModel->setUrlInput(playlistLink);
            co_await viewModel->submit();
            round->returnedMs = clock->nsecsElapsed() / 1e6;
            if (viewModel->errorMessage())
                std::fprintf(
                    stderr, "playlist failed: %s\n", qPrintable(*viewModel->errorMessage()));
            co_return;
        }
        try {
            co_await manager->submitPlaylist(
                playlistLink, VideoQuality::high1080p, DownloadFormat::mp4);
            round->returnedMs = clock->nsecsElapsed() / 1e6;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "playlist failed: %s\n", error.what());
        }
    };
    submit(manager.get(), viewModel.get(), &round, &clock);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    round.rssAfterKB = statusKB("VmRSS");
    round.hwmAfterKB = statusKB("VmHWM");
    round.publications = filed;

    if (viewModel) {
        // The lists as filed: the admitted entries running, the rest waiting, in entry order.
        for (const auto *list : { &viewModel->activeDownloads(), &viewModel->queuedDownloads() }) {
            for (const DownloadJobViewModel &job : *list)
                indices.push_back(job.title.sliced(6).toInt());
        }
        round.inOrder = round.publications == expected && qsizetype(indices.size()) == entries;
        for (int i = 0; round.inOrder && i < entries; ++i)
            round.inOrder = indices[size_t(i)] == i + 1;
        if (listModel)
            round.inOrder = round.inOrder && listModel->rowCount() == entries;
    } else {
        // Admissions in entry order, then the run start of the admitted entries.
        round.inOrder = round.publications == expected;
        for (int i = 0; round.inOrder && i < entries; ++i)
            round.inOrder = indices[size_t(i)] == i + 1;
        for (qsizetype i = entries; round.inOrder && i < expected; ++i)
            round.inOrder = indices[size_t(i)] == int(i - entries + 1);
    }

    // The manager stops its three children; wait for them before the folder goes.
    listModel.reset();
    viewModel.reset();
    manager.reset();
    QEventLoop settle;
    QTimer::singleShot(700, &settle, &QEventLoop::quit);
    settle.exec();
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int entries = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;

    // The view model first: the first run in the process pays for memory the allocator does not
    // hold yet, and that run should be the one the target is for.
    const Consumer consumers[] = { Consumer::viewModel, Consumer::listModel, Consumer::bare };
    QList<double> returned[3];
    QList<double> delivered[3];
    bool allInOrder = true;
    for (int i = 0; i < rounds; ++i) {
        for (int c = 0; c < 3; ++c) {
            const Round round = runRound(entries, consumers[c]);
            returned[c] << round.returnedMs;
            delivered[c] << round.lastPublicationMs;
            allInOrder = allInOrder && round.inOrder;
            std::printf("round %d, %-10s: returned %7.1f ms, last publication %7.1f ms, %lld "
                        "publications %s; VmRSS %lld -> %lld kB (+%.1f MB), VmHWM %lld kB (+%.1f "
                        "MB over the RSS before)\n",
                i + 1, consumerName(consumers[c]), round.returnedMs, round.lastPublicationMs,
                qlonglong(round.publications), round.inOrder ? "in entry order" : "OUT OF ORDER",
                qlonglong(round.rssBeforeKB), qlonglong(round.rssAfterKB),
                (round.rssAfterKB - round.rssBeforeKB) / 1024.0, qlonglong(round.hwmAfterKB),
                (round.hwmAfterKB - round.rssBeforeKB) / 1024.0);
        }
    }
    for (int c = 0; c < 3; ++c) {
        std::printf("%d entries, %d rounds, %-10s: median %.1f ms to the returned group, median "
                    "%.1f ms (min %.1f, max %.1f) to the last publication%s\n",
            entries, rounds, consumerName(consumers[c]), median(returned[c]), median(delivered[c]),
            *std::min_element(delivered[c].cbegin(), delivered[c].cend()),
            *std::max_element(delivered[c].cbegin(), delivered[c].cend()),
            consumers[c] == Consumer::viewModel ? " (target < 1000 ms)" : "");
    }
    std::printf("order %s\n", allInOrder ? "kept in every round" : "BROKEN");
    return allInOrder ? 0 : 1;
}
