// The download manager driving Debian's real yt-dlp and ffmpeg against DASH clips that ffmpeg
// makes at test time and a loopback HTTP server serves.

#include "BusinessLogic/ToolLocator.h"
#include "DashClip.h"
#include "LoopbackHttpServer.h"
#include "ManagerHarness.h"
#include "ProcessTable.h"
#include "SmallFileSystem.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kYtdlp = QStringLiteral("/usr/bin/yt-dlp");
const QString kFfmpeg = QStringLiteral("/usr/bin/ffmpeg");
// The application's time limit: on a loaded machine yt-dlp's lookups take seconds.
constexpr std::chrono::seconds kMetadataTimeout { 30 };

// The most yt-dlp children seen at once while it watches, sampled from /proc.
class ChildWatch
{
public:
    ChildWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(5);
    }

    int mostDownloads() const { return m_mostDownloads; }
    int mostTotal() const { return m_mostTotal; }
    int samples() const { return m_samples; }

private:
    void sample()
    {
        int downloads = 0;
        int total = 0;
        for (const ProcessTable::Process &child : ProcessTable::childrenOf(::getpid())) {
            if (!child.arguments.contains(kYtdlp))
                continue;
            ++total;
            if (child.arguments.contains(QStringLiteral("--newline")))
                ++downloads;
        }
        m_mostDownloads = std::max(m_mostDownloads, downloads);
        m_mostTotal = std::max(m_mostTotal, total);
        ++m_samples;
    }

    QTimer m_timer;
    int m_mostDownloads = 0;
    int m_mostTotal = 0;
    int m_samples = 0;
};

// Runs ffmpeg to its end; for building fixtures only, before any download is under way.
bool runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start(kFfmpeg, QStringList { "-hide_banner", "-loglevel", "error", "-y" } + arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << "ffmpeg failed:" << process.readAllStandardError();
    return ok;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DownloadManagerEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LoopbackHttpServer m_server;
    QStringList m_clips;

    QString clipURL(const QString &name) const
    {
        return m_server.url("/media/" + name + ".mpd").toString();
    }

    QString podURL(int n) const
    {
        return m_server.url(QStringLiteral("/pod/%1/media.mp4").arg(n)).toString();
    }
    QString podFile(int n) const
    {
        return m_dir.filePath(QStringLiteral("pod/%1/media.mp4").arg(n));
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(kYtdlp).isExecutable() || !QFileInfo(kFfmpeg).isExecutable())
            QSKIP("needs Debian's yt-dlp and ffmpeg in /usr/bin");
        // Debian's yt-dlp does not know --js-runtimes, which a Deno found anywhere would add.
        if (ToolLocator::firstExisting(ToolLocator::denoCandidates(QString(), QDir::homePath())))
            QSKIP("a Deno is installed, and Debian's yt-dlp rejects the argument it brings");
        for (const char *variable :
            { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            qunsetenv(variable);

        const QString media = m_dir.filePath("media");
        QVERIFY(QDir().mkpath(media));
        QString error;
        QVERIFY2(DashClip::make(kFfmpeg, media, "clip", 2, &error), qPrintable(error));
        for (int n = 1; n <= 6; ++n)
            m_clips << QStringLiteral("clip%1").arg(n);
        QVERIFY(DashClip::copyManifest(media, "clip", m_clips));

        // Three different videos, each a plain file that yt-dlp names after its file name alone:
        // ".../pod/<n>/media.mp4".
        const QString pod = m_dir.filePath("pod");
        QVERIFY(QDir().mkpath(pod + "/1"));
        QVERIFY(runFfmpeg({ "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=1", "-f",
            "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags",
            "+faststart", pod + "/1/media.mp4" }));
        for (int n = 2; n <= 3; ++n) {
            QVERIFY(QDir().mkpath(pod + QStringLiteral("/%1").arg(n)));
            QVERIFY(runFfmpeg({ "-i", pod + "/1/media.mp4", "-c", "copy", "-metadata",
                QStringLiteral("comment=video %1").arg(n),
                pod + QStringLiteral("/%1/media.mp4").arg(n) }));
        }

        // Twenty seconds of AAC audio (about 245 kB), whose MP3 takes ffmpeg a while to write.
        QVERIFY(runFfmpeg({ "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "aac",
            "-b:a", "96k", media + "/tune.m4a" }));

        QVERIFY(m_server.start());
        m_server.routeFolder("/media/", media);
        m_server.routeFolder("/pod/", pod);
        QByteArray feed
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
              "<title>Pod</title><link>"
            + m_server.url("/").toEncoded() + "</link><description>Three videos</description>\n";
        for (int n = 1; n <= 3; ++n) {
            const QByteArray video = podURL(n).toUtf8();
            feed += "<item><title>Episode " + QByteArray::number(n) + "</title><link>" + video
                + "</link><enclosure url=\"" + video
                + "\" type=\"video/mp4\" length=\"1\"/></item>\n";
        }
        m_server.routeBody(
            "/feeds/playlist.rss", feed + "</channel></rss>\n", 200, "application/rss+xml");
        m_server.routeBody(
            "/show/titled.xml", feed + "</channel></rss>\n", 200, "application/rss+xml");

        // The same three videos in a feed whose items have no title, at an address that does not
        // look like a list.
        QByteArray untitled
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
              "<title>Show</title><link>"
            + m_server.url("/").toEncoded() + "</link><description>Three videos</description>\n";
        for (int n = 1; n <= 3; ++n) {
            const QByteArray video = podURL(n).toUtf8();
            untitled += "<item><link>" + video + "</link><enclosure url=\"" + video
                + "\" type=\"video/mp4\" length=\"1\"/></item>\n";
        }
        m_server.routeBody(
            "/show/feed.xml", untitled + "</channel></rss>\n", 200, "application/rss+xml");
    }

    // A single link that yt-dlp expands into three untitled videos: three jobs, each downloading
    // its own video whole, byte for byte, and three history records, each naming its job's file.
    void singleLinkHoldingThreeVideos()
    {
        ManagerHarness h(nullptr, kYtdlp);
        h.executor().setMetadataTimeout(kMetadataTimeout);
        const QUuid id = h.submit(m_server.url("/show/feed.xml").toString());
        QVERIFY(!id.isNull());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return h.published().size() >= 3
                    && h.manager().activeDownloads().size() + h.manager().queuedDownloads().size()
                    == 0;
            },
            120000));
        QVERIFY(h.waitUntilDelivered());

        QList<QUuid> jobs;
        for (const DownloadJob &job : h.published()) {
            if (!jobs.contains(job.id))
                jobs << job.id;
        }
        QCOMPARE(jobs.size(), 3);
        QCOMPARE(jobs.first(), id);
        QHash<QUuid, QString> files;
        for (int n = 1; n <= 3; ++n) {
            const DownloadJob job = h.publishedFor(jobs[n - 1]).last();
            QVERIFY2(job.status.isCompleted(), qPrintable(ManagerHarness::step(job)));
            QCOMPARE(job.url, podURL(n));
            QCOMPARE(job.playlistIndex, n);
            const QString file = job.status.path().toLocalFile();
            QCOMPARE(contentOf(file), contentOf(podFile(n)));
            files.insert(job.id, file);
        }
        QCOMPARE(QSet<QString>(files.cbegin(), files.cend()).size(), 3);
        QCOMPARE(QDir(h.downloads())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
            3);

        const QList<DownloadHistoryItem> saved = DownloadHistoryStore(h.historyPath()).fetchAll();
        QCOMPARE(saved.size(), 3);
        for (const DownloadHistoryItem &item : saved) {
            QCOMPARE(item.status, QStringLiteral("completed"));
            QCOMPARE(item.outputPath, std::optional<QString>(files.value(item.id)));
        }
        QVERIFY(h.drain());
    }

    // A feed's three entries that yt-dlp names alike, different videos: three files, each the
    // video its entry links to, byte for byte, and three history records, each naming its own
    // job's file.
    void sameNamedPlaylistEntries()
    {
        ManagerHarness h(nullptr, kYtdlp);
        const auto outcome = h.submitPlaylist(m_server.url("/feeds/playlist.rss").toString());
        QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->reason()) : "");
        QCOMPARE(outcome.value->totalCount, 3);
        QVERIFY(h.waitUntilDelivered());
        const QList<DownloadJob> entries = h.published().mid(0, 3);
        QHash<QUuid, QString> files;
        for (const DownloadJob &entry : entries) {
            QVERIFY(h.waitUntilFinished(entry.id, 60000));
            const DownloadJob job = h.publishedFor(entry.id).last();
            QVERIFY2(job.status.isCompleted(), qPrintable(ManagerHarness::step(job)));
            const int n = entry.title.back().digitValue();
            QVERIFY2(entry.url.startsWith(podURL(n)), qPrintable(entry.url));
            const QString file = job.status.path().toLocalFile();
            QCOMPARE(job.outputPath, QUrl::fromLocalFile(file));
            QCOMPARE(contentOf(file), contentOf(podFile(n)));
            files.insert(entry.id, file);
        }
        QCOMPARE(QSet<QString>(files.cbegin(), files.cend()).size(), 3);
        const QStringList names
            = QDir(h.downloads())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(names.size(), 3);
        // The shortest name is yt-dlp's; the others are made from it.
        const QString plain = *std::min_element(names.cbegin(), names.cend(),
            [](const QString &a, const QString &b) { return a.size() < b.size(); });
        const QString base = plain.left(plain.lastIndexOf('.'));
        QVERIFY2(names.contains(base + " (2).mp4") && names.contains(base + " (3).mp4"),
            qPrintable(names.join(", ")));

        const QList<DownloadHistoryItem> saved = DownloadHistoryStore(h.historyPath()).fetchAll();
        QCOMPARE(saved.size(), 3);
        for (const DownloadHistoryItem &item : saved) {
            QCOMPARE(item.status, QStringLiteral("completed"));
            QCOMPARE(item.outputPath, std::optional<QString>(files.value(item.id)));
        }
        QVERIFY(h.drain());
    }

    // Without an answer from the lookup (its time is up before yt-dlp describes the feed), the
    // run of that link still downloads one video, the first, and nothing else: the feed's
    // titled entries would each land under a name of their own.
    void singleRunTakesOneVideo()
    {
        ManagerHarness h(nullptr, kYtdlp);
        h.executor().setMetadataTimeout(std::chrono::milliseconds(1));
        const QUuid id = h.submit(m_server.url("/show/titled.xml").toString());
        QVERIFY(h.waitUntilFinished(id, 60000));
        const DownloadJob job = h.publishedFor(id).last();
        QVERIFY2(job.status.isCompleted(), qPrintable(ManagerHarness::step(job)));
        QVERIFY(!job.playlistGroupID);
        const QStringList names
            = QDir(h.downloads())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(names.size(), 1);
        QCOMPARE(contentOf(h.downloads() + "/" + names.first()), contentOf(podFile(1)));
        QCOMPARE(h.store().fetchAll().size(), 1);
        QVERIFY(h.drain());
    }

    // The same link twice at once: two runs, each with a whole file of its own, byte for byte the
    // source, and two honest ends.
    void sameLinkTwiceAtOnce()
    {
        ManagerHarness h(nullptr, kYtdlp);
        h.executor().setMetadataTimeout(kMetadataTimeout);
        const QList<QUuid> ids = h.submitBatch({ podURL(2), podURL(2) });
        QCOMPARE(ids.size(), 2);
        QSet<QString> files;
        for (const QUuid &id : ids) {
            QVERIFY(h.waitUntilFinished(id, 60000));
            const DownloadJob job = h.publishedFor(id).last();
            QVERIFY2(job.status.isCompleted(), qPrintable(ManagerHarness::step(job)));
            const QString file = job.status.path().toLocalFile();
            QCOMPARE(contentOf(file), contentOf(podFile(2)));
            files.insert(file);
        }
        QCOMPARE(files.size(), 2);
        QCOMPARE(QDir(h.downloads())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
            2);
        QCOMPARE(DownloadHistoryStore(h.historyPath()).fetchAll().size(), 2);
        QVERIFY(h.drain());
    }

    // Five at once through the real tool: never more than three downloads run, every job
    // completes with its file, and every job has its history record.
    void batchOfFive()
    {
        ManagerHarness h(nullptr, kYtdlp);
        h.executor().setMetadataTimeout(kMetadataTimeout);
        QStringList urls;
        for (int n = 0; n < 5; ++n)
            urls << clipURL(m_clips[n]);

        ChildWatch watch;
        const QList<QUuid> ids = h.submitBatch(urls);
        QCOMPARE(ids.size(), 5);
        for (const QUuid &id : ids)
            QVERIFY(h.waitUntilFinished(id, 60000));

        qInfo("most yt-dlp downloads at once: %d; most yt-dlp processes with lookups: %d "
              "(%d samples)",
            watch.mostDownloads(), watch.mostTotal(), watch.samples());
        QVERIFY(watch.mostDownloads() <= DownloadManager::maxConcurrentDownloads);
        QVERIFY(watch.mostDownloads() >= 2);

        QSet<QUuid> saved;
        for (const DownloadHistoryItem &item : h.store().fetchAll()) {
            saved.insert(item.id);
            QCOMPARE(item.status, QStringLiteral("completed"));
        }
        QCOMPARE(saved, QSet<QUuid>(ids.cbegin(), ids.cend()));

        for (int n = 0; n < 5; ++n) {
            const DownloadJob job = h.publishedFor(ids[n]).last();
            const QString file = h.downloads() + "/" + m_clips[n] + "_360p.mp4";
            QCOMPARE(job.status, DownloadStatus::completed(QUrl::fromLocalFile(file)));
            QCOMPARE(job.title, m_clips[n]);
            QCOMPARE(job.actualHeight, 360);
            QVERIFY(QFileInfo(file).size() > 0);
        }
        QVERIFY(h.drain());
    }

    // A page with two videos, each a DASH stream: its listing gives the entries no link of
    // their own (only the page's), so each entry downloads just its item of the page.
    void pageWithTwoVideos()
    {
        QFile page(m_dir.filePath("media/page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Two streams</title></head><body>\n"
                   "<video src=\"clip1.mpd\" controls></video>\n"
                   "<video src=\"clip2.mpd\" controls></video>\n</body></html>\n");
        page.close();

        ManagerHarness h(nullptr, kYtdlp);
        const QString link = m_server.url("/media/page.html").toString();
        const auto outcome = h.submitPlaylist(link);
        QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->reason()) : "");
        QCOMPARE(outcome.value->totalCount, 2);
        QVERIFY(h.waitUntilDelivered());
        const QList<DownloadJob> entries = h.published().mid(0, 2);
        QStringList files;
        for (const DownloadJob &entry : entries) {
            QCOMPARE(entry.url, link);
            QVERIFY(h.waitUntilFinished(entry.id, 60000));
            const DownloadJob job = h.publishedFor(entry.id).last();
            QVERIFY2(job.status.isCompleted(), qPrintable(ManagerHarness::step(job)));
            files << QFileInfo(job.status.path().toLocalFile()).fileName();
        }
        QCOMPARE(files, QStringList({ "Two streams (1)_360p.mp4", "Two streams (2)_360p.mp4" }));
        QCOMPARE(QDir(h.downloads()).entryList(QDir::Files, QDir::Name), files);
        QVERIFY(h.drain());
    }

    // A disk that fills up while ffmpeg writes: Debian's ffmpeg cuts the file short and still
    // exits 0, and so does yt-dlp, for an MP3 conversion as for a merge. The job fails with the
    // disk-space text, history keeps it as failed, and the cut file is gone with its run folder.
    void fullDiskFailsTheJob_data()
    {
        QTest::addColumn<QString>("name"); // in the media folder
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<QStringList>("sources"); // the files the run downloads before ffmpeg
        // The room left, in percent of the sources: enough for the download (a fragmented one
        // needs more while it joins its pieces), not for all that ffmpeg makes of it.
        QTest::addColumn<int>("room");
        QTest::newRow("MP3 conversion")
            << "tune.m4a" << DownloadFormat::mp3 << QStringList { "tune.m4a" } << 135;
        QTest::newRow("merge") << "clip.mpd" << DownloadFormat::mp4
                               << QStringList { "init-stream*.m4s", "chunk-stream*.m4s" } << 175;
    }

    void fullDiskFailsTheJob()
    {
        QFETCH(QString, name);
        QFETCH(DownloadFormat, format);
        QFETCH(QStringList, sources);
        QFETCH(int, room);
        qint64 downloaded = 0;
        for (const QFileInfo &file :
            QDir(m_dir.filePath("media")).entryInfoList(sources, QDir::Files))
            downloaded += file.size();
        QVERIFY(downloaded > 0);

        ManagerHarness h(nullptr, kYtdlp);
        h.executor().setMetadataTimeout(kMetadataTimeout);
        constexpr qint64 size = 4 << 20;
        SmallFileSystem small(h.path("small"), size);
        if (!small.mounted())
            QSKIP(qPrintable(small.reason()));
        QVERIFY(small.leaveFree(downloaded * room / 100, size));
        h.config().setDownloadLocation(QUrl::fromLocalFile(small.folder()));

        const QUuid id = QCoro::waitFor(h.manager().submitDownload(
            m_server.url("/media/" + name).toString(), VideoQuality::standard360p, format));
        QVERIFY(h.waitUntilFinished(id, 60000));
        const DownloadJob job = h.publishedFor(id).last();
        QCOMPARE(job.status,
            DownloadStatus::failed("Insufficient disk space. Please free up space and try again."));
        QVERIFY(!job.outputPath);
        QCOMPARE(h.store().fetchAll().first().status, QStringLiteral("failed"));
        QCOMPARE(
            QDir(small.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "filler" });
        QVERIFY(h.drain());

        // With the room, the same download lands whole: the text above was the disk's.
        QFile::remove(small.folder() + "/filler");
        const QUuid again = QCoro::waitFor(h.manager().submitDownload(
            m_server.url("/media/" + name).toString(), VideoQuality::standard360p, format));
        QVERIFY(h.waitUntilFinished(again, 60000));
        const DownloadJob whole = h.publishedFor(again).last();
        QVERIFY2(whole.status.isCompleted(), qPrintable(ManagerHarness::step(whole)));
        QVERIFY(QFileInfo(whole.status.path().toLocalFile()).size() > downloaded / 2);
        QVERIFY(h.drain());
    }

    // The folder vanishes as the run begins, and yt-dlp's run folder with it: the job fails
    // (yt-dlp has nowhere to write) and the manager goes on with the next job, whose run makes
    // the folder again.
    void downloadFolderRemovedAsTheRunBegins()
    {
        ManagerHarness h(nullptr, kYtdlp);
        h.executor().setMetadataTimeout(kMetadataTimeout);
        const QUuid first = h.submit(clipURL(m_clips[5]));
        bool removed = false;
        h.setObserver([&](const DownloadJob &job) {
            // The third publication: the run has begun and its child has just been started.
            if (job.id == first && h.publishedFor(first).size() == 3 && !removed)
                removed = QDir(h.downloads()).removeRecursively();
        });
        QVERIFY(h.waitUntilFinished(first, 60000));
        QVERIFY(removed);
        const DownloadJob job = h.publishedFor(first).last();
        QVERIFY2(job.status.isFailed(), qPrintable(ManagerHarness::step(job)));

        const QUuid next = h.submit(clipURL(m_clips[0]));
        QVERIFY(h.waitUntilFinished(next, 60000));
        QVERIFY(h.publishedFor(next).last().status.isCompleted());
        QCOMPARE(h.store().fetchAll().size(), 2);
        QVERIFY(h.drain());
    }
};

QTEST_GUILESS_MAIN(DownloadManagerEndToEndTest)
#include "tst_downloadmanager_e2e.moc"
