#include "BusinessLogic/ProcessExecutor.h"
#include "BusinessLogic/ToolLocator.h"
#include "ErrorOutputCases.h"
#include "FakeYtDlp.h"
#include "SmallFileSystem.h"
#include "TaskOutcome.h"
#include "TestSupport.h"
#include "Utilities/BinaryError.h"
#include "YtdlpCommandLines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

using Outcome = TaskOutcome<ProcessResult, DownloadError>;

namespace {

const QString kSelector360
    = QStringLiteral("bestvideo[height<=360][vcodec^=avc1]+bestaudio[ext=m4a]/"
                     "bestvideo[height<=360]+bestaudio/best[height<=?360]");
const QString kSelectorAudio = QStringLiteral("bestaudio[ext=m4a]/bestaudio");

const QString kProgressLine
    = QStringLiteral("[download]  45.3% of 12.34MiB at 1.23MiB/s ETA 00:07");
const DownloadProgress kProgressReport { 45.3 / 100, 5861560, 12939427, 1289748, 7 };
const QString kFinalLine = QStringLiteral("[download] 100% of   12.34MiB in 00:00:02 at 5.60MiB/s");
const DownloadProgress kFinalReport { 1.0, 12939427, 12939427, 0, 0 };
// The file a run leaves that finishes: without one, a run fails.
const QString kLands = QStringLiteral("file media.mp4");

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

qint64 readPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// Gone, or a zombie waiting for a parent that no longer cares.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

} // namespace

class ProcessExecutorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeYtDlp> m_fake;
    std::unique_ptr<ProcessExecutor> m_executor;
    QNetworkAccessManager m_network;
    QString m_downloads;
    QString m_appFolder;

    Outcome download(const QString &url, QList<DownloadProgress> *reports = nullptr,
        VideoQuality quality = VideoQuality::high1080p, DownloadFormat format = DownloadFormat::mp4,
        const DownloadOptions &options = {})
    {
        auto handler = [reports](const DownloadProgress &p) {
            if (reports)
                reports->append(p);
        };
        return waitForOutcome<DownloadError>(m_executor->execute(
            url, quality, format, QUrl::fromLocalFile(m_downloads), handler, options));
    }

    // Each report leaves a file "read<n>" behind, which the fake's "await" can wait for.
    Outcome downloadSignallingReads(QList<DownloadProgress> *reports)
    {
        auto handler = [this, reports](const DownloadProgress &p) {
            reports->append(p);
            touch(m_dir->filePath(QStringLiteral("read%1").arg(reports->size())));
        };
        return waitForOutcome<DownloadError>(m_executor->execute("u", VideoQuality::high1080p,
            DownloadFormat::mp4, QUrl::fromLocalFile(m_downloads), handler, {}));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_downloads = m_dir->filePath("downloads");
        m_appFolder = m_dir->filePath("app");
        QVERIFY(QDir().mkpath(m_downloads));
        QVERIFY(QDir().mkpath(m_appFolder));
        m_fake = std::make_unique<FakeYtDlp>(m_dir->path());
        m_executor = std::make_unique<ProcessExecutor>(
            FakeYtDlp::programPath(), &m_network, QUrl("http://127.0.0.1:9/oembed"), m_appFolder);
    }

    void cleanup()
    {
        m_executor.reset();
        m_fake.reset();
        m_dir.reset();
    }

    // The child gets exactly this command line for every quality and format.
    void commandLine_data()
    {
        QTest::addColumn<VideoQuality>("quality");
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<QString>("selector"); // empty for the MP3 arguments

        const QList<std::pair<VideoQuality, QString>> selectors {
            { VideoQuality::audio_only, kSelectorAudio },
            { VideoQuality::standard360p, kSelector360 },
            { VideoQuality::standard480p,
                "bestvideo[height<=480][vcodec^=avc1]+bestaudio[ext=m4a]/"
                "bestvideo[height<=480]+bestaudio/best[height<=?480]" },
            { VideoQuality::standard720p,
                "bestvideo[height<=720][vcodec^=avc1]+bestaudio[ext=m4a]/"
                "bestvideo[height<=720]+bestaudio/best[height<=?720]" },
            { VideoQuality::high1080p, kSelector1080 },
            { VideoQuality::high1440p,
                "bestvideo[height<=1440][vcodec^=avc1]+bestaudio[ext=m4a]/"
                "bestvideo[height<=1440][vcodec^=vp9]+bestaudio[ext=m4a]/"
                "bestvideo[height<=1440]+bestaudio/best[height<=?1440]" },
            { VideoQuality::high4k,
                "bestvideo[height<=2160][vcodec^=avc1]+bestaudio[ext=m4a]/"
                "bestvideo[height<=2160][vcodec^=vp9]+bestaudio[ext=m4a]/"
                "bestvideo[height<=2160]+bestaudio/best[height<=?2160]" },
            { VideoQuality::high8k,
                "bestvideo[height<=4320][vcodec^=avc1]+bestaudio[ext=m4a]/"
                "bestvideo[height<=4320][vcodec^=vp9]+bestaudio[ext=m4a]/"
                "bestvideo[height<=4320]+bestaudio/best[height<=?4320]" },
        };
        for (const auto &[quality, selector] : selectors) {
            QTest::addRow("mp4 %s", qPrintable(rawValue(quality)))
                << quality << DownloadFormat::mp4 << selector;
            QTest::addRow("mp3 %s", qPrintable(rawValue(quality)))
                << quality << DownloadFormat::mp3 << QString();
        }
    }

    void commandLine()
    {
        QFETCH(VideoQuality, quality);
        QFETCH(DownloadFormat, format);
        QFETCH(QString, selector);

        // Tools in the application folder win over any the system has.
        touch(m_appFolder + "/ffmpeg");
        touch(m_appFolder + "/deno");
        m_fake->setScript({ m_fake->recordArguments(), kLands });
        const QString url = "https://www.youtube.com/watch?v=abc";
        DownloadOptions options;
        options.subtitleLanguage = "en";
        options.subtitleFormat = SubtitleFormat::vtt;

        const Outcome outcome = download(url, nullptr, quality, format, options);
        QVERIFY(outcome.value);

        QStringList expected = format == DownloadFormat::mp3
            ? audioBase(kFileNameTemplate)
            : videoBase(selector, kFileNameTemplate);
        if (format == DownloadFormat::mp4)
            expected << "--write-subs"
                     << "--sub-langs"
                     << "en"
                     << "--convert-subs"
                     << "vtt";
        expected << "--ffmpeg-location" << m_appFolder << "--js-runtimes"
                 << "deno:" + m_appFolder + "/deno"
                 << "--no-playlist"
                 << "--playlist-items"
                 << "1"
                 << "--" << url;
        QCOMPARE(m_fake->recordedArguments(), expected);
        QCOMPARE(TestSupport::runFolders(m_downloads), QStringList());
    }

    // The tools are looked for anew by each run: one installed meanwhile is used by the next.
    void toolsAreFoundForEachRun()
    {
        const QString homeDeno = QDir::homePath() + "/.deno/bin/deno";
        QDir(QDir::homePath() + "/.deno").removeRecursively();
        if (ToolLocator::firstExisting({ "/opt/homebrew/bin/deno", "/usr/local/bin/deno" }))
            QSKIP("a system Deno comes before the one under the home folder");
        const auto systemFfmpeg = ToolLocator::firstExisting(ToolLocator::ffmpegCandidates({}));

        m_fake->setScript({ m_fake->recordArguments(), kLands });
        QVERIFY(download("u").value);
        QStringList arguments = m_fake->recordedArguments();
        QCOMPARE(arguments.contains("--ffmpeg-location"), systemFfmpeg.has_value());
        QVERIFY(!arguments.contains("--js-runtimes"));

        touch(m_appFolder + "/ffmpeg");
        touch(homeDeno);
        QVERIFY(download("u").value);
        arguments = m_fake->recordedArguments();
        QCOMPARE(arguments.mid(arguments.indexOf("--ffmpeg-location"), 2),
            QStringList({ "--ffmpeg-location", m_appFolder }));
        QCOMPARE(arguments.mid(arguments.indexOf("--js-runtimes"), 2),
            QStringList({ "--js-runtimes", "deno:" + homeDeno }));
    }

    // Whatever the link holds, it reaches yt-dlp as one argument after "--".
    void linkIsOneArgument_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("option") << "--version";
        QTest::newRow("short option") << "-o/etc/passwd";
        QTest::newRow("blanks") << "https://example.com/a b  c";
        QTest::newRow("quotes") << "https://example.com/'a'\"b\"";
        QTest::newRow("shell") << "x; touch /tmp/zelp-pwned && echo $(id) `id` | cat > /dev/null &";
        QTest::newRow("line break") << "https://example.com/a\nb";
        QTest::newRow("glob") << "*";
        QTest::newRow("empty") << "";
    }

    void linkIsOneArgument()
    {
        QFETCH(QString, url);
        touch(m_appFolder + "/ffmpeg");
        touch(m_appFolder + "/deno");
        m_fake->setScript({ m_fake->recordArguments(), kLands });
        QVERIFY(download(url).value);
        const QStringList expected = videoBase(kSelector1080, kFileNameTemplate)
            + QStringList { "--ffmpeg-location", m_appFolder, "--js-runtimes",
                  "deno:" + m_appFolder + "/deno", "--no-playlist", "--playlist-items", "1", "--",
                  url };
        QCOMPARE(m_fake->recordedArguments(), expected);
        QVERIFY(!QFile::exists("/tmp/zelp-pwned"));
    }

    // Progress lines, the final line and lines that only look like them.
    void progressReports()
    {
        m_fake->setScript({
            kLands,
            "out [youtube] abc: Downloading webpage",
            "out " + kProgressLine,
            "out prefix text " + kProgressLine,
            "out [download]  50.0% of ~   1.58KiB at  204.56KiB/s ETA Unknown (frag 0/2)",
            "out [download] 100% of ~  12.34MiB in 00:00:02 at 5.60MiB/s",
            "out [download] 100% of 12.34XB in 00:00:02",
            "out [download] 100.0% of 1.00KiB in 00:01",
            "out " + kFinalLine,
            "out [Merger] Merging formats into \"x.mp4\"",
        });
        QList<DownloadProgress> reports;
        const Outcome outcome = download("u", &reports);
        QVERIFY(outcome.value);
        const QList<DownloadProgress> expected { kProgressReport, kProgressReport,
            DownloadProgress { 0.5, 808, 1617, 209469, 0 },
            DownloadProgress { 1.0, 1024, 1024, 0, 0 }, kFinalReport };
        QCOMPARE(reports, expected);
    }

    // A fragmented (DASH) download as Debian's yt-dlp prints it, captured against a loopback
    // clip of two tracks in six fragments each: an approximate total on every line but the two
    // final ones. Every progress line reports, so the job advances through each track.
    void fragmentedDownloadReportsProgress()
    {
        QFile transcript(TestSupport::sourceDir() + "/BusinessLogic/data/fragmented_download.txt");
        QVERIFY(transcript.open(QIODevice::ReadOnly));
        QStringList script;
        int progressLines = 0;
        for (const QByteArray &line : transcript.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            script << "out " + QString::fromUtf8(line);
            progressLines += line.startsWith("[download]") ? 1 : 0;
        }
        m_fake->setScript(QStringList { kLands } + script);
        QList<DownloadProgress> reports;
        const Outcome outcome = download("u", &reports);
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->actualHeight, 360);

        QCOMPARE(reports.size(), progressLines);
        QCOMPARE(reports.first(), (DownloadProgress { 16.7 / 100, 810, 4853, 58327, 0 }));
        const DownloadProgress videoDone { 1.0, 151633, 151633, 0, 0 };
        const DownloadProgress audioDone { 1.0, 43223, 43223, 0, 0 };
        const qsizetype videoEnd = reports.indexOf(videoDone);
        QVERIFY(videoEnd > 0);
        QCOMPARE(reports.last(), audioDone);
        for (const auto &[from, to] :
            { std::pair(qsizetype(0), videoEnd), std::pair(videoEnd + 1, reports.size() - 1) }) {
            QSet<double> steps;
            double peak = 0;
            for (qsizetype i = from; i < to; ++i) {
                QVERIFY(reports[i].speed > 0);
                steps.insert(reports[i].percentage);
                peak = std::max(peak, reports[i].percentage);
            }
            QVERIFY2(steps.size() >= 20, qPrintable(QString::number(steps.size())));
            QCOMPARE(peak, 1.0);
        }
    }

    // Reports reach the handler while the child still runs: the fake goes on only once the
    // first report has been handled.
    void reportsArriveWhileTheChildRuns()
    {
        m_fake->setScript({ kLands, "out " + kProgressLine, "await " + m_dir->filePath("read1"),
            "out " + kFinalLine });
        QList<DownloadProgress> reports;
        const Outcome outcome = downloadSignallingReads(&reports);
        QVERIFY(outcome.value);
        QCOMPARE(reports, QList<DownloadProgress>({ kProgressReport, kFinalReport }));
    }

    // A progress line cut across two reads is joined and gives its report once its end has
    // arrived. Each read ends in a whole progress line whose report tells the fake to go on.
    void lineCutAcrossReads()
    {
        const QString other = "[download]  10.0% of 1.00KiB at 1.00KiB/s ETA 00:01";
        const QByteArray first
            = (kProgressLine + "\n[download]  45.3% of 12.34MiB at 1.2").toUtf8();
        const QByteArray second = ("3MiB/s ETA 00:07\n" + other + "\n10").toUtf8();
        m_fake->setScript({
            kLands,
            "outhex " + QString::fromLatin1(first.toHex()),
            "await " + m_dir->filePath("read1"),
            "outhex " + QString::fromLatin1(second.toHex()),
            "await " + m_dir->filePath("read3"),
            "out 80",
        });
        QList<DownloadProgress> reports;
        const Outcome outcome = downloadSignallingReads(&reports);
        QVERIFY(outcome.value);
        QCOMPARE(reports,
            QList<DownloadProgress>({ kProgressReport, kProgressReport,
                DownloadProgress { 0.1, 102, 1024, 1024, 1 } }));
        QCOMPARE(outcome.value->actualHeight, 1080);
    }

    // Standard output is decoded as one stream: a character and a line cut between two reads
    // are joined, and a byte that is not UTF-8 costs nothing but itself. The file-path and
    // height lines are read right, not taken from an unrelated newer file.
    void outputIsDecodedAsAStream()
    {
        const QString name = QString::fromUtf8("Vid\u00e9o_1080p.mp4");
        const QByteArray path = ("/" + name).toUtf8(); // after the run folder's path
        const qsizetype cut = path.indexOf("\xc3\xa9") + 1; // inside the two bytes of "é"
        const QByteArray second = path.mid(cut) + "\n" + kProgressLine.toUtf8() + "\n10";
        m_fake->setScript({
            "file " + name,
            "sleep 20",
            "file other.mp4",
            "outhex " + QString::fromLatin1(QByteArray("[info] not UTF-8: \xff\n").toHex()),
            "outdir-",
            "outhex " + QString::fromLatin1(path.left(cut).toHex()),
            "drain",
            "outhex " + QString::fromLatin1(second.toHex()),
            "drain",
            "out 80",
        });
        QList<DownloadProgress> reports;
        const Outcome outcome = download("u", &reports);
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->outputPath, QUrl::fromLocalFile(m_downloads + "/" + name));
        QCOMPARE(outcome.value->actualHeight, 1080);
        QCOMPARE(reports, QList<DownloadProgress> { kProgressReport });
    }

    // The last lines, written right before the child exits, are still read.
    void outputWrittenJustBeforeExitIsRead()
    {
        m_fake->setScript({ kLands, "out " + kFinalLine, "out- 480", "exit 0" });
        QList<DownloadProgress> reports;
        const Outcome outcome = download("u", &reports);
        QVERIFY(outcome.value);
        QCOMPARE(reports, QList<DownloadProgress> { kFinalReport });
        QCOMPARE(outcome.value->actualHeight, 480);
    }

    // The file yt-dlp names after the move, in the run's folder, is the run's file; without one,
    // the newest media file there. It moves to the download folder; the rest of the run's folder
    // goes. A file of the download folder itself is another run's, whatever the output says.
    void outputFile_data()
    {
        QTest::addColumn<QString>("printed"); // "" prints nothing; "<d>/": in the download folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("named file wins over newer") << "a.mp4"
                                                    << "a.mp4";
        QTest::newRow("named file missing") << "gone.mp4"
                                            << "b.mp4";
        QTest::newRow("nothing named") << ""
                                       << "b.mp4";
        QTest::newRow("file of the download folder") << "<d>/other.mp4"
                                                     << "b.mp4";
    }

    void outputFile()
    {
        QFETCH(QString, printed);
        QFETCH(QString, expected);
        touch(m_downloads + "/other.mp4");
        QStringList script { "file a.mp4", "sleep 30", "file b.mp4", "out 360" };
        if (printed.startsWith("<d>/"))
            script << "out " + m_downloads + printed.mid(3);
        else if (!printed.isEmpty())
            script << "outpath " + printed;
        m_fake->setScript(script);
        const Outcome outcome = download("u");
        QVERIFY(outcome.value);
        if (!QFileInfo(m_downloads + "/other.mp4").birthTime().isValid() && expected == "b.mp4")
            QSKIP("this file system keeps no creation dates");
        QCOMPARE(outcome.value->outputPath, QUrl::fromLocalFile(m_downloads + "/" + expected));
        QCOMPARE(outcome.value->actualHeight, 360);
        QCOMPARE(QDir(m_downloads)
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({ expected, "other.mp4" }));
    }

    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::newRow("0, quiet") << QStringList { "exit 0" } << true << std::optional<QString>();
        QTest::newRow("0 with warnings") << QStringList { "err WARNING: slow", "exit 0" } << true
                                         << std::optional<QString>("WARNING: slow\n");
        QTest::newRow("0 with undecodable warnings")
            << QStringList { "errhex ff00", "exit 0" } << true << std::optional<QString>();
        QTest::newRow("1") << QStringList { "exit 1" } << false << std::optional<QString>();
        QTest::newRow("2") << QStringList { "exit 2" } << false << std::optional<QString>();
        QTest::newRow("255") << QStringList { "exit 255" } << false << std::optional<QString>();
    }

    void exitStatus()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, succeeds);
        QFETCH(std::optional<QString>, error);
        m_fake->setScript(QStringList { kLands } + script);
        const Outcome outcome = download("u");
        QCOMPARE(outcome.value.has_value(), succeeds);
        if (succeeds) {
            QCOMPARE(outcome.value->exitCode, 0);
            QCOMPARE(outcome.value->error, error);
            QCOMPARE(outcome.value->outputPath, QUrl::fromLocalFile(m_downloads + "/media.mp4"));
        } else {
            QVERIFY(outcome.error);
            QCOMPARE(*outcome.error, DownloadError::ytdlpError(QString()));
        }
    }

    // The child's error output selects the error.
    void classification_data() { addErrorOutputRows(); }

    void classification()
    {
        QFETCH(QString, stderrText);
        QFETCH(DownloadError, expected);

        // Through a failing child.
        m_fake->setScript(
            { "errhex " + QString::fromLatin1(stderrText.toUtf8().toHex()), "exit 1" });
        const Outcome outcome = download("u");
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, expected);
        // The error carries the output it was read from, for the failed card's finer text.
        QCOMPARE(outcome.error->errorOutput(), stderrText);
    }

    void undecodableErrorOutputIsEmpty()
    {
        m_fake->setScript(
            { "errhex 48545450204572726f7220343239ff", "exit 1" }); // "HTTP Error 429\xff"
        const Outcome outcome = download("u");
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, DownloadError::ytdlpError(QString()));
    }

    // yt-dlp may read standard input (an interactive option in the user's config, a password
    // prompt); the child's input is the null device, so such a read ends at once.
    void childrenGetNoInput_data()
    {
        QTest::addColumn<bool>("lookup");
        QTest::newRow("download") << false;
        QTest::newRow("metadata lookup") << true;
    }

    void childrenGetNoInput()
    {
        QFETCH(bool, lookup);
        m_fake->setScript({ "if-arg --newline " + kLands, "read-stdin", "if-arg --newline out 720",
            "if-arg --no-download out {\"title\":\"T\"}" });
        if (lookup) {
            const auto metadata = QCoro::waitFor(m_executor->extractMetadataJSON("u"));
            QVERIFY(metadata);
            QCOMPARE(metadata->title, QStringLiteral("T"));
        } else {
            const Outcome outcome = download("u");
            QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->payload()) : "");
            QCOMPARE(outcome.value->actualHeight, 720);
        }
    }

    // A yt-dlp that cannot be launched fails the run with the tool's own text for the reason,
    // as Settings names it, and the platform's words behind it.
    void failedLaunch_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing-yt-dlp"
                                 << "yt-dlp binary not found or not executable."
                                 << "No such file";
        QTest::newRow("not executable") << "not-executable"
                                        << "Permission denied when executing yt-dlp."
                                        << "Permission denied";
        QTest::newRow("not a program") << "not-a-program"
                                       << "Failed to execute yt-dlp. Please check the installation."
                                       << "Exec format error";
    }

    void failedLaunch()
    {
        QFETCH(QString, binary);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        touch(m_dir->filePath("not-executable"));
        touch(m_dir->filePath("not-a-program"));
        QVERIFY(QFile::setPermissions(m_dir->filePath("not-a-program"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeUser));
        ProcessExecutor executor(m_dir->filePath(binary), &m_network, QUrl(), m_appFolder);
        int reports = 0;
        const auto outcome = waitForOutcome<BinaryError>(executor.execute("u",
            VideoQuality::high1080p, DownloadFormat::mp4, QUrl::fromLocalFile(m_downloads),
            [&](const DownloadProgress &) { ++reports; }, {}));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), BinaryError::Kind::executionFailed);
        QCOMPARE(outcome.error->description(), text);
        QVERIFY2(outcome.error->payload().startsWith("Failed to launch yt-dlp process: ")
                && outcome.error->payload().contains(reason),
            qPrintable(outcome.error->payload()));
        QCOMPARE(reports, 0);
    }

    // yt-dlp keeps a conversion's source and a merge's tracks for the run's judgement; they go
    // with the run folder, and only the finished file and the subtitles asked for land.
    void intermediatesStayBehind_data()
    {
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("landed");
        QTest::newRow("merge with converted subtitles")
            << DownloadFormat::mp4
            << QStringList { "clip_360p.f1.mp4", "clip_360p.f2.m4a", "clip_360p.en.srt",
                   "clip_360p.en.vtt", "clip_360p.mp4" }
            << QStringList { "clip_360p.en.vtt", "clip_360p.mp4" };
        QTest::newRow("MP3 and its source")
            << DownloadFormat::mp3 << QStringList { "tune.m4a", "tune.mp3" }
            << QStringList { "tune.mp3" };
    }

    void intermediatesStayBehind()
    {
        QFETCH(DownloadFormat, format);
        QFETCH(QStringList, written);
        QFETCH(QStringList, landed);
        QStringList script;
        for (const QString &name : written)
            script << "file " + name;
        m_fake->setScript(script + QStringList { "outpath " + written.last() });
        DownloadOptions options;
        options.subtitleLanguage = "en";
        options.subtitleFormat = SubtitleFormat::vtt;
        const Outcome outcome = download("u", nullptr, VideoQuality::high1080p, format, options);
        QVERIFY(outcome.value);
        QCOMPARE(
            outcome.value->outputPath, QUrl::fromLocalFile(m_downloads + "/" + written.last()));
        QCOMPARE(QDir(m_downloads)
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            landed);
    }

    // Why a run failed, as the user reads it: each cause that yt-dlp's words alone would blame on
    // the link names itself and what to do, and the causes the texts were written for keep them.
    // Nothing of a failed run is left in the download folder. "<d>" is the download folder,
    // "<reason>" the system's words for what the setup did to it.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("setup"); // what happens to the folder while the child waits
        QTest::addColumn<QStringList>("script"); // after the setup
        QTest::addColumn<qint64>("freeSpace"); // as the file system reports it; -1: as it is
        QTest::addColumn<QString>("text");

        const QString noFile = "The download ended without saving a file. Please check the URL "
                               "and try again.";
        const QString disk = "Insufficient disk space. Please free up space and try again.";
        const QString notWritable
            = QString::fromUtf8("Cannot save to the download folder \u201c<d>\u201d (<reason>). "
                                "Please make it writable "
                                "or choose another folder in Settings.");
        const QString unavailable = QString::fromUtf8(
            "The download folder \u201c<d>\u201d is not available (<reason>) \u2014 it may have "
            "been removed or disconnected. Please reconnect it or choose another folder in "
            "Settings.");
        const QStringList cutMp3 { "file tune.m4a", "file tune.mp3", "outpath tune.mp3" };
        const QStringList fails { "file clip.mp4", "outpath clip.mp4" };

        QTest::newRow("status 0, nothing written")
            << "" << QStringList { "out [download] 100% of 1.00KiB in 00:01" } << -1LL << noFile;
        QTest::newRow("status 0, only a partial piece")
            << "" << QStringList { "file clip.mp4.part" } << -1LL << noFile;
        QTest::newRow("status 0, skipped as already there")
            << ""
            << QStringList { "out [download] clip.mp4 has already been downloaded", "out 360" }
            << -1LL << noFile;
        // ffmpeg 5.1 cuts the file short on a full disk and exits 0; so does yt-dlp.
        QTest::newRow("status 0 over a file cut by a full disk") << "" << cutMp3 << 4096LL << disk;
        QTest::newRow("status 0, the output names a full disk") << ""
                                                                << cutMp3
                + QStringList { "err WARNING: Unable to write: [Errno 28] No space left on "
                                "device" } << -1LL << disk;
        QTest::newRow("merge out of space")
            << ""
            << QStringList { "file clip.f1.mp4", "file clip.f2.m4a",
                   "err ERROR: Postprocessing: Conversion failed!", "exit 1" }
            << 0LL << disk;
        QTest::newRow("conversion failed with space to spare")
            << ""
            << QStringList { "file clip.f1.mp4", "err ERROR: Postprocessing: Conversion failed!",
                   "exit 1" }
            << -1LL << "Download failed. Please check the URL and try again.";
        QTest::newRow("a fragment missing")
            << ""
            << QStringList { "err ERROR: [download] Got error: HTTP Error 404: File not found. "
                             "Giving up after 10 retries",
                   "err ERROR: fragment 2 not found, unable to continue", "exit 1" }
            << -1LL << "Part of the stream could not be fetched. Please try again later.";
        QTest::newRow("a missing video keeps its text")
            << "" << QStringList { "err ERROR: HTTP Error 404: Not Found", "exit 1" } << -1LL
            << QString::fromUtf8(
                   "Video not found \u2014 the URL may be wrong or the video was removed.");
        QTest::newRow("folder read-only from the start")
            << "read-only" << fails << -1LL << notWritable;
        QTest::newRow("folder turned read-only during the run")
            << "read-only later" << fails << -1LL << notWritable;
        QTest::newRow("folder removed during the run") << "remove" << fails << -1LL << unavailable;
        QTest::newRow("folder unmounted during the run")
            << "unmount" << fails << -1LL << unavailable;
        QTest::newRow("finished file cannot leave the run folder")
            << "bind" << fails << -1LL
            << QString::fromUtf8("The finished file could not be moved into the download folder "
                                 "\u201c<d>\u201d (<reason>). Please check the folder and try "
                                 "again.");
    }

    void failureTexts()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, script);
        QFETCH(qint64, freeSpace);
        QFETCH(QString, text);

        // Root is refused by a read-only file system only; others by permissions as well.
        const bool root = ::geteuid() == 0;
        std::optional<SmallFileSystem> fileSystem;
        if (setup == "unmount" || setup == "bind" || (root && setup.startsWith("read-only"))) {
            fileSystem.emplace(m_downloads, 1 << 20, setup == "read-only");
            if (!fileSystem->mounted())
                QSKIP(qPrintable(fileSystem->reason()));
        } else if (setup == "read-only") {
            QVERIFY(QFile::setPermissions(m_downloads, QFile::ReadOwner | QFile::ExeOwner));
        }
        QString reason;
        if (setup.startsWith("read-only"))
            reason = QString::fromLocal8Bit(std::strerror(root ? EROFS : EACCES));
        else if (setup == "remove" || setup == "unmount")
            reason = QString::fromLocal8Bit(std::strerror(ENOENT));
        else if (setup == "bind")
            reason = QString::fromLocal8Bit(std::strerror(EXDEV));

        const QString go = m_dir->filePath("go");
        m_fake->setScript((setup.isEmpty() || setup == "read-only" ? QStringList {}
                                                                   : QStringList { "await " + go })
            + script);
        if (freeSpace >= 0)
            m_executor->setFreeSpaceProbe(
                [freeSpace](const QString &) { return std::optional<qint64>(freeSpace); });
        auto run = m_executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), {}, {});

        QString runFolder;
        if (!setup.isEmpty() && setup != "read-only") {
            QTRY_COMPARE(TestSupport::runFolders(m_downloads).size(), 1);
            runFolder = m_downloads + "/" + TestSupport::runFolders(m_downloads).first();
            if (setup == "read-only later") {
                if (root)
                    QVERIFY(fileSystem->remountReadOnly());
                else
                    QVERIFY(QFile::setPermissions(runFolder, QFile::ReadOwner | QFile::ExeOwner));
            } else if (setup == "remove") {
                QVERIFY(QDir(m_downloads).removeRecursively());
            } else if (setup == "unmount") {
                fileSystem->unmount();
            } else if (setup == "bind") {
                // The download folder becomes a mount of its own over the same files: the run
                // folder, held open through the old mount, is there by name, and a rename out of
                // it crosses mounts.
                const QByteArray path = QFile::encodeName(m_downloads);
                QVERIFY2(
                    ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0,
                    std::strerror(errno));
            }
            touch(go);
        }
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));
        if (setup == "bind")
            ::umount2(QFile::encodeName(m_downloads).constData(), MNT_DETACH);
        if (setup == "read-only" && !root)
            QFile::setPermissions(
                m_downloads, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->description(),
            QString(text).replace("<d>", m_downloads).replace("<reason>", reason));
        QCOMPARE(outcome.error->namesItsCause(),
            outcome.error->kind() != DownloadError::Kind::videoUnavailable
                && outcome.error->kind() != DownloadError::Kind::ytdlpError);
        // The cut file and the run's intermediates went with its folder. A folder on a file
        // system turned read-only, or with a mount on it, stays, empty, for a later clear-up.
        const QStringList left
            = QDir(m_downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : left)
            QVERIFY2(name.startsWith(".zelp-run-") && QDir(m_downloads + "/" + name).isEmpty(),
                qPrintable(name));
        if (setup != "bind" && !(root && setup == "read-only later"))
            QCOMPARE(left, QStringList());
    }

    // Two runs at once keep their output apart.
    void concurrentRunsAreIndependent()
    {
        m_fake->setScript({ "if-arg a file a.mp4",
            "if-arg a out [download]  10.0% of 1.00KiB at 1.00KiB/s ETA 00:01",
            "if-arg a sleep 300", "if-arg a out 720", "if-arg a exit 0",
            "out [download]  50.0% of 1.00KiB at 1.00KiB/s ETA 00:01", "sleep 100",
            "err-  second failed", "exit 3" });
        QList<DownloadProgress> first;
        auto firstRun = m_executor->execute("a", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), [&](const DownloadProgress &p) { first.append(p); },
            {});
        QList<DownloadProgress> second;
        auto secondRun = m_executor->execute("b", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), [&](const DownloadProgress &p) { second.append(p); },
            {});

        const Outcome secondOutcome = waitForOutcome<DownloadError>(std::move(secondRun));
        const Outcome firstOutcome = waitForOutcome<DownloadError>(std::move(firstRun));
        QVERIFY(firstOutcome.value);
        QCOMPARE(firstOutcome.value->actualHeight, 720);
        QCOMPARE(firstOutcome.value->error, std::optional<QString>());
        QCOMPARE(first, QList<DownloadProgress>({ DownloadProgress { 0.1, 102, 1024, 1024, 1 } }));
        QVERIFY(secondOutcome.error);
        QCOMPARE(*secondOutcome.error, DownloadError::ytdlpError(" second failed"));
        QCOMPARE(second, QList<DownloadProgress>({ DownloadProgress { 0.5, 512, 1024, 1024, 1 } }));
    }

    // Two runs at once that yt-dlp names alike each end with a file of their own: the first to
    // finish takes the first free name, the other the next, and the subtitles follow their video.
    // Neither writes over the other, nor over what the folder held.
    void sameNamesGiveFilesOfTheirOwn()
    {
        touch(m_downloads + "/clip_720p.mp4");
        m_fake->setScript({ "file clip_720p.mp4.part", "file clip_720p.mp4",
            "file clip_720p.en.vtt", "if-arg a await " + m_dir->filePath("go-a"),
            "if-arg b await " + m_dir->filePath("go-b"), "outpath clip_720p.mp4", "out 720" });
        DownloadOptions subtitles;
        subtitles.subtitleLanguage = "en";
        subtitles.subtitleFormat = SubtitleFormat::vtt;
        const auto start = [this, subtitles](const QString &url) {
            return m_executor->execute(url, VideoQuality::high1080p, DownloadFormat::mp4,
                QUrl::fromLocalFile(m_downloads), {}, subtitles);
        };
        auto first = start("a");
        auto second = start("b");
        QTRY_COMPARE(TestSupport::runFolders(m_downloads).size(), 2);
        touch(m_dir->filePath("go-b"));
        const Outcome b = waitForOutcome<DownloadError>(std::move(second));
        touch(m_dir->filePath("go-a"));
        const Outcome a = waitForOutcome<DownloadError>(std::move(first));
        QVERIFY(a.value && b.value);

        const auto contentOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QCOMPARE(b.value->outputPath, QUrl::fromLocalFile(m_downloads + "/clip_720p (2).mp4"));
        QCOMPARE(a.value->outputPath, QUrl::fromLocalFile(m_downloads + "/clip_720p (3).mp4"));
        QCOMPARE(contentOf(m_downloads + "/clip_720p.mp4"), "x");
        QCOMPARE(contentOf(m_downloads + "/clip_720p (2).mp4"), "media of b\n");
        QCOMPARE(contentOf(m_downloads + "/clip_720p (2).en.vtt"), "media of b\n");
        QCOMPARE(contentOf(m_downloads + "/clip_720p (3).mp4"), "media of a\n");
        QCOMPARE(contentOf(m_downloads + "/clip_720p (3).en.vtt"), "media of a\n");
        QCOMPARE(
            QDir(m_downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ "clip_720p (2).en.vtt", "clip_720p (2).mp4", "clip_720p (3).en.vtt",
                "clip_720p (3).mp4", "clip_720p.mp4" }));
    }

    // Stopping a download takes down the child's whole process group, a grandchild that ignores
    // SIGTERM included.
    void stopEndsTheProcessGroup()
    {
        const QString childPid = m_dir->filePath("child.pid");
        const QString grandchildPid = m_dir->filePath("grandchild.pid");
        m_fake->setScript(
            { "ignore-term", "grandchild " + grandchildPid, "pid " + childPid, "sleep 30000" });
        m_executor->setStopGracePeriod(std::chrono::milliseconds(300));
        const QUuid job = QUuid::createUuid();
        auto run = m_executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), {}, {}, job);
        QTRY_VERIFY(readPid(childPid) > 0 && readPid(grandchildPid) > 0);
        QVERIFY(m_executor->isRunning(job));
        QVERIFY(!m_executor->stop(QUuid::createUuid()));

        QVERIFY(m_executor->stop(job));
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), DownloadError::Kind::ytdlpError);
        QVERIFY(processGone(readPid(childPid)));
        QTRY_VERIFY(processGone(readPid(grandchildPid)));
        QVERIFY(!m_executor->isRunning(job));
        QVERIFY(!m_executor->stop(job));
    }

    // A child that honours SIGTERM ends without waiting for the grace period.
    void stopTerminatesFirst()
    {
        const QString childPid = m_dir->filePath("child.pid");
        m_fake->setScript({ "pid " + childPid, "sleep 30000" });
        m_executor->setStopGracePeriod(std::chrono::seconds(60));
        const QUuid job = QUuid::createUuid();
        auto run = m_executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), {}, {}, job);
        QTRY_VERIFY(readPid(childPid) > 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_executor->stop(job));
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));
        QVERIFY(outcome.error);
        QVERIFY2(clock.elapsed() < 20000, "the child should have ended on SIGTERM");
    }

    // Children never outlive the executor, and nothing waits for them for ever: destroying it
    // with a download or a metadata lookup under way kills the child with its group and ends the
    // waiting coroutine there and then (the download with an error, the lookup with no answer),
    // so that its frame is freed rather than left suspended.
    void destructionEndsWaitingRuns_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("download") << true;
        QTest::newRow("metadata lookup") << false;
    }

    void destructionEndsWaitingRuns()
    {
        QFETCH(bool, download);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess")));
        const QString childPid = m_dir->filePath("child.pid");
        const QString grandchildPid = m_dir->filePath("grandchild.pid");
        // The download has begun its file, which goes with it.
        m_fake->setScript({ "if-arg --newline file clip.mp4.part",
            "if-arg --newline out [download]  10.0% of 1.00KiB at 1.00KiB/s ETA 00:01",
            "ignore-term", "grandchild " + grandchildPid, "pid " + childPid, "sleep 30000" });
        // Lives in the awaiting frame: its destructor runs when that frame is freed.
        struct FrameGuard
        {
            int *freed;
            ~FrameGuard() { ++*freed; }
        };
        int freed = 0;
        std::optional<bool> failed;
        bool progressed = false;
        auto watch = [](ProcessExecutor *executor, QString folder, bool download, int *freed,
                         std::optional<bool> *failed, bool *progressed) -> QCoro::Task<> {
            const FrameGuard guard { freed };
            if (download) {
                try {
                    co_await executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
                        QUrl::fromLocalFile(folder),
                        [progressed](const DownloadProgress &) { *progressed = true; }, {});
                    *failed = false;
                } catch (const DownloadError &) {
                    *failed = true;
                }
            } else {
                // Not a video-site link: straight to the yt-dlp lookup.
                *failed = !(co_await executor->fetchMetadata("u")).has_value();
            }
        };
        // Not kept: a task nobody holds frees its frame when it ends.
        watch(m_executor.get(), m_downloads, download, &freed, &failed, &progressed);
        QTRY_VERIFY(readPid(childPid) > 0 && readPid(grandchildPid) > 0);
        // The progress line follows the file: once it is read, the file is there.
        if (download)
            QTRY_VERIFY(progressed);
        QVERIFY(!failed);
        QCOMPARE(freed, 0);

        const QStringList runs = TestSupport::runFolders(m_downloads);
        QCOMPARE(runs.size(), download ? 1 : 0);
        if (download)
            QVERIFY(QFile::exists(m_downloads + "/" + runs.first() + "/clip.mp4.part"));
        m_executor.reset();
        QCOMPARE(failed, std::optional<bool>(true));
        QCOMPARE(freed, 1);
        QCOMPARE(
            QDir(m_downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        QTRY_VERIFY(processGone(readPid(childPid)));
        QTRY_VERIFY(processGone(readPid(grandchildPid)));
    }

    // A stopped or failed run removes its own folder with everything it wrote there, whatever the
    // names, and nothing else: not what the download folder held before it (a file of the same
    // name, another run's partial file), nor a file another run finished while it ran.
    void unfinishedRunsLeaveNothing_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("end"); // after the files, once the test lets it go on
        QTest::newRow("stopped") << true << QStringList { "sleep 30000" };
        QTest::newRow("failed by itself") << false
                                          << QStringList { "err ERROR: unable to download video "
                                                           "data: HTTP Error 403: Forbidden",
                                                 "exit 1" };
        QTest::newRow("disk full")
            << false
            << QStringList { "err ERROR: unable to write data: [Errno 28] No space left on device",
                   "exit 1" };
    }

    void unfinishedRunsLeaveNothing()
    {
        QFETCH(bool, stopped);
        QFETCH(QStringList, end);

        const QStringList before { "clip.mp4", "clip.f137.mp4.part", "clip.f140.m4a",
            "other.part" };
        for (const QString &name : before)
            touch(m_downloads + "/" + name);
        const QString childPid = m_dir->filePath("child.pid");
        m_fake->setScript(
            QStringList { "file clip.f137.mp4.part", "file clip.f137.mp4.ytdl",
                "file clip.f137.mp4.part-Frag1", "file clip.f140.m4a", "file clip.temp.mp4",
                "file clip.mp4", "file unrelated name", "outpath clip.mp4", "pid " + childPid,
                "await " + m_dir->filePath("go") }
            + end);
        m_executor->setStopGracePeriod(std::chrono::milliseconds(500));
        const QUuid job = QUuid::createUuid();
        auto run = m_executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), {}, {}, job);
        QTRY_VERIFY(readPid(childPid) > 0);
        // Finished meanwhile by another run, under a name this run also wrote.
        touch(m_downloads + "/clip.temp.mp4");
        touch(m_dir->filePath("go"));
        if (stopped)
            QVERIFY(m_executor->stop(job));
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));
        QVERIFY(outcome.error);
        QStringList expected = before + QStringList { "clip.temp.mp4" };
        expected.sort();
        QCOMPARE(QDir(m_downloads)
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            expected);
    }

    // While a run goes on, its folder is put aside and a symbolic link to a folder of someone
    // else's takes its name. However the run ends, nothing where the link leads is touched: the
    // run's files leave the folder that was made for it (for a run that finishes) or go with it.
    void swappedRunFolderKeepsWhatItLeadsTo_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("failure") << "failure";
        QTest::newRow("finish") << "finish";
        QTest::newRow("quit") << "quit";
    }

    void swappedRunFolderKeepsWhatItLeadsTo()
    {
        QFETCH(QString, end);
        const QString victim = m_dir->filePath("victim");
        const QMap<QString, QByteArray> kept { { "clip_1080p.mp4", "victim's clip" },
            { "newest.mp4", "victim's newest" }, { "sub/notes.txt", "notes" },
            { "sub/deeper/song.mp3", "song" } };
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            touch(victim + "/" + it.key());
            QFile file(victim + "/" + it.key());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        const QString childPid = m_dir->filePath("child.pid");
        QStringList script { "file clip_1080p.mp4", "file clip.f137.mp4.part", "pid " + childPid,
            "await " + m_dir->filePath("go") };
        if (end == "finish")
            script << "outpath clip_1080p.mp4"
                   << "out 1080";
        else if (end == "failure")
            script << "err ERROR: unable to download video data: HTTP Error 403: Forbidden"
                   << "exit 1";
        else
            script << "sleep 30000";
        m_fake->setScript(script);
        m_executor->setStopGracePeriod(std::chrono::milliseconds(500));
        const QUuid job = QUuid::createUuid();
        auto run = m_executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), {}, {}, job);
        QTRY_VERIFY(readPid(childPid) > 0);

        const QStringList runs = TestSupport::runFolders(m_downloads);
        QCOMPARE(runs.size(), 1);
        const QString name = m_downloads + "/" + runs.first();
        const QString aside = m_dir->filePath("aside");
        QVERIFY(QDir().rename(name, aside));
        QVERIFY(QFile::link(victim, name));
        touch(m_dir->filePath("go"));
        if (end == "cancel")
            QVERIFY(m_executor->stop(job));
        if (end == "quit")
            m_executor.reset();
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));

        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            QFile file(victim + "/" + it.key());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(it.key()));
            QCOMPARE(file.readAll(), it.value());
        }
        QStringList victimFiles;
        QDirIterator files(victim, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            victimFiles << files.next().mid(victim.size() + 1);
        victimFiles.sort();
        QCOMPARE(victimFiles, QStringList(kept.keys()));
        // The name is left as it was found; the run's own files are gone from its folder.
        QVERIFY(QFileInfo(name).isSymLink());
        QCOMPARE(QDir(aside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        if (end == "finish") {
            QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->payload()) : "");
            QCOMPARE(
                outcome.value->outputPath, QUrl::fromLocalFile(m_downloads + "/clip_1080p.mp4"));
            QFile file(m_downloads + "/clip_1080p.mp4");
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), "media of u\n");
        } else {
            QVERIFY(outcome.error);
        }
    }

    // A download folder where no run folder can be made (here a file stands in its place) fails
    // the run with the system's reason before yt-dlp is started.
    void runFolderThatCannotBeMade()
    {
        const QString childPid = m_dir->filePath("child.pid");
        m_fake->setScript({ "pid " + childPid });
        touch(m_dir->filePath("a file"));
        const Outcome outcome
            = waitForOutcome<DownloadError>(m_executor->execute("u", VideoQuality::high1080p,
                DownloadFormat::mp4, QUrl::fromLocalFile(m_dir->filePath("a file")), {}, {}));
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->description().contains(qt_error_string(ENOTDIR)),
            qPrintable(outcome.error->description()));
        QVERIFY(!QFile::exists(childPid));
    }

    // What a killed process left in a folder is cleared up by the first run there, even when the
    // folder was not the download folder at start-up; runs under way there stay.
    void firstRunInAFolderClearsUpAbandonedRuns()
    {
        const QString earlier = m_dir->filePath("earlier");
        const QString abandoned = earlier + "/" + TestSupport::newRunFolderName();
        touch(abandoned + "/clip.f137.mp4.part");
        m_fake->setScript({ "file clip_1080p.mp4", "outpath clip_1080p.mp4" });

        QVERIFY(download("u").value);
        QVERIFY(QFileInfo::exists(abandoned));
        const Outcome outcome = waitForOutcome<DownloadError>(m_executor->execute("u",
            VideoQuality::high1080p, DownloadFormat::mp4, QUrl::fromLocalFile(earlier), {}, {}));
        QVERIFY(outcome.value);
        // The clear-up runs beside the run, which does not wait for it.
        QTRY_COMPARE(
            QDir(earlier).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "clip_1080p.mp4" });
    }

    // A run stopped while it prepares (its folder is made on a worker thread before the launch)
    // never launches its child, and leaves no folder.
    void stopBeforeTheLaunch()
    {
        const QString childPid = m_dir->filePath("child.pid");
        m_fake->setScript({ "pid " + childPid });
        const QUuid job = QUuid::createUuid();
        auto run = m_executor->execute("u", VideoQuality::high1080p, DownloadFormat::mp4,
            QUrl::fromLocalFile(m_downloads), {}, {}, job);
        if (m_executor->isRunning(job))
            QSKIP("the folder was listed before the run could be stopped");
        QVERIFY(m_executor->stop(job));
        const Outcome outcome = waitForOutcome<DownloadError>(std::move(run));
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, DownloadError::ytdlpError(QString()));
        QTest::qWait(50);
        QVERIFY(!QFile::exists(childPid));
        QVERIFY(!m_executor->stop(job));
        QCOMPARE(TestSupport::runFolders(m_downloads), QStringList());
    }
};

QTEST_GUILESS_MAIN(ProcessExecutorTest)
#include "tst_processexecutor.moc"
