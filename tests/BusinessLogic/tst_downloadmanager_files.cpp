// Which file a finished job reports, over the scripted fake yt-dlp, a real SQLite history file and
// a download folder: always the one its own run wrote, whatever the other jobs' files are called.

#include "ManagerHarness.h"
#include "ProcessTable.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

QString link(int n)
{
    return QStringLiteral("https://v.test/") + QString::number(n);
}

QString forLink(int n, const QString &command)
{
    return QStringLiteral("if-arg ") + link(n) + QLatin1Char(' ') + command;
}

// Metadata lookups answer at once, with the same title for every link.
QStringList lookups()
{
    return { QStringLiteral("if-arg --no-download out {\"title\":\"media\"}"),
        QStringLiteral("if-arg --no-download exit 0") };
}

// A download of link n that writes the given name, as yt-dlp names every one of them alike.
QStringList finishes(int n, const QString &name)
{
    return { forLink(n, "file " + name + ".part"), forLink(n, "file " + name),
        forLink(n, "outpath " + name), forLink(n, "out 720") };
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray mediaOf(int n)
{
    return "media of " + link(n).toUtf8() + "\n";
}

} // namespace

class DownloadManagerFilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManagerHarness> m_h;
    ManagerHarness &h() { return *m_h; }

    // The history record of each job, by id.
    QHash<QUuid, DownloadHistoryItem> records()
    {
        QHash<QUuid, DownloadHistoryItem> rows;
        for (const DownloadHistoryItem &item : DownloadHistoryStore(h().historyPath()).fetchAll())
            rows.insert(item.id, item);
        return rows;
    }

private slots:
    void init() { m_h = std::make_unique<ManagerHarness>(); }

    void cleanup()
    {
        QVERIFY(h().drain());
        QCOMPARE(TestSupport::runFolders(h().downloads()), QStringList());
        m_h.reset();
    }

    // Three jobs whose files yt-dlp names alike, one of them the same link twice: each job
    // completes with a file of its own holding what its run fetched, and its card and history
    // record name that file.
    void sameNamesEndInFilesOfTheirOwn()
    {
        h().fake().setScript(
            lookups() + finishes(1, "media_720p.mp4") + finishes(2, "media_720p.mp4"));
        const QList<QUuid> ids = h().submitBatch({ link(1), link(2), link(2) });
        QCOMPARE(ids.size(), 3);
        for (const QUuid &id : ids)
            QVERIFY(h().waitUntilFinished(id));
        const QHash<QUuid, DownloadHistoryItem> saved = records();
        QSet<QString> files;
        for (int i = 0; i < 3; ++i) {
            const DownloadJob job = h().publishedFor(ids[i]).last();
            QVERIFY2(job.status.isCompleted(), qPrintable(ManagerHarness::step(job)));
            const QString file = job.status.path().toLocalFile();
            QCOMPARE(job.outputPath, QUrl::fromLocalFile(file));
            QCOMPARE(QFileInfo(file).absolutePath(), h().downloads());
            QCOMPARE(contentOf(file), mediaOf(i == 0 ? 1 : 2));
            QCOMPARE(saved.value(ids[i]).outputPath, std::optional<QString>(file));
            QCOMPARE(saved.value(ids[i]).status, QStringLiteral("completed"));
            files.insert(QFileInfo(file).fileName());
        }
        QCOMPARE(
            files, QSet<QString>({ "media_720p.mp4", "media_720p (2).mp4", "media_720p (3).mp4" }));
        QCOMPARE(QDir(h().downloads())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({ "media_720p (2).mp4", "media_720p (3).mp4", "media_720p.mp4" }));
    }

    // Job A (slow) and job B write the same name; B finishes, then A is cancelled or fails. A's
    // clear-up takes what A wrote and nothing of B: B's file stays whole, and its history record
    // still names it.
    void endOfAnotherRunLeavesAFinishedFile_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("cancelled") << true;
        QTest::newRow("failed") << false;
    }

    void endOfAnotherRunLeavesAFinishedFile()
    {
        QFETCH(bool, cancelled);
        const QString name = QStringLiteral("media_720p.mp4");
        QStringList script = lookups();
        script << forLink(1, "file " + name + ".part") << forLink(1, "file " + name + ".ytdl")
               << forLink(1, "pid " + h().path("a.pid")) << forLink(1, "await " + h().path("go-a"));
        if (cancelled)
            script << forLink(1, "sleep 30000");
        else
            script << forLink(1, "err ERROR: unable to download video data: HTTP Error 403")
                   << forLink(1, "exit 1");
        h().fake().setScript(script + finishes(2, name));

        const QUuid a = h().submit(link(1));
        QTRY_VERIFY(ProcessTable::readPid(h().path("a.pid")) > 0);
        const QUuid b = h().submit(link(2));
        QVERIFY(h().waitUntilFinished(b));
        const QString file = h().downloads() + "/" + name;
        QCOMPARE(h().publishedFor(b).last().status,
            DownloadStatus::completed(QUrl::fromLocalFile(file)));

        if (cancelled)
            QVERIFY(!h().cancel(a));
        else
            h().release("go-a");
        QVERIFY(h().waitUntilFinished(a));
        QTRY_VERIFY(!h().manager().hasStoppingRuns());
        QCOMPARE(h().steps(a).last(),
            cancelled
                ? QStringLiteral("cancelled")
                : QStringLiteral("failed: Access denied \u2014 this video may be "
                                 "geo-restricted. Try enabling browser cookies in Settings."));

        QCOMPARE(contentOf(file), mediaOf(2));
        QCOMPARE(
            QDir(h().downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { name });
        const QHash<QUuid, DownloadHistoryItem> saved = records();
        QCOMPARE(saved.value(b).status, QStringLiteral("completed"));
        QCOMPARE(saved.value(b).outputPath, std::optional<QString>(file));
        QCOMPARE(saved.contains(a), !cancelled);
        if (!cancelled) {
            QCOMPARE(saved.value(a).status, QStringLiteral("failed"));
            QCOMPARE(saved.value(a).outputPath, std::optional<QString>());
        }
    }
};

QTEST_GUILESS_MAIN(DownloadManagerFilesTest)
#include "tst_downloadmanager_files.moc"
