#include "BusinessLogic/ProcessExecutor.h"
#include "FakeYtDlp.h"
#include "LoopbackHttpServer.h"
#include "ProcessTable.h"
#include "Utilities/Logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Metadata = ProcessExecutor::VideoMetadata;
using MaybeMetadata = std::optional<Metadata>;

namespace {

Metadata titled(const QString &title)
{
    Metadata m;
    m.title = title;
    return m;
}

// The lines the log gained since a position, once everything queued has been written.
QString logSince(qint64 position)
{
    Logger::shared().flush();
    QFile file(Logger::shared().logFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(position))
        return {};
    return QString::fromUtf8(file.readAll());
}

qint64 logPosition()
{
    Logger::shared().flush();
    return QFileInfo(Logger::shared().logFilePath()).size();
}

} // namespace

class MetadataTest : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    QNetworkAccessManager m_network;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeYtDlp> m_fake;
    std::unique_ptr<ProcessExecutor> m_executor;

    MaybeMetadata fetch(const QString &url)
    {
        return QCoro::waitFor(m_executor->fetchMetadata(url));
    }

    void routeOEmbed(int status, const QByteArray &body)
    {
        m_server.routeBody("/oembed", body, status, "application/json");
    }

    // yt-dlp prints one JSON description.
    void ytdlpPrints(const QByteArray &json)
    {
        m_fake->setScript({ m_fake->recordArguments(), "out " + QString::fromUtf8(json) });
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_fake = std::make_unique<FakeYtDlp>(m_dir->path());
        m_executor = std::make_unique<ProcessExecutor>(
            FakeYtDlp::programPath(), &m_network, m_server.url("/oembed"), m_dir->filePath("app"));
        m_server.clearRequests();
        m_server.removeRoute("/oembed");
        m_network.setTransferTimeout(0);
    }

    void cleanup()
    {
        m_executor.reset();
        m_fake.reset();
        m_dir.reset();
    }

    // The video site's answer is enough: no yt-dlp child is started.
    void oEmbedAnswers()
    {
        routeOEmbed(200,
            "{\"title\":\"A "
            "talk\",\"author_name\":\"Channel\",\"thumbnail_url\":\"https://i.ytimg.com/vi/abc/"
            "hqdefault.jpg\",\"height\":720}");
        ytdlpPrints("{\"title\":\"From yt-dlp\"}");

        const MaybeMetadata answer = fetch("https://www.youtube.com/watch?v=abc&t=10");
        Metadata expected = titled("A talk");
        expected.channelName = "Channel";
        expected.thumbnailURL = QUrl("https://i.ytimg.com/vi/abc/hqdefault.jpg");
        QCOMPARE(answer, expected);
        QVERIFY(!m_fake->hasRecordedArguments());

        // The link's own parameters travel as parameters of the request.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.requests().first().path, "/oembed");
        QCOMPARE(m_server.requests().first().query,
            "url=https://www.youtube.com/watch?v=abc&t=10&format=json");
    }

    void oEmbedFallsThrough_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<MaybeMetadata>("expected");
        const MaybeMetadata fromYtdlp = titled("From yt-dlp");
        QTest::newRow("401") << 401 << QByteArray("{\"title\":\"x\"}") << fromYtdlp;
        QTest::newRow("404") << 404 << QByteArray("{\"title\":\"x\"}") << fromYtdlp;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << fromYtdlp;
        QTest::newRow("not an object") << 200 << QByteArray("[\"title\"]") << fromYtdlp;
        QTest::newRow("empty title")
            << 200 << QByteArray("{\"title\":\"\",\"author_name\":\"A\"}") << fromYtdlp;
        QTest::newRow("title not text") << 200 << QByteArray("{\"title\":5}") << fromYtdlp;
        QTest::newRow("blank title counts")
            << 200 << QByteArray("{\"title\":\"  \"}") << MaybeMetadata(titled("  "));

        Metadata noChannel = titled("T");
        QTest::newRow("no author, thumbnail no address")
            << 200
            << QByteArray(
                   "{\"title\":\"T\",\"author_name\":7,\"thumbnail_url\":\"not an address\"}")
            << MaybeMetadata(noChannel);
    }

    void oEmbedFallsThrough()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(MaybeMetadata, expected);
        routeOEmbed(status, body);
        ytdlpPrints("{\"title\":\"From yt-dlp\"}");
        QCOMPARE(fetch("https://youtu.be/abc"), expected);
        QCOMPARE(m_server.requestCount("/oembed"), 1);
    }

    // Only links of the video site are asked about (a case-sensitive test anywhere in the text).
    void oEmbedOnlyForTheVideoSite_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("asked");
        QTest::newRow("short link") << "https://youtu.be/abc" << true;
        QTest::newRow("main domain") << "https://m.youtube.com/watch?v=abc" << true;
        QTest::newRow("anywhere") << "https://example.com/?ref=youtube.com" << true;
        QTest::newRow("other site") << "https://vimeo.com/123" << false;
        QTest::newRow("capitals") << "https://WWW.YOUTUBE.COM/watch?v=abc" << false;
    }

    void oEmbedOnlyForTheVideoSite()
    {
        QFETCH(QString, url);
        QFETCH(bool, asked);
        routeOEmbed(404, "");
        ytdlpPrints("{\"title\":\"From yt-dlp\"}");
        QCOMPARE(fetch(url), MaybeMetadata(titled("From yt-dlp")));
        QCOMPARE(m_server.requestCount("/oembed"), asked ? 1 : 0);
        QCOMPARE(m_fake->recordedArguments().last(), url);
    }

    // Characters outside the query-allowed set are percent-encoded from their UTF-8 bytes.
    void oEmbedLinkEncoding()
    {
        routeOEmbed(200, "{\"title\":\"T\"}");
        QCOMPARE(fetch(QString::fromUtf16(u"https://youtu.be/a b#c[d]\u00e9%\"<>|'+;@!")),
            MaybeMetadata(titled("T")));
        QCOMPARE(m_server.requests().first().query,
            "url=https://youtu.be/a%20b%23c%5Bd%5D%C3%A9%25%22%3C%3E%7C'+;@!&format=json");
    }

    // An oEmbed request that never answers ends with the network time-out and falls through.
    void oEmbedTimeOutFallsThrough()
    {
        m_network.setTransferTimeout(300);
        m_server.route("/oembed", [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.hang = true;
            return r;
        });
        ytdlpPrints("{\"title\":\"From yt-dlp\"}");
        QCOMPARE(fetch("https://youtu.be/abc"), MaybeMetadata(titled("From yt-dlp")));
    }

    // The executor goes while its oEmbed request is under way: when the answer (a 404, after
    // which a live executor would run yt-dlp) comes, the lookup ends without an answer and
    // without touching the executor.
    void executorDestroyedDuringTheOEmbedRequest()
    {
        m_server.route("/oembed", [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.status = 404;
            r.delayMs = 300;
            return r;
        });
        ytdlpPrints("{\"title\":\"From yt-dlp\"}");
        std::optional<MaybeMetadata> answer;
        auto lookup
            = [](ProcessExecutor *executor, std::optional<MaybeMetadata> *answer) -> QCoro::Task<> {
            *answer = co_await executor->fetchMetadata("https://youtu.be/abc");
        };
        auto task = lookup(m_executor.get(), &answer);
        QTRY_COMPARE(m_server.requestCount("/oembed"), 1);
        m_executor.reset();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, MaybeMetadata());
        QTest::qWait(100);
        QVERIFY(!m_fake->hasRecordedArguments());
    }

    // Stopping a job's lookup (its job was cancelled): during the oEmbed request no yt-dlp is
    // started afterwards; during the yt-dlp run its child is killed, SIGTERM ignored or not, long
    // before the lookup's time-out. Either way the answer is none, and another job's lookup
    // carries on.
    void stopEndsTheLookup_data()
    {
        QTest::addColumn<bool>("duringOEmbed");
        QTest::newRow("during the oEmbed request") << true;
        QTest::newRow("during the yt-dlp run") << false;
    }

    void stopEndsTheLookup()
    {
        QFETCH(bool, duringOEmbed);
        m_server.route("/oembed", [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.status = 404;
            r.hold = true;
            return r;
        });
        const QString pidFile = m_dir->filePath("lookup.pid");
        m_fake->setScript(
            { m_fake->recordArguments(), "if-arg https://vimeo.com/other out {\"title\":\"Other\"}",
                "if-arg https://vimeo.com/other exit 0", "pid " + pidFile, "ignore-term",
                "sleep 60000" });
        const QUuid job = QUuid::createUuid();
        const QUuid otherJob = QUuid::createUuid();
        QVERIFY(!m_executor->stopMetadataLookup(job));

        std::optional<MaybeMetadata> answer;
        auto lookup = [](ProcessExecutor *executor, QString url, QUuid id,
                          std::optional<MaybeMetadata> *answer) -> QCoro::Task<> {
            *answer = co_await executor->fetchMetadata(url, id);
        };
        auto task = lookup(m_executor.get(),
            duringOEmbed ? QStringLiteral("https://youtu.be/abc")
                         : QStringLiteral("https://vimeo.com/1"),
            job, &answer);
        if (duringOEmbed)
            QTRY_COMPARE(m_server.requestCount("/oembed"), 1);
        else
            QTRY_VERIFY(ProcessTable::readPid(pidFile) > 0);
        const qint64 child = ProcessTable::readPid(pidFile);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_executor->stopMetadataLookup(job));
        if (duringOEmbed)
            QCOMPARE(m_server.releaseHeld(), 1);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, MaybeMetadata());
        QVERIFY2(clock.elapsed() < 10000, "the lookup waited for its time-out");
        if (duringOEmbed) {
            QTest::qWait(100);
            QVERIFY(!m_fake->hasRecordedArguments());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(child), 3000);
        }
        QVERIFY(!m_executor->stopMetadataLookup(job));

        // The stop was for that job alone.
        std::optional<MaybeMetadata> other;
        auto otherTask = lookup(m_executor.get(), "https://vimeo.com/other", otherJob, &other);
        QTRY_VERIFY(other.has_value());
        QCOMPARE(*other, MaybeMetadata(titled("Other")));
    }

    void metadataCommandLine()
    {
        ytdlpPrints("{\"title\":\"T\"}");
        QCOMPARE(fetch("--version"), MaybeMetadata(titled("T")));
        QCOMPARE(m_fake->recordedArguments(),
            QStringList({ "--dump-json", "--no-download", "--no-playlist", "--", "--version" }));
    }

    // How the fields of yt-dlp's description are read.
    void descriptionFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Metadata>("expected");

        Metadata full = titled("T");
        full.thumbnailURL = QUrl("https://i.ytimg.com/vi/x/maxres.jpg");
        full.channelName = "Chan";
        full.duration = 213;
        full.fileSize = 1048576;
        full.actualHeight = 720;
        QTest::newRow("all fields")
            << QByteArray("{\"title\":\"T\",\"thumbnail\":\"https://i.ytimg.com/vi/x/"
                          "maxres.jpg\",\"channel\":\"Chan\",\"uploader\":\"Up\",\"duration\":213."
                          "7,\"filesize_approx\":1048576,\"filesize\":5,\"height\":720}")
            << full;

        Metadata uploader = titled("T");
        uploader.channelName = "Up";
        QTest::newRow("uploader without channel")
            << QByteArray("{\"title\":\"T\",\"uploader\":\"Up\"}") << uploader;
        QTest::newRow("channel not text")
            << QByteArray("{\"title\":\"T\",\"channel\":null,\"uploader\":\"Up\"}") << uploader;

        Metadata sixty = titled("T");
        sixty.duration = 60;
        QTest::newRow("whole duration") << QByteArray("{\"title\":\"T\",\"duration\":60}") << sixty;
        QTest::newRow("duration beyond 64 bits")
            << QByteArray("{\"title\":\"T\",\"duration\":1e300}") << titled("T");
        QTest::newRow("duration as text")
            << QByteArray("{\"title\":\"T\",\"duration\":\"60\"}") << titled("T");

        Metadata exactSize = titled("T");
        exactSize.fileSize = 2000;
        QTest::newRow("filesize when no approximation")
            << QByteArray("{\"title\":\"T\",\"filesize_approx\":null,\"filesize\":2000}")
            << exactSize;
        Metadata truncatedSize = titled("T");
        truncatedSize.fileSize = 1234;
        QTest::newRow("approximation truncated")
            << QByteArray("{\"title\":\"T\",\"filesize_approx\":1234.9,\"filesize\":2000}")
            << truncatedSize;
        QTest::newRow("fractional filesize not read")
            << QByteArray("{\"title\":\"T\",\"filesize\":2000.5}") << titled("T");

        Metadata fromFormats = titled("T");
        fromFormats.actualHeight = 1080;
        QTest::newRow("height from formats") << QByteArray(
            "{\"title\":\"T\",\"formats\":[{\"height\":360},{\"height\":null},{\"height\":1080},{"
            "\"height\":0},{}]}") << fromFormats;
        Metadata zero = titled("T");
        zero.actualHeight = 0;
        QTest::newRow("height 0 kept")
            << QByteArray("{\"title\":\"T\",\"height\":0,\"formats\":[{\"height\":360}]}") << zero;
        QTest::newRow("formats not all objects")
            << QByteArray("{\"title\":\"T\",\"formats\":[{\"height\":360},5]}") << titled("T");
        QTest::newRow("formats without heights")
            << QByteArray("{\"title\":\"T\",\"formats\":[{\"height\":0}]}") << titled("T");
        QTest::newRow("thumbnail no address")
            << QByteArray("{\"title\":\"T\",\"thumbnail\":\"a b\"}") << titled("T");
    }

    void descriptionFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(Metadata, expected);
        ytdlpPrints(json);
        QCOMPARE(fetch("https://vimeo.com/1"), MaybeMetadata(expected));
    }

    // A description far larger than a pipe's buffer is read whole.
    // A link that holds several videos: yt-dlp describes each on a line of its own, and the
    // answer lists them, each by its page (not its media stream), in yt-dlp's order.
    void severalVideos()
    {
        const QString feed = "https://feeds.test/show";
        m_fake->setScript({ "out {\"webpage_url\":\"https://v.test/1\",\"url\":\"https://cdn.test/"
                            "1.mp4\",\"title\":\"One\",\"playlist\":\"Show\",\"duration\":3}",
            "out {\"url\":\"https://cdn.test/2.mp4\",\"title\":null,\"playlist\":\"Show\"}",
            "out {\"webpage_url\":\"" + feed + "\",\"title\":\"Three\",\"playlist_index\":3}" });
        const MaybeMetadata answer = fetch(feed);
        QVERIFY(answer);
        QCOMPARE(answer->title, QStringLiteral("Show"));
        QCOMPARE(answer->entries.size(), 3);
        QCOMPARE(answer->entries[0].url, QStringLiteral("https://v.test/1"));
        QCOMPARE(answer->entries[0].title, QStringLiteral("One"));
        QCOMPARE(answer->entries[1].url, QStringLiteral("https://cdn.test/2.mp4"));
        QCOMPARE(answer->entries[1].title, QStringLiteral("Video 2"));
        // An entry that only the link's own page holds is that item of the link.
        QCOMPARE(answer->entries[2].url, feed);
        QCOMPARE(answer->entries[2].playlistItem, 3);
        QCOMPARE(answer->entries[2].playlistTitle, QStringLiteral("Playlist"));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(answer->entries[i].index, i + 1);
            QCOMPARE(answer->entries[i].totalCount, 3);
        }
        QVERIFY(!answer->duration);

        // One description is one video, as ever.
        ytdlpPrints("{\"webpage_url\":\"https://v.test/1\",\"title\":\"One\"}");
        QCOMPARE(fetch("https://v.test/1"), titled("One"));
    }

    void largeDescription()
    {
        QJsonObject object { { "title", "Long" },
            { "description", QString(300 * 1024, QLatin1Char('x')) }, { "height", 480 } };
        ytdlpPrints(QJsonDocument(object).toJson(QJsonDocument::Compact));
        Metadata expected = titled("Long");
        expected.actualHeight = 480;
        QCOMPARE(fetch("https://vimeo.com/1"), MaybeMetadata(expected));
    }

    // Every failure gives no value and leaves its line in the log.
    void failuresAreLogged_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("non-zero exit")
            << QStringList { "err- boom", "exit 1" }
            << "extractMetadataJSON - yt-dlp metadata extraction failed with exit code 1: boom\n";
        QTest::newRow("undecodable error text")
            << QStringList { "errhex 626f6f6dff", "exit 2" }
            << "extractMetadataJSON - yt-dlp metadata extraction failed with exit code 2: \n";
        QTest::newRow("empty output")
            << QStringList { "err- warning only" }
            << "extractMetadataJSON - yt-dlp returned empty stdout for metadata\n";
        QTest::newRow("two lines, no object") << QStringList { "out [\"a\"]",
            "out b" } << "extractMetadataJSON - Failed to parse yt-dlp JSON output\n";
        QTest::newRow("not an object")
            << QStringList { "out [\"title\"]" }
            << "extractMetadataJSON - Failed to parse yt-dlp JSON output\n";
        QTest::newRow("empty title") << QStringList { "out {\"title\":\"\"}" }
                                     << "extractMetadataJSON - yt-dlp JSON has empty title\n";
        QTest::newRow("missing title") << QStringList { "out {\"id\":\"x\"}" }
                                       << "extractMetadataJSON - yt-dlp JSON has empty title\n";
    }

    void failuresAreLogged()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, logLine);
        m_fake->setScript(script);
        const qint64 position = logPosition();
        QCOMPARE(fetch("https://vimeo.com/1"), MaybeMetadata());
        const QString log = logSince(position);
        QCOMPARE(log.count("\n"), 1);
        QVERIFY2(log.contains("[WARNING] [ProcessExecutor.cpp:"), qPrintable(log));
        QVERIFY2(log.endsWith(logLine), qPrintable(log));
    }

    // A yt-dlp that fails after printing a 10 MB line adds a few kilobytes to the log, not
    // 10 MB: the start and the end of its output, and how much was left out between them.
    void hugeErrorOutputIsCutInTheLog()
    {
        m_fake->setScript({ "repeat 10240 err- " + QString(1024, u'x'), "err ",
            "err ERROR: the cause", "exit 1" });
        const qint64 position = logPosition();
        QCOMPARE(fetch("https://vimeo.com/1"), MaybeMetadata());
        const QString log = logSince(position);
        QVERIFY2(log.size() < 2 * Logger::keptHeadAndTail + 300, qPrintable(log.left(300)));
        QVERIFY2(log.contains("yt-dlp metadata extraction failed with exit code 1: xxx"),
            qPrintable(log.left(300)));
        QVERIFY(log.contains(
            QStringLiteral(" [... %1 characters left out ...] ")
                .arg(QString("yt-dlp metadata extraction failed with exit code 1: ").size()
                    + 10240 * 1024 + QString("\nERROR: the cause\n").size()
                    - 2 * Logger::keptHeadAndTail)));
        QVERIFY(log.endsWith("xxx\nERROR: the cause\n\n"));
    }

    // A link's password never reaches the log.
    void linkPasswordIsLeftOutOfTheLog()
    {
        ytdlpPrints("{\"title\":\"T\"}");
        const qint64 position = logPosition();
        QVERIFY(fetch("https://user:secret@vimeo.com/1"));
        const QString log = logSince(position);
        QVERIFY2(log.endsWith("Extracted metadata for https://user@vimeo.com/1: title=T, "
                              "thumbnail=nil\n"),
            qPrintable(log));
        QVERIFY(!log.contains("secret"));
    }

    void successIsLogged()
    {
        ytdlpPrints("{\"title\":\"T\",\"thumbnail\":\"https://i.ytimg.com/a.jpg\"}");
        qint64 position = logPosition();
        QVERIFY(fetch("https://vimeo.com/1"));
        QVERIFY(logSince(position).contains("[DEBUG] [ProcessExecutor.cpp:"));
        QVERIFY(logSince(position).endsWith(
            "extractMetadataJSON - Extracted metadata for https://vimeo.com/1: title=T, "
            "thumbnail=https://i.ytimg.com/a.jpg\n"));
        ytdlpPrints("{\"title\":\"T\"}");
        position = logPosition();
        QVERIFY(fetch("https://vimeo.com/2"));
        QVERIFY(logSince(position).contains(
            "Extracted metadata for https://vimeo.com/2: title=T, thumbnail=nil\n"));
    }

    // No yt-dlp: one error line and no child.
    void missingYtdlp()
    {
        const QString missing = m_dir->filePath("no-yt-dlp");
        ProcessExecutor executor(
            missing, &m_network, m_server.url("/oembed"), m_dir->filePath("app"));
        const qint64 position = logPosition();
        QCOMPARE(QCoro::waitFor(executor.fetchMetadata("https://vimeo.com/1")), MaybeMetadata());
        const QString log = logSince(position);
        QCOMPARE(log.count("\n"), 1);
        QVERIFY(log.contains("[ERROR]"));
        QVERIFY(
            log.contains("extractMetadataJSON - yt-dlp binary not found at: " + missing + "\n"));
    }

    // A file that cannot be run: the launch error, then the failure with status -1.
    void ytdlpThatCannotLaunch()
    {
        const QString notExecutable = m_dir->filePath("yt-dlp");
        QFile file(notExecutable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ProcessExecutor executor(
            notExecutable, &m_network, m_server.url("/oembed"), m_dir->filePath("app"));
        const qint64 position = logPosition();
        QCOMPARE(QCoro::waitFor(executor.fetchMetadata("https://vimeo.com/1")), MaybeMetadata());
        const QString log = logSince(position);
        QVERIFY2(QRegularExpression("\\[ERROR\\] .* extractMetadataJSON - Failed to run yt-dlp for "
                                    "metadata: .+\n.*\\[WARNING\\] .* extractMetadataJSON - yt-dlp "
                                    "metadata extraction failed with exit code -1: \n")
                     .match(log)
                     .hasMatch(),
            qPrintable(log));
    }

    // yt-dlp is raced against the time limit; when time runs out the answer is none, and it is
    // returned only once the child has ended by itself.
    void race_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<MaybeMetadata>("expected");
        QTest::addColumn<bool>("logsFailure");
        QTest::newRow("answer in time")
            << QStringList { "sleep 100", "out {\"title\":\"In time\"}" }
            << MaybeMetadata(titled("In time")) << false;
        QTest::newRow("failure in time")
            << QStringList { "sleep 100", "err- failed" } << MaybeMetadata() << true;
        QTest::newRow("answer too late")
            << QStringList { "sleep 2000", "out {\"title\":\"Late\"}" } << MaybeMetadata() << false;
    }

    void race()
    {
        QFETCH(QStringList, script);
        QFETCH(MaybeMetadata, expected);
        QFETCH(bool, logsFailure);
        const QString ended = m_dir->filePath("argv.json");
        // The record marks the child's end; the failing row exits with 1 right after it.
        m_fake->setScript(
            script << m_fake->recordArguments() << (logsFailure ? "exit 1" : "exit 0"));
        m_executor->setMetadataTimeout(std::chrono::milliseconds(1000));

        const qint64 position = logPosition();
        QElapsedTimer clock;
        clock.start();
        const MaybeMetadata answer = fetch("https://vimeo.com/1");
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(answer, expected);
        QVERIFY2(QFile::exists(ended), "the answer came before the child had ended");
        QCOMPARE(logSince(position).contains("metadata extraction failed"), logsFailure);
        if (expected || logsFailure)
            QVERIFY2(elapsed < 1000, "an answer in time must not wait for the time limit");
        else
            QVERIFY2(elapsed >= 2000, "the late child was not waited for");
    }
};

QTEST_GUILESS_MAIN(MetadataTest)
#include "tst_metadata.moc"
