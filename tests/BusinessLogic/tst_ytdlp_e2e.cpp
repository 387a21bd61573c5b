// Debian's real yt-dlp and ffmpeg, downloading a DASH clip and a progressive file that ffmpeg
// makes at test time and a loopback HTTP server serves.

#include "BusinessLogic/ProcessExecutor.h"
#include "BusinessLogic/ToolLocator.h"
#include "LoopbackHttpServer.h"
#include "TaskOutcome.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Outcome = TaskOutcome<ProcessResult, DownloadError>;

namespace {

const QString kYtdlp = QStringLiteral("/usr/bin/yt-dlp");
const QString kFfmpeg = QStringLiteral("/usr/bin/ffmpeg");

// Runs a tool to its end; for building fixtures only, before any download is under way.
QByteArray runTool(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(program, arguments);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!*ok)
        qWarning().noquote() << program << "failed:" << process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace

class YtdlpEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LoopbackHttpServer m_server;
    QNetworkAccessManager m_network;
    std::unique_ptr<ProcessExecutor> m_executor;
    QString m_downloads;

    QString clipURL() const { return m_server.url("/media/clip.mpd").toString(); }

    struct Run
    {
        Outcome outcome;
        QList<DownloadProgress> reports;
        int reportsWhileRunning = 0;
    };

    Run download(const QString &url, VideoQuality quality, DownloadFormat format,
        const QString &folder = QString())
    {
        Run run;
        const QUuid job = QUuid::createUuid();
        auto handler = [&run, this, job](const DownloadProgress &p) {
            run.reports.append(p);
            run.reportsWhileRunning += m_executor->isRunning(job) ? 1 : 0;
        };
        run.outcome = waitForOutcome<DownloadError>(m_executor->execute(url, quality, format,
            QUrl::fromLocalFile(folder.isEmpty() ? m_downloads : folder), handler, {}, job));
        return run;
    }

    // The height of the file's video stream and whether it has an audio stream.
    std::pair<int, bool> probe(const QString &file)
    {
        bool ok = false;
        const QByteArray json = runTool(
            "/usr/bin/ffprobe", { "-v", "error", "-show_streams", "-of", "json", file }, &ok);
        int height = 0;
        bool audio = false;
        for (const QJsonValue &stream :
            QJsonDocument::fromJson(json).object().value("streams").toArray()) {
            if (stream["codec_type"] == "video")
                height = stream["height"].toInt();
            audio = audio || stream["codec_type"] == "audio";
        }
        return { height, audio };
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(kYtdlp).isExecutable() || !QFileInfo(kFfmpeg).isExecutable())
            QSKIP("needs Debian's yt-dlp and ffmpeg in /usr/bin");
        // Debian's yt-dlp does not know --js-runtimes, which a Deno found anywhere would add.
        if (ToolLocator::firstExisting(
                ToolLocator::denoCandidates(m_dir.filePath("app"), QDir::homePath())))
            QSKIP("a Deno is installed, and Debian's yt-dlp rejects the argument it brings");
        // Loopback only; a proxy from the environment must not take the requests elsewhere.
        for (const char *variable :
            { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            qunsetenv(variable);

        const QString media = m_dir.filePath("media");
        m_downloads = m_dir.filePath("downloads");
        QVERIFY(QDir().mkpath(media));
        QVERIFY(QDir().mkpath(m_downloads));
        QVERIFY(QDir().mkpath(m_dir.filePath("app")));

        // Two seconds of 360p H.264 video and AAC audio as separate DASH representations.
        bool ok = false;
        runTool(kFfmpeg,
            { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                "testsrc=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=2", "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f",
                "dash", "-seg_duration", "1", media + "/clip.mpd" },
            &ok);
        QVERIFY2(ok, "ffmpeg could not make the DASH clip");
        // The same as one progressive file, whose height yt-dlp does not learn over HTTP.
        runTool(kFfmpeg,
            { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                "testsrc=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart",
                media + "/progressive.mp4" },
            &ok);
        QVERIFY2(ok, "ffmpeg could not make the progressive file");

        QVERIFY(m_server.start());
        m_server.routeFolder("/media/", media);
        m_executor = std::make_unique<ProcessExecutor>(
            kYtdlp, &m_network, QUrl("http://127.0.0.1:9/oembed"), m_dir.filePath("app"));
    }

    void cleanupTestCase() { m_executor.reset(); }

    void downloadsVideo()
    {
        const Run run = download(clipURL(), VideoQuality::standard360p, DownloadFormat::mp4);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        const ProcessResult &result = *run.outcome.value;

        const QString file = m_downloads + "/clip_360p.mp4";
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.outputPath, QUrl::fromLocalFile(file));
        QCOMPARE(result.actualHeight, 360);
        QCOMPARE(probe(file), std::make_pair(360, true));
        QCOMPARE(TestSupport::runFolders(m_downloads), QStringList());

        // Reports of the fragments (approximate totals) and a final report per track, each while
        // the child ran.
        QVERIFY(!run.reports.isEmpty());
        QCOMPARE(run.reportsWhileRunning, run.reports.size());
        QVERIFY(std::any_of(run.reports.begin(), run.reports.end(),
            [](const DownloadProgress &p) { return p.percentage < 1.0 && p.speed > 0; }));
        QCOMPARE(run.reports.last().percentage, 1.0);
        QVERIFY(run.reports.last().totalBytes > 0);
    }

    // A link to a plain file: no format has a known height, so only the last alternative of a
    // video quality's selector can take it, in both shapes of selector.
    void downloadsFileOfUnknownHeight_data()
    {
        QTest::addColumn<VideoQuality>("quality");
        QTest::newRow("360p, three alternatives") << VideoQuality::standard360p;
        QTest::newRow("1080p, three alternatives") << VideoQuality::high1080p;
        QTest::newRow("4k, four alternatives") << VideoQuality::high4k;
    }

    void downloadsFileOfUnknownHeight()
    {
        QFETCH(VideoQuality, quality);
        const QString folder = m_dir.filePath("unknown-height/" + rawValue(quality));
        QVERIFY(QDir().mkpath(folder));
        const Run run = download(m_server.url("/media/progressive.mp4").toString(), quality,
            DownloadFormat::mp4, folder);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        const ProcessResult &result = *run.outcome.value;

        // The template's height is unknown too: "NA", and no height is read.
        const QString file = folder + "/progressive_NAp.mp4";
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.outputPath, QUrl::fromLocalFile(file));
        QCOMPARE(result.actualHeight, std::optional<int>());
        QCOMPARE(probe(file), std::make_pair(360, true));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            QStringList { "progressive_NAp.mp4" });
    }

    void downloadsAudio()
    {
        const Run run = download(clipURL(), VideoQuality::high1080p, DownloadFormat::mp3);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        const ProcessResult &result = *run.outcome.value;

        // Audio has no height: the template writes "NA" and no height is read.
        const QString file = m_downloads + "/clip_NAp.mp3";
        QCOMPARE(result.outputPath, QUrl::fromLocalFile(file));
        QCOMPARE(result.actualHeight, std::optional<int>());
        QCOMPARE(probe(file), std::make_pair(0, true));
        QVERIFY(!run.reports.isEmpty());
        QCOMPARE(run.reportsWhileRunning, run.reports.size());
    }

    void readsMetadata()
    {
        const auto metadata = QCoro::waitFor(m_executor->fetchMetadata(clipURL()));
        QVERIFY(metadata);
        QCOMPARE(metadata->title, "clip");
        QCOMPARE(metadata->actualHeight, 360);
    }

    // Texts that look like options or commands stay links, and fail as links.
    void hostileLinksStayLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("an option") << "--version";
        QTest::newRow("shell characters")
            << "http://127.0.0.1:9/x.mpd; touch " + m_dir.filePath("pwned") + " && echo $(id)";
        QTest::newRow("blanks and quotes") << "'--exec' \"touch " + m_dir.filePath("pwned") + "\"";
    }

    void hostileLinksStayLinks()
    {
        QFETCH(QString, url);
        const Run run = download(url, VideoQuality::standard360p, DownloadFormat::mp4);
        QVERIFY(run.outcome.error);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("pwned")));
        if (url == "--version")
            QVERIFY2(run.outcome.error->payload().contains("is not a valid URL"),
                qPrintable(run.outcome.error->payload()));
    }

    // A download stopped half-way (the audio track's second segment never comes) leaves nothing
    // of itself behind: the finished video track, the audio's partial and fragment files go;
    // what the folder held before stays.
    void stoppedDownloadLeavesNothing()
    {
        const QString media = m_dir.filePath("media");
        QVERIFY(QFile::copy(media + "/clip.mpd", media + "/halfway.mpd"));
        const QString stuck = QStringLiteral("/media/chunk-stream1-00002.m4s");
        m_server.route(stuck, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response response;
            response.hang = true;
            return response;
        });
        const auto files = [this] {
            return QDir(m_downloads).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        };
        const QStringList before = files();
        m_server.clearRequests();

        const QUuid job = QUuid::createUuid();
        auto run = m_executor->execute(m_server.url("/media/halfway.mpd").toString(),
            VideoQuality::standard360p, DownloadFormat::mp4, QUrl::fromLocalFile(m_downloads), {},
            {}, job);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount(stuck) > 0, 60000);
        QTest::qWait(300);
        // All of it in the run's own folder.
        QCOMPARE(files(), before);
        const QStringList runs = TestSupport::runFolders(m_downloads);
        QCOMPARE(runs.size(), 1);
        const QStringList during = QDir(m_downloads + "/" + runs.first()).entryList(QDir::Files);
        QVERIFY2(during.size() > 1, qPrintable(during.join(", ")));
        QVERIFY(m_executor->stop(job));
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));
        m_server.removeRoute(stuck);
        QVERIFY(outcome.error);
        QCOMPARE(files(), before);
        QCOMPARE(TestSupport::runFolders(m_downloads), QStringList());
    }
};

QTEST_GUILESS_MAIN(YtdlpEndToEndTest)
#include "tst_ytdlp_e2e.moc"
