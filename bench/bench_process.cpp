// Timing harness for download runs through ProcessExecutor.
//
// (a) A loopback DASH download with Debian's yt-dlp through ProcessExecutor against the same
//     command run with a bare QProcess: the wall-time ratio (target <= 1.05).
// (b) A child printing 200,000 progress lines as fast as it can: through ProcessExecutor (every
//     line split, matched and reported) against the same child writing to /dev/null, and to a pipe
//     that a bare QProcess reads and discards.
//
// Usage: bench_process [repetitions [download|progress]]   (default 7 runs of both; medians)

#include "BusinessLogic/ProcessExecutor.h"
#include "BusinessLogic/ToolLocator.h"
#include "BusinessLogic/YtdlpArguments.h"
#include "FakeYtDlp.h"
#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// CPU time this process has used so far, in milliseconds.
double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall time of a bare QProcess run whose output is read and dropped (or sent to /dev/null).
double timeBareProcess(const QString &program, const QStringList &arguments, bool toDevNull,
    const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    if (toDevNull)
        process.setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(
        &process, &QProcess::readyReadStandardOutput, [&] { process.readAllStandardOutput(); });
    QObject::connect(
        &process, &QProcess::readyReadStandardError, [&] { process.readAllStandardError(); });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "bare run failed: %s\n", process.readAllStandardError().constData());
    return ms;
}

double timeExecutor(ProcessExecutor &executor, const QString &url, DownloadFormat format,
    const QString &folder, qint64 *reports)
{
    *reports = 0;
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    auto task = [](ProcessExecutor &executor, QString url, DownloadFormat format, QString folder,
                    qint64 *reports, bool *failed) -> QCoro::Task<> {
        try {
            co_await executor.execute(url, VideoQuality::standard360p, format,
                QUrl::fromLocalFile(folder), [reports](const DownloadProgress &) { ++*reports; },
                {});
        } catch (const DownloadError &error) {
            std::fprintf(stderr, "executor run failed: %s\n", qPrintable(error.payload()));
            *failed = true;
        }
    };
    QCoro::waitFor(task(executor, url, format, folder, reports, &failed));
    return failed ? -1 : clock.nsecsElapsed() / 1e6;
}

bool makeClip(const QString &folder)
{
    QProcess ffmpeg;
    ffmpeg.start("/usr/bin/ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
            "testsrc=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=2", "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f",
            "dash", "-seg_duration", "1", folder + "/clip.mpd" });
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

void benchDownload(int repetitions)
{
    const QString ytdlp = "/usr/bin/yt-dlp";
    if (!QFileInfo(ytdlp).isExecutable() || !QFileInfo("/usr/bin/ffmpeg").isExecutable()) {
        std::printf("(a) skipped: needs /usr/bin/yt-dlp and /usr/bin/ffmpeg\n");
        return;
    }
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("media"));
    QDir().mkpath(dir.filePath("app"));
    if (!makeClip(dir.filePath("media"))) {
        std::printf("(a) skipped: ffmpeg could not make the clip\n");
        return;
    }
    LoopbackHttpServer server;
    server.start();
    server.routeFolder("/media/", dir.filePath("media"));
    const QString url = server.url("/media/clip.mpd").toString();

    QNetworkAccessManager network;
    ProcessExecutor executor(ytdlp, &network, QUrl(), dir.filePath("app"));
    const QString appFolder = dir.filePath("app");

    QList<double> viaExecutor;
    QList<double> direct;
    qint64 reports = 0;
    for (int i = 0; i < repetitions + 1; ++i) {
        const QString a = dir.filePath(QStringLiteral("a%1").arg(i));
        const QString b = dir.filePath(QStringLiteral("b%1").arg(i));
        QDir().mkpath(a);
        QDir().mkpath(b);
        const QStringList arguments = YtdlpArguments::downloadArguments(url,
            VideoQuality::standard360p, DownloadFormat::mp4, {},
            ToolLocator::firstExisting(ToolLocator::ffmpegCandidates(appFolder)),
            ToolLocator::firstExisting(ToolLocator::denoCandidates(appFolder, QDir::homePath())));
        // Alternate the order so drift hits both sides alike; the first round only warms up.
        double e = 0;
        double d = 0;
        if (i % 2) {
            e = timeExecutor(executor, url, DownloadFormat::mp4, a, &reports);
            d = timeBareProcess(ytdlp, arguments, false, b);
        } else {
            d = timeBareProcess(ytdlp, arguments, false, b);
            e = timeExecutor(executor, url, DownloadFormat::mp4, a, &reports);
        }
        if (i == 0)
            continue;
        viaExecutor << e;
        direct << d;
    }
    const double me = median(viaExecutor);
    const double md = median(direct);
    std::printf("(a) loopback DASH download, %d runs each, median wall time:\n", repetitions);
    std::printf(
        "    through ProcessExecutor  %8.1f ms  (%lld reports in the last run)\n", me, reports);
    std::printf("    bare QProcess            %8.1f ms\n", md);
    std::printf("    ratio                    %8.3f\n", me / md);
}

void benchProgressFlood(int repetitions)
{
    const int lines = 200000;
    QTemporaryDir dir;
    FakeYtDlp fake(dir.path());
    // The run ends with its file, as a download does: a run without one fails.
    fake.setScript(QStringList {
        QStringLiteral("repeat %1 out [download]  45.3% of 12.34MiB at 1.23MiB/s ETA 00:07")
            .arg(lines),
        QStringLiteral("file media.mp4") });
    QNetworkAccessManager network;
    QDir().mkpath(dir.filePath("out"));
    ProcessExecutor executor(FakeYtDlp::programPath(), &network, QUrl(), dir.filePath("app"));

    QList<double> viaExecutor;
    QList<double> executorCpu;
    QList<double> devNull;
    QList<double> drained;
    qint64 reports = 0;
    for (int i = 0; i < repetitions + 1; ++i) {
        const double cpuBefore = cpuMs();
        const double e
            = timeExecutor(executor, "u", DownloadFormat::mp4, dir.filePath("out"), &reports);
        const double cpu = cpuMs() - cpuBefore;
        const double n = timeBareProcess(FakeYtDlp::programPath(), {}, true);
        const double p = timeBareProcess(FakeYtDlp::programPath(), {}, false);
        if (reports != lines)
            std::printf("    expected %d reports, got %lld\n", lines, reports);
        if (i == 0)
            continue;
        viaExecutor << e;
        executorCpu << cpu;
        devNull << n;
        drained << p;
    }
    const double me = median(viaExecutor);
    std::printf("(b) child printing %d progress lines, %d runs each, median wall time:\n", lines,
        repetitions);
    std::printf("    through ProcessExecutor  %8.1f ms  (%.0f lines/s parsed and reported)\n", me,
        lines / (me / 1000));
    std::printf("    application CPU time     %8.1f ms  (%.2f us per line)\n", median(executorCpu),
        median(executorCpu) * 1000 / lines);
    std::printf("    child alone to /dev/null %8.1f ms\n", median(devNull));
    std::printf("    child to a drained pipe  %8.1f ms\n", median(drained));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (only.isEmpty() || only == "download")
        benchDownload(repetitions);
    if (only.isEmpty() || only == "progress")
        benchProgressFlood(repetitions);
    return 0;
}
