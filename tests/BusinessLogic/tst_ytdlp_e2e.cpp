// Debian's real yt-dlp and ffmpeg, downloading a DASH clip, an HLS stream and a progressive file
// that ffmpeg makes at test time and a loopback HTTP server serves.

#include "BusinessLogic/ProcessExecutor.h"
#include "BusinessLogic/ToolLocator.h"
#include "LoopbackHttpServer.h"
#include "TaskOutcome.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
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
                media + "/plain.mp4" },
            &ok);
        QVERIFY2(ok, "ffmpeg could not make the progressive file");
        // Four one-second segments of the same as an HLS stream.
        QVERIFY(QDir().mkpath(media + "/hls"));
        runTool(kFfmpeg,
            { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                "testsrc=size=640x360:rate=25:duration=4", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time",
                "1", "-hls_playlist_type", "vod", "-hls_segment_filename",
                media + "/hls/stream%d.ts", media + "/hls/stream.m3u8" },
            &ok);
        QVERIFY2(ok, "ffmpeg could not make the HLS stream");

        QVERIFY(m_server.start());
        m_server.routeFolder("/media/", media);
        // Links named after a test's title, and the clip's segments beside them.
        m_server.routeFolder("/named/", media);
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
        const Run run = download(
            m_server.url("/media/plain.mp4").toString(), quality, DownloadFormat::mp4, folder);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        const ProcessResult &result = *run.outcome.value;

        // The name has no height part, and no height is read.
        const QString file = folder + "/plain.mp4";
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.outputPath, QUrl::fromLocalFile(file));
        QCOMPARE(result.actualHeight, std::optional<int>());
        QCOMPARE(probe(file), std::make_pair(360, true));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "plain.mp4" });
    }

    void downloadsAudio()
    {
        const Run run = download(clipURL(), VideoQuality::high1080p, DownloadFormat::mp3);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        const ProcessResult &result = *run.outcome.value;

        // Audio has no height: the name has no height part, and no height is read.
        const QString file = m_downloads + "/clip.mp3";
        QCOMPARE(result.outputPath, QUrl::fromLocalFile(file));
        QCOMPARE(result.actualHeight, std::optional<int>());
        QCOMPARE(probe(file), std::make_pair(0, true));
        QVERIFY(!run.reports.isEmpty());
        QCOMPARE(run.reportsWhileRunning, run.reports.size());
    }

    // The names a download lands under: the title made fit for a file name (which widens some
    // characters to three bytes), then cut to 180 bytes on a character boundary, and a height part
    // only when the height is known. Each name is checked on disk, with its length in bytes; the
    // clip's downloads go through fragment files, whose longer names must fit as well.
    void fileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source"); // "clip.mpd": height 360; "plain.mp4": unknown
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");

        const auto mp4 = DownloadFormat::mp4;
        const auto mp3 = DownloadFormat::mp3;
        const QString clip = "clip.mpd";
        const QString plain = "plain.mp4";
        QTest::newRow("short title, known height")
            << "Short title" << clip << mp4 << "Short title_360p.mp4" << 20;
        QTest::newRow("unknown height: no height part")
            << "plain" << plain << mp4 << "plain.mp4" << 9;
        QTest::newRow("audio: no height part") << "tune" << clip << mp3 << "tune.mp3" << 8;
        QTest::newRow("100-character title stays whole")
            << QString("abcdefghij").repeated(10) << clip << mp4
            << QString("abcdefghij").repeated(10) + "_360p.mp4" << 109;
        QTest::newRow("long ASCII title")
            << QString("abcdefghij").repeated(30) << clip << mp4
            << QString("abcdefghij").repeated(18) + "_360p.mp4" << 189;

        // 285 bytes of UTF-8 in 145 characters.
        const QString umlauts = QString(140, QChar(0xDC)) + "-long";
        QTest::newRow("285-byte title, unknown height")
            << umlauts << plain << mp4 << QString(90, QChar(0xDC)) + ".mp4" << 184;
        QTest::newRow("285-byte title, fragments")
            << umlauts << clip << mp4 << QString(90, QChar(0xDC)) + "_360p.mp4" << 189;
        QTest::newRow("285-byte title, MP3")
            << umlauts << clip << mp3 << QString(90, QChar(0xDC)) + ".mp3" << 184;

        // Three bytes a character after one letter: 59 characters end at byte 178, and the 60th
        // does not fit.
        const QString cjk = QString::fromUtf8("\xe5\x8b\x95\xe7\x94\xbb"); // two characters
        QTest::newRow("Chinese, cut on a character boundary")
            << "a" + cjk.repeated(30) << clip << mp4
            << "a" + cjk.repeated(29) + cjk.left(1) + "_360p.mp4" << 187;
        // Words of six letters of two bytes each, and their blanks: the cut falls in the 14th.
        const QString word = QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
        QTest::newRow("Cyrillic words")
            << (word + " ").repeated(20) << clip << mp4
            << (word + " ").repeated(13) + word.left(5) + "_360p.mp4" << 188;
        // 180 bytes of Arabic letters stay whole; one letter more is cut away.
        const QString arabic = QString::fromUtf8("\xd9\x83\xd9\x84\xd9\x85\xd8\xa9"); // a word
        const QString atLimit = arabic.repeated(22) + arabic.left(2);
        QTest::newRow("Arabic at the limit")
            << atLimit << clip << mp4 << atLimit + "_360p.mp4" << 189;
        QTest::newRow("Arabic one letter over the limit")
            << atLimit + arabic.mid(2, 1) << clip << mp4 << atLimit + "_360p.mp4" << 189;

        // A cut that ends in blanks or dots leaves them out.
        QTest::newRow("blank at the cut")
            << QString(179, 'a') + " bc" << clip << mp4 << QString(179, 'a') + "_360p.mp4" << 188;
        QTest::newRow("blank at the cut, unknown height")
            << QString(179, 'a') + " bc" << plain << mp4 << QString(179, 'a') + ".mp4" << 183;
        QTest::newRow("dot and blank at the cut, MP3")
            << QString(178, 'a') + ". x" << clip << mp3 << QString(178, 'a') + ".mp3" << 182;
        QTest::newRow("wide question mark, then blank at the cut")
            << QString(176, 'a') + "? bc" << plain << mp4
            << QString(176, 'a') + QChar(0xFF1F) + ".mp4" << 183;

        // yt-dlp writes "/", ":" and "?" as wide characters of three bytes each.
        const QString slash = QString(QChar(0x29F8));
        QTest::newRow("widened characters")
            << "a/b: c?" << clip << mp4
            << "a" + slash + "b" + QChar(0xFF1A) + " c" + QChar(0xFF1F) + "_360p.mp4" << 22;
        QTest::newRow("every character widened")
            << QString(100, u'/') << clip << mp4 << slash.repeated(60) + "_360p.mp4" << 189;
    }

    void fileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, source);
        QFETCH(DownloadFormat, format);
        QFETCH(QString, name);
        QFETCH(int, bytes);

        // The generic extractor takes a bare link's title from its last path segment.
        const QString extension = source.mid(source.lastIndexOf('.'));
        m_server.routeFile("/named/" + title + extension, m_dir.filePath("media/" + source),
            extension == ".mpd" ? "application/dash+xml" : "video/mp4");
        const QString url = m_server.url("/named/").toString()
            + QString::fromLatin1(QUrl::toPercentEncoding(title)) + extension;
        const QString folder = m_dir.filePath("names/" + QString(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));

        const Run run = download(url, VideoQuality::standard360p, format, folder);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { name });
        QCOMPARE(run.outcome.value->outputPath, QUrl::fromLocalFile(folder + "/" + name));
        QCOMPARE(name.toUtf8().size(), bytes);
        QVERIFY(bytes <= 255);
    }

    // Any folder name a user can make is used as it is: nothing in it is read as part of yt-dlp's
    // output template ("%" fields, "$" variables, "~"). Each folder receives its file, whole, and
    // nothing lands anywhere else.
    void downloadFolderNamesAreTakenLiterally_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("percent") << "50% off";
        QTest::newRow("double percent") << "a%%b";
        QTest::newRow("template field") << "Films %(id)s";
        QTest::newRow("title field and format") << "%(title)s.%(ext)s";
        QTest::newRow("variable") << "x$HOME";
        QTest::newRow("braced variable") << "${HOME}y";
        QTest::newRow("double dollar") << "a$$b";
        QTest::newRow("tilde") << "~";
        QTest::newRow("tilde and user") << "~root";
        QTest::newRow("blanks") << "  two  blanks ";
        QTest::newRow("quotes") << "it's \"quoted\"";
        QTest::newRow("leading dash") << "-o x";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Vid\xC3\xA9os \xE5\x8B\x95\xE7\x94\xBB");
        QTest::newRow("250 bytes") << QString(249, 'n') + "%";
    }

    void downloadFolderNamesAreTakenLiterally()
    {
        QFETCH(QString, name);
        const QString parent = m_dir.filePath("folders/" + QString(QTest::currentDataTag()));
        const QString folder = parent + "/" + name;
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(QFileInfo(folder).fileName(), name);

        const Run run = download(m_server.url("/media/plain.mp4").toString(),
            VideoQuality::standard360p, DownloadFormat::mp4, folder);
        QVERIFY2(
            run.outcome.value, run.outcome.error ? qPrintable(run.outcome.error->payload()) : "");
        QCOMPARE(run.outcome.value->outputPath, QUrl::fromLocalFile(folder + "/plain.mp4"));
        QFile source(m_dir.filePath("media/plain.mp4"));
        QFile landed(folder + "/plain.mp4");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(landed.open(QIODevice::ReadOnly));
        QVERIFY(landed.readAll() == source.readAll());

        // Under the parent, the folder and its one file and nothing else.
        QStringList everything;
        QDirIterator it(parent,
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            everything << it.next().mid(parent.size() + 1);
        everything.sort();
        QCOMPARE(everything, (QStringList { name, name + "/plain.mp4" }));
        QCOMPARE(QDir::current().entryList({ "plain*" }, QDir::AllEntries | QDir::Hidden),
            QStringList());
    }

    // A stream that lacks a segment, after yt-dlp's own retries, is no download: the run fails,
    // saying so, and leaves nothing in the folder. (Left to itself yt-dlp skips the
    // segment and finishes a file without those seconds.)
    void missingFragmentFailsTheRun()
    {
        const QString gone = QStringLiteral("/media/hls/stream1.ts");
        m_server.route(gone, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response response;
            response.status = 404;
            return response;
        });
        const QString folder = m_dir.filePath("missing-fragment");
        QVERIFY(QDir().mkpath(folder));
        m_server.clearRequests();

        const Run run = download(m_server.url("/media/hls/stream.m3u8").toString(),
            VideoQuality::standard360p, DownloadFormat::mp4, folder);
        m_server.removeRoute(gone);
        QVERIFY(!run.outcome.value);
        QVERIFY(run.outcome.error);
        // Its fragment answered 404, but the video is there: part of its stream is not.
        QCOMPARE(*run.outcome.error, DownloadError::incompleteStream());
        QCOMPARE(run.outcome.error->description(),
            "Part of the stream could not be fetched. Please try again later.");
        QVERIFY(m_server.requestCount(gone) > 1);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList {});

        // The same stream whole lands, so it is the missing segment that failed the run.
        const Run whole = download(m_server.url("/media/hls/stream.m3u8").toString(),
            VideoQuality::standard360p, DownloadFormat::mp4, folder);
        QVERIFY2(whole.outcome.value,
            whole.outcome.error ? qPrintable(whole.outcome.error->payload()) : "");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "stream.mp4" });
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
