// Extracting a ~100 MB tar.xz must not freeze the event loop. A 1 ms precise timer runs on the
// main loop while the archive is unpacked through the product's code path; the longest gap
// between two of its turns is the longest time the loop was unavailable.
//
// Part 1: ArchiveExtractor::extractInBackground alone.
// Part 2: BinaryUpdater::ensureFFmpegExists end to end (streamed download with digest, digest
//         check, extraction, atomic install, clean-up), the archive served from loopback by a
//         separate process so that serving it costs this loop nothing.
//
// Usage: bench_extract [megabytes]   (default 100)

#include "BusinessLogic/ArchiveExtractor.h"
#include "BusinessLogic/BinaryUpdater.h"
#include "BusinessLogic/GitHubAPIClient.h"
#include "TestArchive.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

struct LoopWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int turns = 0;

    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = qMax(longest, now - last);
            last = now;
            ++turns;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        turns = 0;
        timer.start();
    }
    void stop()
    {
        timer.stop();
        longest = qMax(longest, clock.nsecsElapsed() - last);
    }
};

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForServer(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void report(const char *what, const LoopWatch &watch, qint64 elapsedMs)
{
    std::printf("%-34s %7lld ms   longest loop turn %6.1f ms   timer turns %d   %s\n", what,
        static_cast<long long>(elapsedMs), watch.longest / 1e6, watch.turns,
        watch.longest <= 50'000'000LL ? "PASS (<= 50 ms)" : "FAIL (> 50 ms)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;

    QTemporaryDir root;
    const QString serveFolder = root.filePath("serve");
    QDir().mkpath(serveFolder);
    const QString top = "ffmpeg-master-latest-linux64-gpl";
    const QString archiveName = top + ".tar.xz";
    const QString archive = serveFolder + "/" + archiveName;

    QElapsedTimer clock;
    clock.start();
    if (!TestArchive::writeLargeTarXz(archive, top + "/bin/ffmpeg", megabytes * 1024 * 1024,
            { TestArchive::Entry::file(top + "/LICENSE.txt", "GPL", 0644) })) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }
    const qint64 archiveSize = QFileInfo(archive).size();
    std::printf("archive: %.1f MB tar.xz of random data (%lld MB unpacked), made in %lld ms\n",
        archiveSize / 1048576.0, static_cast<long long>(megabytes),
        static_cast<long long>(clock.elapsed()));

    LoopWatch watch;
    int failures = 0;

    // Part 1: extraction only.
    {
        const QString target = root.filePath("extract");
        QDir().mkpath(target);
        watch.start();
        clock.restart();
        const std::optional<ArchiveExtractor::Failure> failure
            = QCoro::waitFor(ArchiveExtractor::extractInBackground(archive, target));
        const qint64 elapsed = clock.elapsed();
        watch.stop();
        if (failure) {
            std::fprintf(stderr, "extraction failed: %s\n", qPrintable(failure->text));
            return 1;
        }
        report("extraction (worker thread)", watch, elapsed);
        failures += watch.longest > 50'000'000LL;
        QDir(target).removeRecursively();
    }

    // Part 2: ensureFFmpegExists end to end.
    {
        QFile sums(serveFolder + "/checksums.sha256");
        if (!sums.open(QIODevice::WriteOnly))
            return 1;
        sums.write(fileSha256(archive) + "  " + archiveName.toUtf8() + "\n");
        sums.close();

        const quint16 port = freePort();
        QProcess server;
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start("python3",
            { "-m", "http.server", QString::number(port), "--bind", "127.0.0.1", "--directory",
                serveFolder });
        if (!server.waitForStarted() || !waitForServer(port)) {
            std::fprintf(stderr, "could not start the loopback server (python3 -m http.server)\n");
            return 1;
        }

        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("TMPDIR", QFile::encodeName(root.filePath("tmp")));
        QDir().mkpath(root.filePath("tmp"));
        QNetworkAccessManager network;
        QSettings settings(root.filePath("Zelp.conf"), QSettings::IniFormat);
        const QUrl base(QString("http://127.0.0.1:%1/").arg(port));
        GitHubAPIClient client(
            &network, GitHubAPIClient::latestReleaseEndpoint(base), Platform::Linux, "x86_64");
        BinaryUpdater::Options options;
        options.gitHubAPIBase = base;
        options.ffmpegSource = base;
        options.platform = Platform::Linux;
        options.machine = "x86_64";
        BinaryUpdater updater(&client, &network, &settings, options);

        watch.start();
        clock.restart();
        QString installed;
        QString error;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            try {
                installed = co_await updater.ensureFFmpegExists();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
        }());
        const qint64 elapsed = clock.elapsed();
        watch.stop();
        server.terminate();
        server.waitForFinished();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "ensureFFmpegExists failed: %s\n", qPrintable(error));
            return 1;
        }
        report("ensureFFmpegExists (end to end)", watch, elapsed);
        failures += watch.longest > 50'000'000LL;
        std::printf("installed %s (%.1f MB)\n", qPrintable(installed),
            QFileInfo(installed).size() / 1048576.0);
    }
    return failures == 0 ? 0 : 2;
}
