// The download manager over the scripted fake yt-dlp, a real SQLite history file and a settings
// file. Every test checks that no publication reached the consumer inside a manager call.

#include "BusinessLogic/DownloadManager.h"
#include "ManagerHarness.h"
#include "ProcessTable.h"
#include "Services/NotificationCenter.h"
#include "TestSupport.h"
#include "Utilities/ErrorMessageTransformer.h"
#include "Utilities/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <limits>
#include <memory>

#include <unistd.h>

namespace {

const QString kRateLimitStatus
    = QStringLiteral("YouTube rate limit reached. Please wait 15-30 minutes and try again.");
const QString kGenericFailure
    = QStringLiteral("Download failed. Please check the URL and try again.");

QString link(int n)
{
    return QStringLiteral("https://v.test/") + QString::number(n);
}

QString metadataJson(const QString &title, bool withThumbnail = true)
{
    QString json = QStringLiteral("{\"title\":\"") + title
        + QStringLiteral("\",\"channel\":\"Chan\",\"duration\":61,\"filesize\":2048");
    if (withThumbnail)
        json += QStringLiteral(",\"thumbnail\":\"https://img.test/t.jpg\"");
    return json + QStringLiteral("}");
}

// Metadata lookups answer at once with the given description (none: the lookup fails).
QStringList lookups(const std::optional<QString> &json = metadataJson(QStringLiteral("Fetched")))
{
    if (!json)
        return { QStringLiteral("if-arg --no-download exit 1") };
    return { QStringLiteral("if-arg --no-download out ") + *json,
        QStringLiteral("if-arg --no-download exit 0") };
}

// For the download of link n, the script lines that follow the given command.
QString forLink(int n, const QString &command)
{
    return QStringLiteral("if-arg ") + link(n) + QLatin1Char(' ') + command;
}

// The end of a successful download of link n: its file, the lines yt-dlp prints after the move.
QStringList finishes(int n)
{
    const QString name = QStringLiteral("v%1.mp4").arg(n);
    return { forLink(n, QStringLiteral("file ") + name), forLink(n, QStringLiteral("out 720")),
        forLink(n, QStringLiteral("outpath ") + name) };
}

QString progressLine(double percent, const QString &speed)
{
    return QStringLiteral("out [download]  %1% of 1.00KiB at %2 ETA 00:01")
        .arg(percent, 0, 'f', 1)
        .arg(speed);
}

QString listingLine(int n, const QString &playlist)
{
    return QStringLiteral("if-arg --flat-playlist out {\"url\":\"") + link(n)
        + QStringLiteral("\",\"title\":\"Entry ") + QString::number(n)
        + QStringLiteral("\",\"playlist_title\":\"") + playlist + QStringLiteral("\"}");
}

// The numbers a file holds, one a line (as the fake's "append" leaves them).
QList<int> numbersIn(const QString &path)
{
    QFile file(path);
    QList<int> numbers;
    if (!file.open(QIODevice::ReadOnly))
        return numbers;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            numbers.append(line.toInt());
    }
    return numbers;
}

// The metadata lookups (yt-dlp children with "--no-download") running now.
int liveLookups()
{
    int count = 0;
    for (const ProcessTable::Process &child : ProcessTable::childrenOf(::getpid()))
        count += child.arguments.contains(QStringLiteral("--no-download")) ? 1 : 0;
    return count;
}

QStringList titlesOf(const QList<DownloadJob> &jobs)
{
    QStringList titles;
    for (const DownloadJob &job : jobs)
        titles.append(job.title);
    return titles;
}

// The descriptors this process has open.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

qint64 logPosition()
{
    Logger::shared().flush();
    return QFileInfo(Logger::shared().logFilePath()).size();
}

QString logSince(qint64 position)
{
    Logger::shared().flush();
    QFile file(Logger::shared().logFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(position))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Breaks the history store from outside, as a damaged or foreign database would.
bool dropHistoryTable(const QString &path)
{
    bool dropped = false;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            dropped = query.exec(QStringLiteral("DROP TABLE download_history"));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
    return dropped;
}

// The desktop's notifications as the manager sees them through the interface.
class RecordingNotificationCenter : public NotificationCenter
{
public:
    AuthorizationStatus status = AuthorizationStatus::authorized;
    int authorizationRequests = 0;
    QList<Request> requests;

    QCoro::Task<AuthorizationStatus> authorizationStatus() override
    {
        const AuthorizationStatus answer = status;
        co_return answer;
    }
    QCoro::Task<bool> requestAuthorization(AuthorizationOptions options) override
    {
        if (options == (AuthorizationOption::alert | AuthorizationOption::sound))
            ++authorizationRequests;
        co_return true;
    }
    QCoro::Task<bool> add(Request request) override
    {
        requests.append(request);
        co_return true;
    }
};

QRegularExpression identifierPattern(const QString &prefix)
{
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)
        + QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
}

} // namespace

Q_DECLARE_METATYPE(std::optional<DownloadProgress>)
Q_DECLARE_METATYPE(std::optional<QUrl>)
Q_DECLARE_METATYPE(PlaylistError)

class DownloadManagerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingNotificationCenter> m_center;
    std::unique_ptr<ManagerHarness> m_h;

    ManagerHarness &h() { return *m_h; }
    QString hold(int n) { return forLink(n, QStringLiteral("await ") + h().path(gate(n))); }
    static QString gate(int n) { return QStringLiteral("go-%1").arg(n); }
    static QString lookupGate(int n) { return QStringLiteral("lookup-go-%1").arg(n); }
    // Script lines for link n's lookups: note the start in the file starts, then wait for
    // lookupGate(n).
    QStringList heldLookup(int n, const QString &starts)
    {
        return { forLink(n,
                     QStringLiteral("if-arg --no-download append ") + starts + QLatin1Char(' ')
                         + QString::number(n)),
            forLink(n, QStringLiteral("if-arg --no-download await ") + h().path(lookupGate(n))) };
    }

private slots:
    void init()
    {
        m_center = std::make_unique<RecordingNotificationCenter>();
        m_h = std::make_unique<ManagerHarness>(m_center.get());
    }

    void cleanup()
    {
        QVERIFY(h().drain());
        QCOMPARE(h().deliveredInsideCalls(), 0);
        QVERIFY2(h().everyCallFinishedAtOnce(), "a manager call waited where it should not");
        m_h.reset();
        m_center.reset();
    }

    // Three run at once, the fourth waits and has its metadata looked up at once; every job's
    // publications follow the table exactly, down to its finish.
    void fourSubmissionsRunThreeAndQueueOne()
    {
        QStringList script = lookups();
        script << QStringLiteral("if-arg --no-download if-arg ") + link(4) + QStringLiteral(" pid ")
                + h().path("lookup-4.pid");
        script.prepend(script.takeLast()); // record the lookup before it answers
        for (int n = 1; n <= 4; ++n)
            script << hold(n);
        script << progressLine(50, "1.00KiB/s");
        for (int n = 1; n <= 4; ++n)
            script << finishes(n);
        h().fake().setScript(script);

        QList<QUuid> ids;
        for (int n = 1; n <= 4; ++n)
            ids << h().submit(link(n));
        QVERIFY(h().published().isEmpty());
        QCOMPARE(h().manager().activeDownloads().size(), 3);
        QCOMPARE(h().manager().queuedDownloads().size(), 1);
        QCOMPARE(h().manager().queuedDownloads().first().id, ids[3]);

        QVERIFY(h().waitUntilDelivered());
        QList<DownloadJob> first = h().published().mid(0, 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(first[i].id, ids[i]);
            QCOMPARE(first[i].title, QString());
            QCOMPARE(first[i].url, link(i + 1));
            QVERIFY(!first[i].progress);
            QCOMPARE(first[i].status,
                i < 3 ? DownloadStatus::active(DownloadProgress {}) : DownloadStatus::queued());
        }

        // The queued job's lookup runs while the three downloads wait.
        QTRY_VERIFY(ProcessTable::readPid(h().path("lookup-4.pid")) > 0);
        QTRY_COMPARE(h().publishedFor(ids[3]).size(), 2);
        const DownloadJob described = h().publishedFor(ids[3]).last();
        QCOMPARE(described.status, DownloadStatus::queued());
        QCOMPARE(described.title, QStringLiteral("Fetched"));
        QCOMPARE(described.channelName, QStringLiteral("Chan"));
        QCOMPARE(described.duration, 61);
        QCOMPARE(described.fileSize, 2048);
        QCOMPARE(described.thumbnailURL, QUrl("https://img.test/t.jpg"));
        QCOMPARE(h().manager().queuedDownloads().first().title, QStringLiteral("Fetched"));

        for (int n = 1; n <= 3; ++n)
            QTRY_COMPARE(h().steps(ids[n - 1]).size(), 3);
        QCOMPARE(h().manager().activeDownloads().size(), 3);
        for (int n = 1; n <= 4; ++n)
            h().release(gate(n));
        for (const QUuid &id : ids)
            QVERIFY(h().waitUntilFinished(id));

        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(h().steps(ids[n - 1]),
                QStringList({ "active 0", "active 0", "active 0", "active 0.5",
                    QStringLiteral("completed v%1.mp4").arg(n) }));
            QCOMPARE(titlesOf(h().publishedFor(ids[n - 1])),
                QStringList({ "", "Fetched", "Fetched", "Fetched", "Fetched" }));
        }
        // The fourth had its title already: no second lookup, nothing between queued and active.
        QCOMPARE(h().steps(ids[3]),
            QStringList({ "queued", "queued", "active 0", "active 0.5", "completed v4.mp4" }));

        const DownloadJob done = h().publishedFor(ids[0]).last();
        QVERIFY(!done.progress);
        QVERIFY(done.completedAt && *done.completedAt >= done.createdAt);
        QCOMPARE(done.outputPath, QUrl::fromLocalFile(h().downloads() + "/v1.mp4"));
        QCOMPARE(done.actualHeight, 720);
        QCOMPARE(done.errorMessage, std::optional<QString>());
        QVERIFY(h().manager().activeDownloads().isEmpty());
        QCOMPARE(h().store().fetchAll().size(), 4);
    }

    // No metadata leaves a job as it is and publishes nothing; a job taken from the queue still
    // without a title is looked up as it starts, and published with it while still "queued".
    void queuedJobWithoutTitleIsDescribedWhenItStarts()
    {
        QStringList holds;
        for (int n = 1; n <= 3; ++n)
            holds << hold(n);
        h().fake().setScript(QStringList { "if-arg --no-download pid " + h().path("lookup.pid") }
            + lookups(std::nullopt) + holds + finishes(1));
        QList<QUuid> ids;
        for (int n = 1; n <= 4; ++n)
            ids << h().submit(link(n));
        for (int n = 1; n <= 3; ++n)
            QTRY_COMPARE(h().steps(ids[n - 1]).size(), 2);
        // The queued job's lookup has run, and failed, once its child is gone and nothing more
        // has come; by then all four lookups have been made.
        QTRY_VERIFY(ProcessTable::childrenOf(::getpid()).size() == 3);
        QTest::qWait(50);
        QCOMPARE(h().steps(ids[3]), QStringList({ "queued" }));
        QCOMPARE(h().manager().queuedDownloads().first().title, QString());

        h().fake().setScript(lookups() + holds + finishes(4));
        h().release(gate(1));
        QVERIFY(h().waitUntilFinished(ids[3]));
        QCOMPARE(h().steps(ids[0]), QStringList({ "active 0", "active 0", "completed v1.mp4" }));
        QCOMPARE(titlesOf(h().publishedFor(ids[0])), QStringList({ "", "", "" }));
        QCOMPARE(
            h().steps(ids[3]), QStringList({ "queued", "queued", "active 0", "completed v4.mp4" }));
        QCOMPARE(titlesOf(h().publishedFor(ids[3])),
            QStringList({ "", "Fetched", "Fetched", "Fetched" }));
    }

    // Entries are admitted one by one: with one job running, two start and three wait in list
    // order; none is looked up.
    void playlistWhileOneRuns()
    {
        QStringList script;
        for (int n = 11; n <= 15; ++n)
            script << listingLine(n, "Mix");
        script << "if-arg --flat-playlist exit 0";
        for (int n = 11; n <= 15; ++n)
            script << forLink(n, "if-arg --no-download pid " + h().path("entry-lookup.pid"));
        script << lookups();
        for (int n : { 1, 11, 12 })
            script << hold(n);
        for (int n : { 1, 11, 12, 13, 14, 15 })
            script << finishes(n);
        h().fake().setScript(script);

        const QUuid single = h().submit(link(1));
        const auto outcome = h().submitPlaylist("https://v.test/list");
        QVERIFY(outcome.value);
        const PlaylistJobGroup group = *outcome.value;
        QCOMPARE(group.title, QStringLiteral("Mix"));
        QCOMPARE(group.playlistURL, QStringLiteral("https://v.test/list"));
        QCOMPARE(group.totalCount, 5);
        QCOMPARE(group.completedCount, 0);
        QCOMPARE(group.failedCount, 0);

        QCOMPARE(h().manager().activeDownloads().size(), 3);
        const QList<DownloadJob> queued = h().manager().queuedDownloads();
        QCOMPARE(queued.size(), 3);
        QCOMPARE(titlesOf(queued), QStringList({ "Entry 13", "Entry 14", "Entry 15" }));

        QVERIFY(h().waitUntilDelivered());
        QList<DownloadJob> entries;
        for (const DownloadJob &job : h().published()) {
            if (job.playlistGroupID == group.id && entries.size() < 5)
                entries.append(job);
        }
        QCOMPARE(entries.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(entries[i].playlistIndex, i + 1);
            QCOMPARE(entries[i].title, QStringLiteral("Entry %1").arg(11 + i));
            QCOMPARE(entries[i].url, link(11 + i));
            QCOMPARE(entries[i].status,
                i < 2 ? DownloadStatus::active(DownloadProgress {}) : DownloadStatus::queued());
        }

        h().release(gate(1));
        QVERIFY(h().waitUntilFinished(single));
        h().release(gate(11));
        h().release(gate(12));
        QList<QUuid> startOrder;
        for (const DownloadJob &job : queued)
            QVERIFY(h().waitUntilFinished(job.id));
        for (const DownloadJob &job : h().published()) {
            if (job.status == DownloadStatus::active(DownloadProgress {})
                && job.playlistIndex.value_or(0) >= 3 && !startOrder.contains(job.id))
                startOrder.append(job.id);
        }
        QCOMPARE(startOrder, QList<QUuid>({ queued[0].id, queued[1].id, queued[2].id }));
        // An entry already has its title: no lookup, straight from queued to active.
        QCOMPARE(
            h().steps(queued[0].id), QStringList({ "queued", "active 0", "completed v13.mp4" }));
        QVERIFY(!QFile::exists(h().path("entry-lookup.pid")));
        QTRY_COMPARE(h().manager().playlistGroup(group.id)->completedCount, 5);
    }

    void playlistFailures_data()
    {
        QTest::addColumn<bool>("withEnumerator");
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<PlaylistError>("error");
        QTest::newRow("no enumerator")
            << false << QStringList()
            << PlaylistError::enumerationFailed("Playlist enumerator not available.");
        QTest::newRow("listing fails")
            << true << QStringList({ "err ERROR: private playlist", "exit 1" })
            << PlaylistError::enumerationFailed("ERROR: private playlist\n");
        QTest::newRow("listing empty")
            << true << QStringList({ "out not json" }) << PlaylistError::emptyPlaylist();
    }

    // Errors pass through unchanged; then nothing is stored or published.
    void playlistFailures()
    {
        QFETCH(bool, withEnumerator);
        QFETCH(QStringList, listing);
        QFETCH(PlaylistError, error);
        h().fake().setScript(listing);
        if (withEnumerator) {
            const auto outcome = h().submitPlaylist("https://v.test/list");
            QVERIFY(outcome.error);
            QCOMPARE(*outcome.error, error);
            QTest::qWait(20);
            QVERIFY(h().published().isEmpty());
            QVERIFY(h().manager().activeDownloads().isEmpty());
            QVERIFY(h().manager().queuedDownloads().isEmpty());
            return;
        }
        DownloadManager bare(h().executor(), h().store(), h().config(), nullptr, nullptr,
            QUrl("https://i.ytimg.com"));
        int published = 0;
        bare.updateStream().setConsumer([&](const DownloadJob &) { ++published; });
        const auto outcome = waitForOutcome<PlaylistError>(bare.submitPlaylist(
            "https://v.test/list", VideoQuality::high1080p, DownloadFormat::mp4));
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, error);
        QTest::qWait(20);
        QCOMPARE(published, 0);
        QVERIFY(bare.activeDownloads().isEmpty());
    }

    void batchKeepsLinkOrder()
    {
        h().fake().setScript(lookups() + QStringList { hold(1), hold(2) });
        QCOMPARE(h().submitBatch({}), QList<QUuid>());
        QVERIFY(h().waitUntilDelivered());
        QVERIFY(h().published().isEmpty());

        const QStringList urls { link(1), link(2), link(1), link(3), link(2) };
        const QList<QUuid> ids = h().submitBatch(urls);
        QCOMPARE(ids.size(), 5);
        QCOMPARE(QSet<QUuid>(ids.cbegin(), ids.cend()).size(), 5);
        QVERIFY(h().waitUntilDelivered());
        const QList<DownloadJob> admitted = h().published().mid(0, 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(admitted[i].id, ids[i]);
            QCOMPARE(admitted[i].url, urls[i]);
        }
        QCOMPARE(h().manager().queuedDownloads().size(), 2);
    }

    // At most four lookups run at once, started in the order they were asked for, each as soon
    // as one ends; a job cancelled while its lookup waits never has it run.
    void lookupsRunFourAtATime()
    {
        const QString starts = h().path("lookup-starts.txt");
        QStringList script;
        QStringList urls;
        for (int n = 1; n <= 12; ++n) {
            script << heldLookup(n, starts);
            urls << link(n);
        }
        script << lookups() << "await " + h().path("downloads-go");
        h().fake().setScript(script);
        // The lookups are held until released here; a slow machine must not time them out.
        h().executor().setMetadataTimeout(std::chrono::minutes(10));
        int mostAtOnce = 0;
        QTimer sampler;
        connect(
            &sampler, &QTimer::timeout, [&] { mostAtOnce = std::max(mostAtOnce, liveLookups()); });
        sampler.start(10);

        // The first four start together, so they may note their starts in any order.
        const auto started = [&starts] {
            QList<int> numbers = numbersIn(starts);
            std::sort(numbers.begin(), numbers.begin() + std::min<qsizetype>(4, numbers.size()));
            return numbers;
        };
        const QList<QUuid> ids = h().submitBatch(urls);
        QTRY_COMPARE(numbersIn(starts).size(), 4);
        QTest::qWait(100);
        QCOMPARE(started(), QList<int>({ 1, 2, 3, 4 }));
        QCOMPARE(liveLookups(), 4);
        QVERIFY(!h().cancel(ids[5]));

        QList<int> expected { 1, 2, 3, 4 };
        int released = 0;
        int next = 5;
        for (int n : { 3, 1, 4, 2, 5, 7, 8, 9, 10, 11, 12 }) {
            h().release(lookupGate(n));
            ++released;
            if (next == 6)
                ++next;
            if (next <= 12)
                expected << next++;
            QTRY_COMPARE(started(), expected);
            QTRY_COMPARE(liveLookups(), int(expected.size()) - released);
            QTest::qWait(20);
            QCOMPARE(started(), expected);
        }
        QCOMPARE(expected, QList<int>({ 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12 }));
        QCOMPARE(h().steps(ids[5]), QStringList({ "queued", "cancelled" }));
        QCOMPARE(h().manager().queuedDownloads().first().title, QStringLiteral("Fetched"));
        sampler.stop();
        QVERIFY2(mostAtOnce <= 4, qPrintable(QString::number(mostAtOnce)));
    }

    // A job that starts without a title holds a download place while it waits for its lookup, so
    // it is looked up before the lookups of jobs still queued.
    void startingJobIsLookedUpFirst()
    {
        QVERIFY(h().drain());
        m_h = std::make_unique<ManagerHarness>(m_center.get(), QString(), 1);
        const QString starts = h().path("lookup-starts.txt");
        QStringList script;
        for (int n = 1; n <= 5; ++n)
            script << heldLookup(n, starts);
        script << lookups(std::nullopt) << hold(1) << hold(2) << hold(3);
        h().fake().setScript(script);

        QList<QUuid> ids;
        for (int n = 1; n <= 5; ++n)
            ids << h().submit(link(n));
        for (int n = 1; n <= 3; ++n) {
            QTRY_COMPARE(numbersIn(starts).size(), n);
            h().release(lookupGate(n));
        }
        QTRY_COMPARE(numbersIn(starts), QList<int>({ 1, 2, 3, 4 }));
        // Job 4 leaves the queue while its queued lookup runs, and asks for one of its own.
        h().release(gate(1));
        QVERIFY(h().waitUntilFinished(ids[0]));
        QTest::qWait(50);
        QCOMPARE(h().manager().queuedDownloads().size(), 1);
        QCOMPARE(numbersIn(starts), QList<int>({ 1, 2, 3, 4 }));

        h().release(lookupGate(4));
        QTRY_COMPARE(numbersIn(starts), QList<int>({ 1, 2, 3, 4, 4, 5 }));
        h().release(lookupGate(5));
        h().release(gate(2));
        h().release(gate(3));
        for (const QUuid &id : ids)
            QVERIFY(h().waitUntilFinished(id));
        // Job 5's own lookup failed too, so it is looked up again as it starts.
        QCOMPARE(numbersIn(starts), QList<int>({ 1, 2, 3, 4, 4, 5, 5 }));
    }

    // Entries whose listing line has no link of their own (a page with several videos) download
    // only their own item of the page; an entry with its own link downloads that link as ever.
    // yt-dlp's data after a listed link goes to the run, never to the card or the history.
    void playlistEntryLinks()
    {
        const QString page = QStringLiteral("https://v.test/page");
        const QString data
            = QStringLiteral("#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%223%22%7D");
        const QString record = h().path("downloads.jsonl");
        h().fake().setScript({ "if-arg --flat-playlist out {\"webpage_url\":\"" + page
                + "\",\"id\":\"clip\",\"title\":\"First\",\"playlist_index\":1}",
            "if-arg --flat-playlist out {\"title\":\"Second\"}",
            "if-arg --flat-playlist out {\"url\":\"" + link(3) + data + "\",\"title\":\"Third\"}",
            "if-arg --flat-playlist exit 0", "argvlog " + record });
        const auto outcome = h().submitPlaylist(page);
        QVERIFY(outcome.value);
        QVERIFY(h().waitUntilDelivered());
        QList<DownloadJob> entries;
        for (const DownloadJob &job : h().published().mid(0, 3))
            entries << job;
        QCOMPARE(titlesOf(entries), QStringList({ "First", "Second", "Third" }));
        QCOMPARE(entries[0].url, page);
        QCOMPARE(entries[1].url, page);
        QCOMPARE(entries[2].url, link(3));
        for (const DownloadJob &job : entries)
            QVERIFY(h().waitUntilFinished(job.id));
        for (const DownloadJob &job : h().published())
            QVERIFY2(!job.url.contains("smuggle"), qPrintable(job.url));
        QHash<QString, QString> recordedLinks;
        for (const DownloadHistoryItem &item : DownloadHistoryStore(h().historyPath()).fetchAll())
            recordedLinks.insert(item.title, item.url);
        QCOMPARE(recordedLinks,
            (QHash<QString, QString> {
                { "First", page }, { "Second", page }, { "Third", link(3) } }));

        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QStringList> commandLines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList arguments;
            for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
                arguments << value.toString();
            commandLines << arguments;
        }
        QCOMPARE(commandLines.size(), 3);
        // Apart from their ends, the three command lines are the same (each runs in a folder of
        // its own, which the command line does not name).
        const auto tail = [](const QStringList &arguments) {
            const qsizetype single = arguments.indexOf("--no-playlist");
            const qsizetype items = arguments.indexOf("--playlist-items");
            return arguments.mid(single >= 0 ? single : items);
        };
        const auto front = [&](const QStringList &arguments) {
            return arguments.mid(0, arguments.size() - tail(arguments).size());
        };
        QSet<QStringList> tails;
        for (const QStringList &arguments : commandLines) {
            tails.insert(tail(arguments));
            QCOMPARE(front(arguments), front(commandLines[0]));
        }
        QCOMPARE(tails,
            QSet<QStringList>(
                { { "--playlist-items", "1", "--", page }, { "--playlist-items", "2", "--", page },
                    { "--no-playlist", "--playlist-items", "1", "--", link(3) + data } }));
    }

    void singleLinkHoldingSeveralVideos_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("looked up as it starts") << false;
        QTest::newRow("looked up while it waits") << true;
    }

    // A single link whose lookup describes three videos becomes their group: the job turns into
    // the first entry where it stands, the other two follow as jobs of their own, and each run
    // downloads its one video: three files, three history records.
    void singleLinkHoldingSeveralVideos()
    {
        QFETCH(bool, queued);
        const int n = queued ? 4 : 1;
        const QString record = h().path("downloads.jsonl");
        QStringList script;
        for (int k = 1; k < n; ++k)
            script << forLink(k, "if-arg --no-download out " + metadataJson("Fetched"));
        const QStringList titles { "\"title\":\"A\",", "\"title\":\"B\",", "" };
        for (int i = 0; i < 3; ++i) {
            script << forLink(n,
                QStringLiteral("if-arg --no-download out {\"webpage_url\":\"%1\",%2"
                               "\"url\":\"https://cdn.test/%3.mp4\",\"playlist\":\"Feed\","
                               "\"playlist_index\":%4}")
                    .arg(link(10 * n + i + 1), titles[i])
                    .arg(i)
                    .arg(i + 1));
        }
        script << "if-arg --no-download exit 0"
               << "if-arg --newline argvlog " + record;
        for (int k = 1; k <= 3; ++k)
            script << hold(k);
        for (int k : { 1, 2, 3, 10 * n + 1, 10 * n + 2, 10 * n + 3 })
            script << finishes(k);
        h().fake().setScript(script);

        QList<QUuid> ids;
        for (int k = 1; k <= n; ++k)
            ids << h().submit(link(k));
        const QUuid id = ids.last();
        QTRY_VERIFY(h().publishedFor(id).size() >= 2);
        QVERIFY(h().waitUntilDelivered());
        const DownloadJob first = h().publishedFor(id)[1];
        QVERIFY(first.playlistGroupID);
        const std::optional<PlaylistJobGroup> group
            = h().manager().playlistGroup(*first.playlistGroupID);
        QVERIFY(group);
        QCOMPARE(group->playlistURL, link(n));
        QCOMPARE(group->title, QStringLiteral("Feed"));
        QCOMPARE(group->totalCount, 3);

        // The first entry is published before the others are made, which follow in order.
        QList<DownloadJob> entries;
        for (const DownloadJob &job : h().published()) {
            if (job.playlistGroupID == group->id
                && std::none_of(entries.cbegin(), entries.cend(),
                    [&](const DownloadJob &e) { return e.id == job.id; }))
                entries << job;
        }
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].id, id);
        QCOMPARE(titlesOf(entries), QStringList({ "A", "B", "Video 3" }));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(entries[i].url, link(10 * n + i + 1));
            QCOMPARE(entries[i].playlistIndex, i + 1);
            QCOMPARE(entries[i].status,
                queued ? DownloadStatus::queued() : DownloadStatus::active(DownloadProgress {}));
        }
        QCOMPARE(entries[0].createdAt, h().publishedFor(id)[0].createdAt);
        if (queued) {
            // Still where it waited; the other two after everything that waited before them.
            QList<QUuid> order;
            for (const DownloadJob &job : h().manager().queuedDownloads())
                order << job.id;
            QCOMPARE(order, QList<QUuid>({ id, entries[1].id, entries[2].id }));
        }

        for (int k = 1; k <= 3; ++k)
            h().release(gate(k));
        for (const DownloadJob &entry : entries)
            QVERIFY(h().waitUntilFinished(entry.id));
        for (const QUuid &other : ids)
            QVERIFY(h().waitUntilFinished(other));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(h().steps(entries[i].id).last(),
                QStringLiteral("completed v%1.mp4").arg(10 * n + i + 1));
        }
        QCOMPARE(h().steps(id).first(), queued ? "queued" : "active 0");
        QHash<QString, QString> recorded;
        for (const DownloadHistoryItem &item : DownloadHistoryStore(h().historyPath()).fetchAll())
            recorded.insert(item.url, item.title);
        QCOMPARE(recorded.size(), n - 1 + 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(recorded.value(link(10 * n + i + 1)), entries[i].title);
        QVERIFY(!recorded.contains(link(n)));
        QTRY_COMPARE(h().manager().playlistGroup(group->id)->completedCount, 3);

        // Every run, the entries' and the single links' alike, takes one video at most.
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        int runs = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList arguments;
            for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
                arguments << value.toString();
            QCOMPARE(arguments.mid(arguments.size() - 5, 4),
                QStringList({ "--no-playlist", "--playlist-items", "1", "--" }));
            ++runs;
        }
        QCOMPARE(runs, n - 1 + 3);
    }

    // A job cancelled while the lookup that would split it runs: its lookup ends, and no group
    // and no other job ever appear.
    void cancelWhileASingleLinkIsLookedUp()
    {
        h().fake().setScript({ forLink(1,
                                   "if-arg --no-download out {\"webpage_url\":\"" + link(11)
                                       + "\",\"playlist\":\"Feed\"}"),
            forLink(1,
                "if-arg --no-download out {\"webpage_url\":\"" + link(12)
                    + "\",\"playlist\":\"Feed\"}"),
            forLink(1, "if-arg --no-download pid " + h().path("lookup.pid")),
            forLink(1, "if-arg --no-download await " + h().path(lookupGate(1))) });
        const QUuid id = h().submit(link(1));
        QTRY_VERIFY(ProcessTable::readPid(h().path("lookup.pid")) > 0);
        const qint64 lookup = ProcessTable::readPid(h().path("lookup.pid"));
        QVERIFY(!h().cancel(id));
        h().release(lookupGate(1));
        QTRY_VERIFY(!ProcessTable::isAlive(lookup));
        QTest::qWait(100);
        QVERIFY(h().waitUntilDelivered());
        QCOMPARE(h().steps(id), QStringList({ "active 0", "cancelled" }));
        for (const DownloadJob &job : h().published()) {
            QCOMPARE(job.id, id);
            QVERIFY(!job.playlistGroupID);
        }
        QVERIFY(h().manager().activeDownloads().isEmpty());
        QVERIFY(h().manager().queuedDownloads().isEmpty());
    }

    void cancelQueuedJob()
    {
        h().fake().setScript(lookups() + QStringList { hold(1), hold(2), hold(3) });
        QList<QUuid> ids;
        for (int n = 1; n <= 5; ++n)
            ids << h().submit(link(n));
        QVERIFY(!h().cancel(ids[3]));
        QCOMPARE(h().manager().queuedDownloads().size(), 1);
        QCOMPARE(h().manager().queuedDownloads().first().id, ids[4]);
        QCOMPARE(h().manager().activeDownloads().size(), 3);

        QVERIFY(h().waitUntilDelivered());
        QCOMPARE(h().steps(ids[3]).first(), "queued");
        QCOMPARE(h().steps(ids[3]).last(), "cancelled");
        QTest::qWait(50);
        // Nothing else started, and the job's late metadata is dropped.
        QCOMPARE(h().manager().activeDownloads().size(), 3);
        QCOMPARE(h().steps(ids[3]), QStringList({ "queued", "cancelled" }));

        const std::optional<DownloadError> again = h().cancel(ids[3]);
        QVERIFY(again);
        QCOMPARE(again->payload(),
            "Download job not found: " + ids[3].toString(QUuid::WithoutBraces).toUpper());
    }

    void cancelRunningJob_data()
    {
        QTest::addColumn<bool>("childIgnoresTerm");
        QTest::newRow("child ends on SIGTERM") << false;
        QTest::newRow("child and grandchild ignore SIGTERM") << true;
    }

    // The child and its group are stopped; the place frees up once the child is gone, and the
    // run's late end is discarded: nothing saved, counted or published for it.
    void cancelRunningJob()
    {
        QFETCH(bool, childIgnoresTerm);
        QStringList script = lookups();
        if (childIgnoresTerm) {
            script << forLink(1, "ignore-term")
                   << forLink(1, "grandchild " + h().path("grandchild.pid"));
        }
        script << forLink(1, "out [download] Destination: " + h().downloads() + "/v1.mp4")
               << forLink(1, "file v1.mp4.part") << forLink(1, "pid " + h().path("child.pid"))
               << forLink(1, "sleep 30000") << hold(2) << hold(3) << finishes(2) << finishes(3)
               << finishes(4);
        h().fake().setScript(script);
        QList<QUuid> ids;
        for (int n = 1; n <= 4; ++n)
            ids << h().submit(link(n));
        QTRY_VERIFY(ProcessTable::readPid(h().path("child.pid")) > 0);
        if (childIgnoresTerm)
            QTRY_VERIFY(ProcessTable::readPid(h().path("grandchild.pid")) > 0);
        const qint64 child = ProcessTable::readPid(h().path("child.pid"));
        const qint64 grandchild = ProcessTable::readPid(h().path("grandchild.pid"));

        QElapsedTimer clock;
        clock.start();
        // The queued job may start only once the cancelled child is gone.
        std::optional<bool> childAliveWhenNextStarted;
        h().setObserver([&](const DownloadJob &job) {
            if (job.id == ids[3] && job.status.isActive() && !childAliveWhenNextStarted)
                childAliveWhenNextStarted = ProcessTable::isAlive(child);
        });
        QVERIFY(!h().cancel(ids[0]));
        QCOMPARE(h().manager().activeDownloads().size(), 2);
        QCOMPARE(h().manager().queuedDownloads().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(child), 5000);
        if (childIgnoresTerm)
            QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(grandchild), 5000);
        QVERIFY(clock.elapsed() < 5000);

        QVERIFY(h().waitUntilFinished(ids[3]));
        QCOMPARE(childAliveWhenNextStarted, std::optional<bool>(false));
        for (const QString &run : TestSupport::runFolders(h().downloads()))
            QVERIFY(!QFile::exists(h().downloads() + "/" + run + "/v1.mp4.part"));
        QVERIFY(!QFile::exists(h().downloads() + "/v1.mp4.part"));
        QCOMPARE(h().steps(ids[0]).last(), "cancelled");
        QCOMPARE(h().steps(ids[0]).count("cancelled"), 1);
        QCOMPARE(h().steps(ids[3]).last(), "completed v4.mp4");

        QVERIFY(h().cancel(ids[0]));
        h().release(gate(2));
        h().release(gate(3));
        QVERIFY(h().waitUntilFinished(ids[1]));
        QVERIFY(h().waitUntilFinished(ids[2]));
        QCOMPARE(h().steps(ids[0]).last(), "cancelled");
        QList<QUuid> saved;
        for (const DownloadHistoryItem &item : h().store().fetchAll())
            saved << item.id;
        QCOMPARE(saved.size(), 3);
        QVERIFY(!saved.contains(ids[0]));
    }

    // A job cancelled before its run begins, or while its metadata is looked up, never starts a
    // download and is never published again.
    void cancelBeforeTheChildStarts_data()
    {
        QTest::addColumn<bool>("duringLookup");
        QTest::newRow("before the run begins") << false;
        QTest::newRow("during the metadata lookup") << true;
    }

    void cancelBeforeTheChildStarts()
    {
        QFETCH(bool, duringLookup);
        h().fake().setScript({ "if-arg --no-download pid " + h().path("lookup.pid"),
            "if-arg --no-download await " + h().path("answer"),
            "if-arg --no-download out " + metadataJson("Late"), "if-arg --no-download exit 0",
            "pid " + h().path("download.pid") });
        const QUuid id = h().submit(link(1));
        if (duringLookup) {
            QTRY_VERIFY(ProcessTable::readPid(h().path("lookup.pid")) > 0);
            QVERIFY(!h().cancel(id));
            h().release("answer");
            QTRY_VERIFY(!ProcessTable::isAlive(ProcessTable::readPid(h().path("lookup.pid"))));
        } else {
            QVERIFY(!h().cancel(id));
        }
        QTest::qWait(100);
        QVERIFY(h().waitUntilDelivered());
        QCOMPARE(h().steps(id), QStringList({ "active 0", "cancelled" }));
        QVERIFY(!QFile::exists(h().path("download.pid")));
        QCOMPARE(QFile::exists(h().path("lookup.pid")), duringLookup);
        QVERIFY(h().store().fetchAll().isEmpty());
    }

    // Cancelling a job ends the yt-dlp of its metadata lookup at once, even one that ignores
    // SIGTERM and would never answer; the job's place goes to the next in line.
    void cancelEndsTheMetadataLookup_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("job starting") << false;
        QTest::newRow("job queued") << true;
    }

    void cancelEndsTheMetadataLookup()
    {
        QFETCH(bool, queued);
        const int hung = queued ? 4 : 1;
        QStringList script { forLink(hung, "if-arg --no-download pid " + h().path("lookup.pid")),
            forLink(hung, "if-arg --no-download ignore-term"),
            forLink(hung, "if-arg --no-download sleep 60000") };
        script << lookups() << hold(1) << hold(2) << hold(3) << finishes(5);
        h().fake().setScript(script);
        QList<QUuid> ids;
        for (int n = 1; n <= (queued ? 4 : 3); ++n)
            ids << h().submit(link(n));
        QTRY_VERIFY(ProcessTable::readPid(h().path("lookup.pid")) > 0);
        const qint64 lookup = ProcessTable::readPid(h().path("lookup.pid"));
        const QUuid cancelled = ids[hung - 1];
        const QUuid next = h().submit(link(5));

        QVERIFY(!h().cancel(cancelled));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(lookup), 3000);
        QVERIFY(h().waitUntilDelivered());
        QCOMPARE(h().steps(cancelled).last(), "cancelled");
        QCOMPARE(h().steps(cancelled).count("cancelled"), 1);
        if (!queued) {
            // The starting job's place went to the next in line.
            QVERIFY(h().waitUntilFinished(next));
            QCOMPARE(h().steps(next).last(), "completed v5.mp4");
        }
        QTest::qWait(50);
        QCOMPARE(h().steps(cancelled).last(), "cancelled");
        for (int n = 1; n <= 3; ++n)
            h().release(gate(n));
    }

    void cancelUnknownJob()
    {
        h().fake().setScript(lookups() + QStringList { hold(1) });
        const QUuid running = h().submit(link(1));
        const QUuid unknown = QUuid::createUuid();
        const std::optional<DownloadError> error = h().cancel(unknown);
        QVERIFY(error);
        QCOMPARE(error->kind(), DownloadError::Kind::ytdlpError);
        QCOMPARE(error->payload(),
            "Download job not found: " + unknown.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(h().manager().activeDownloads().size(), 1);
        QCOMPARE(h().manager().activeDownloads().first().id, running);
        QVERIFY(h().waitUntilDelivered());
        QCOMPARE(h().published().size(), 1);
    }

    void progressDropRule_data()
    {
        QTest::addColumn<std::optional<DownloadProgress>>("held");
        QTest::addColumn<DownloadProgress>("report");
        QTest::addColumn<bool>("dropped");
        const auto at = [](double percentage, qint64 speed) {
            return DownloadProgress { percentage, 0, 1000, speed, 1 };
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        using Held = std::optional<DownloadProgress>;
        QTest::newRow("first report, backwards, no speed") << Held() << at(0.2, 0) << false;
        QTest::newRow("50% then 20% without speed") << Held(at(0.5, 1000)) << at(0.2, 0) << true;
        QTest::newRow("50% then 20% with negative speed")
            << Held(at(0.5, 1000)) << at(0.2, -1) << true;
        QTest::newRow("50% then 20% with speed") << Held(at(0.5, 0)) << at(0.2, 1000) << false;
        QTest::newRow("5% then 2% without speed") << Held(at(0.05, 1000)) << at(0.02, 0) << false;
        QTest::newRow("exactly 10% then 2% without speed")
            << Held(at(0.1, 1000)) << at(0.02, 0) << false;
        QTest::newRow("50% then 50% without speed") << Held(at(0.5, 1000)) << at(0.5, 0) << false;
        QTest::newRow("50% then 70% without speed") << Held(at(0.5, 1000)) << at(0.7, 0) << false;
        QTest::newRow("held NaN") << Held(at(nan, 1000)) << at(0.2, 0) << false;
        QTest::newRow("report NaN") << Held(at(0.5, 1000)) << at(nan, 0) << false;
    }

    void progressDropRule()
    {
        QFETCH(std::optional<DownloadProgress>, held);
        QFETCH(DownloadProgress, report);
        QFETCH(bool, dropped);
        QCOMPARE(DownloadManager::dropsProgressReport(held, report), dropped);
    }

    // The same rule on a real run: the backwards report without speed never reaches the
    // consumer, the one with speed does; the finished job carries no progress.
    void progressReportsOfARun()
    {
        h().fake().setScript(lookups()
            + QStringList { progressLine(50, "1.00KiB/s"), "sleep 20", progressLine(20, "0.00B/s"),
                "sleep 20", progressLine(30, "1.00KiB/s"), "sleep 20",
                "out [download] 100% of 1.00KiB in 00:01" }
            + finishes(1));
        const QUuid id = h().submit(link(1));
        QVERIFY(h().waitUntilFinished(id));
        QCOMPARE(h().steps(id),
            QStringList({ "active 0", "active 0", "active 0", "active 0.5", "active 0.3",
                "active 1", "completed v1.mp4" }));
        const QList<DownloadJob> jobs = h().publishedFor(id);
        QCOMPARE(jobs[3].progress, (DownloadProgress { 0.5, 512, 1024, 1024, 1 }));
        QCOMPARE(jobs[3].status.progress(), *jobs[3].progress);
        QVERIFY(!jobs[2].progress);
        QVERIFY(!jobs.last().progress);
    }

    void failureTexts_data()
    {
        QTest::addColumn<QStringList>("errorOutput");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<int>("rateLimitNotices");

        const QString tooMany = QStringLiteral(
            "Too many requests \u2014 YouTube has temporarily limited downloads. Wait 15\u201330 "
            "minutes, or enable browser cookies in Settings to bypass this.");
        QTest::newRow("rate limit")
            << QStringList { "err ERROR: [youtube] abc: HTTP Error 429: Too Many Requests" }
            << kRateLimitStatus << tooMany << 1;
        QTest::newRow("bot check")
            << QStringList { "err ERROR: [youtube] abc: Sign in to confirm you're not a bot" }
            << kRateLimitStatus << tooMany << 1;
        // The status is yt-dlp's own error line, translated; errorMessage is the runner's text.
        QTest::newRow("access denied")
            << QStringList { "err ERROR: unable to download video data: HTTP Error 403: Forbidden" }
            << "Access denied \u2014 this video may be geo-restricted. Try enabling browser "
               "cookies "
               "in Settings."
            << "Access denied \u2014 this video may be geo-restricted. Try enabling browser "
               "cookies in Settings."
            << 0;
        QTest::newRow("not found")
            << QStringList { "err ERROR: unable to download video data: HTTP Error 404: Not Found" }
            << "Video not found. The URL may be incorrect or the video was removed."
            << "Video not found \u2014 the URL may be wrong or the video was removed." << 0;
        QTest::newRow("disk space")
            << QStringList { "err ERROR: unable to write data: [Errno 28] No space left on device" }
            << "Insufficient disk space. Please free up space and try again."
            << "Insufficient disk space. Please free up space and try again." << 0;
        QTest::newRow("unsupported site")
            << QStringList { "err WARNING: [generic] Falling back on generic information extractor",
                   "err ERROR: Unsupported URL: https://v.test/1" }
            << "This site is not supported for downloading."
            << "This site is not supported for downloading: " << 0;
        QTest::newRow("network")
            << QStringList { "err ERROR: [generic] Unable to download webpage: <urlopen error "
                             "[Errno 111] Connection refused>" }
            << "Network error. Please check your internet connection."
            << "Network error. Please check your internet connection and try again." << 0;
        QTest::newRow("timed out")
            << QStringList { "err ERROR: unable to download video data: <urlopen error timed out>" }
            << "Connection timed out. Please check your internet connection and try again."
            << kGenericFailure << 0;
        QTest::newRow("server busy")
            << QStringList { "err ERROR: unable to download video data: HTTP Error 503: Service "
                             "Unavailable" }
            << "Service temporarily unavailable. Please try again later." << kGenericFailure << 0;
        QTest::newRow("a retry warning before the error")
            << QStringList { "err WARNING: [youtube] abc: Unable to download webpage: The read "
                             "operation timed out. Retrying (1/3)...",
                   "err ERROR: [youtube] abc: Video unavailable" }
            << "This video is private, deleted, or not available in your region."
            << "Network error. Please check your internet connection and try again." << 0;
        // A page that came with an error status: the status decides the text.
        QTest::newRow("page not found")
            << QStringList { "err ERROR: [generic] x: Unable to download webpage: HTTP Error 404: "
                             "Not Found" }
            << "Video not found. The URL may be incorrect or the video was removed."
            << "Video not found \u2014 the URL may be wrong or the video was removed." << 0;
        QTest::newRow("page forbidden")
            << QStringList { "err ERROR: [generic] x: Unable to download webpage: HTTP Error 403: "
                             "Forbidden" }
            << "Access denied \u2014 this video may be geo-restricted. Try enabling browser "
               "cookies in Settings."
            << "Access denied \u2014 this video may be geo-restricted. Try enabling browser "
               "cookies in Settings."
            << 0;
        QTest::newRow("page server error")
            << QStringList { "err ERROR: [generic] x: Unable to download webpage: HTTP Error 500: "
                             "Internal Server Error" }
            << "Server error. The video site is experiencing issues. Please try again later."
            << "Download failed. Please check the URL and try again." << 0;
        // yt-dlp put a carriage return inside its error line: the cause after it still counts.
        QTest::newRow("carriage return inside the error line")
            << QStringList { "errhex "
                   + QByteArray("ERROR: \r[download] Got error: HTTP Error 404: Not Found\n")
                         .toHex() }
            << "Video not found. The URL may be incorrect or the video was removed."
            << "Video not found \u2014 the URL may be wrong or the video was removed." << 0;
        QTest::newRow("progress overwritten by the error line") << QStringList { "errhex "
            + QByteArray("[download]  12.5% of 1.00MiB\rERROR: unable to download video "
                         "data: HTTP Error 503: Service Unavailable\n")
                  .toHex() } << "Service temporarily unavailable. Please try again later."
                                                                << kGenericFailure << 0;
        QTest::newRow("no error line") << QStringList { "err SSL: CERTIFICATE_VERIFY_FAILED" }
                                       << "Secure connection error. Please check your internet "
                                          "connection."
                                       << kGenericFailure << 0;
        QTest::newRow("a fragment missing")
            << QStringList { "err ERROR: [download] Got error: HTTP Error 404: Not Found. Giving "
                             "up after 10 retries",
                   "err ERROR: fragment 2 not found, unable to continue" }
            << "Part of the stream could not be fetched. Please try again later."
            << "Part of the stream could not be fetched. Please try again later." << 0;
        QTest::newRow("no text") << QStringList() << kGenericFailure << kGenericFailure << 0;
        QTest::newRow("unknown text") << QStringList { "err ERROR: something odd" }
                                      << kGenericFailure << kGenericFailure << 0;
    }

    // The runner's user text is kept in errorMessage; the status is the transformer's text of
    // yt-dlp's own error output, so each cause keeps its own text.
    void failureTexts()
    {
        QFETCH(QStringList, errorOutput);
        QFETCH(QString, status);
        QFETCH(QString, errorMessage);
        QFETCH(int, rateLimitNotices);
        h().fake().setScript(lookups() + errorOutput + QStringList { "exit 1" });
        const QUuid id = h().submit(link(1));
        QVERIFY(h().waitUntilFinished(id));
        QCOMPARE(h().steps(id),
            QStringList({ "active 0", "active 0", "active 0", "failed: " + status }));
        const DownloadJob job = h().publishedFor(id).last();
        QCOMPARE(job.status, DownloadStatus::failed(status));
        QCOMPARE(job.errorMessage, errorMessage);
        QVERIFY(job.completedAt);
        QVERIFY(!job.outputPath);
        QVERIFY(!job.progress);

        const QList<DownloadHistoryItem> history = h().store().fetchAll();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().status, QStringLiteral("failed"));
        QCOMPARE(history.first().errorMessage, errorMessage);

        QTRY_COMPARE(m_center->requests.size(), rateLimitNotices);
        QTest::qWait(20);
        QCOMPARE(m_center->requests.size(), rateLimitNotices);
        if (rateLimitNotices) {
            const NotificationCenter::Request request = m_center->requests.first();
            QVERIFY2(identifierPattern("com.zelp.ratelimit.").match(request.identifier).hasMatch(),
                qPrintable(request.identifier));
            QCOMPARE(request.title, QStringLiteral("YouTube Rate Limit"));
            QCOMPARE(request.body,
                QStringLiteral("Too many downloads in a short time. Please wait 15-30 minutes "
                               "before trying again."));
            QVERIFY(request.defaultSound);
        }
    }

    // A yt-dlp that cannot be started says so on the card, in the words Settings uses, and
    // the log keeps the platform's reason.
    void launchFailureNamesTheTool_data()
    {
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not executable") << false << "Permission denied when executing yt-dlp."
                                        << "Permission denied";
        QTest::newRow("not a program")
            << true << "Failed to execute yt-dlp. Please check the installation."
            << "Exec format error";
    }

    void launchFailureNamesTheTool()
    {
        QFETCH(bool, executable);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString ytdlp = folder.filePath("yt-dlp");
        QFile file(ytdlp);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner | QFile::ExeUser;
        QVERIFY(file.setPermissions(permissions));

        ManagerHarness harness(nullptr, ytdlp);
        const qint64 offset = logPosition();
        const QUuid id = harness.submit(link(1));
        QVERIFY(harness.waitUntilFinished(id));
        const DownloadJob job = harness.publishedFor(id).last();
        QCOMPARE(job.status, DownloadStatus::failed(status));
        QCOMPARE(job.errorMessage, status);
        const QList<DownloadHistoryItem> history = harness.store().fetchAll();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().errorMessage, status);
        QVERIFY(harness.drain());
        const QString logged = logSince(offset);
        QVERIFY2(
            logged.contains("Failed to run yt-dlp for a download: ") && logged.contains(reason),
            qPrintable(logged));
    }

    // A failure result that carries no text is known by its exit code.
    void failureWithoutText()
    {
        ProcessResult result;
        result.exitCode = 2;
        QCOMPARE(DownloadManager::failureText(result), "Download failed with exit code 2");
        QCOMPARE(ErrorMessageTransformer::transform(DownloadManager::failureText(result)),
            kGenericFailure);
        result.error = QStringLiteral("told");
        QCOMPARE(DownloadManager::failureText(result), "told");
    }

    // Every rate-limited failure posts its own notice; permission is asked only while undecided.
    void rateLimitNotices_data()
    {
        QTest::addColumn<NotificationCenter::AuthorizationStatus>("authorization");
        QTest::addColumn<int>("authorizationRequests");
        using Status = NotificationCenter::AuthorizationStatus;
        QTest::newRow("not determined") << Status::notDetermined << 2;
        QTest::newRow("authorized") << Status::authorized << 0;
        QTest::newRow("denied") << Status::denied << 0;
    }

    void rateLimitNotices()
    {
        QFETCH(NotificationCenter::AuthorizationStatus, authorization);
        QFETCH(int, authorizationRequests);
        m_center->status = authorization;
        h().fake().setScript(lookups() + QStringList { "err HTTP Error 429", "exit 1" });
        const QList<QUuid> ids = h().submitBatch({ link(1), link(2) });
        for (const QUuid &id : ids)
            QVERIFY(h().waitUntilFinished(id));
        QTRY_COMPARE(m_center->requests.size(), 2);
        QCOMPARE(m_center->authorizationRequests, authorizationRequests);
        QVERIFY(m_center->requests[0].identifier != m_center->requests[1].identifier);
    }

    void playlistNotice_data()
    {
        QTest::addColumn<bool>("cancelOne");
        QTest::newRow("one of three fails") << false;
        QTest::newRow("one of three cancelled") << true;
    }

    // The group counts what its runs give; a cancelled entry is never counted, so that group
    // never posts its notice.
    void playlistNotice()
    {
        QFETCH(bool, cancelOne);
        QStringList script;
        for (int n = 1; n <= 3; ++n)
            script << listingLine(n, "Three");
        script << "if-arg --flat-playlist exit 0" << hold(2) << forLink(2, "err ERROR: gone")
               << forLink(2, "exit 1") << finishes(1) << finishes(3);
        h().fake().setScript(script);
        const auto outcome = h().submitPlaylist("https://v.test/three");
        QVERIFY(outcome.value);
        const PlaylistJobGroup group = *outcome.value;
        QVERIFY(h().waitUntilDelivered());
        QList<QUuid> ids;
        for (const DownloadJob &job : h().published().mid(0, 3))
            ids << job.id;
        QVERIFY(h().waitUntilFinished(ids[0]));
        QVERIFY(h().waitUntilFinished(ids[2]));
        if (cancelOne)
            QVERIFY(!h().cancel(ids[1]));
        else
            h().release(gate(2));
        QVERIFY(h().waitUntilFinished(ids[1]));
        QTest::qWait(50);

        const PlaylistJobGroup counted = *h().manager().playlistGroup(group.id);
        QCOMPARE(counted.completedCount, 2);
        QCOMPARE(counted.failedCount, cancelOne ? 0 : 1);
        if (cancelOne) {
            QCOMPARE(m_center->requests.size(), 0);
            return;
        }
        QTRY_COMPARE(m_center->requests.size(), 1);
        const NotificationCenter::Request request = m_center->requests.first();
        QCOMPARE(request.identifier,
            "com.zelp.playlist." + group.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(request.title, QStringLiteral("Playlist Download Complete"));
        QCOMPARE(request.body, QStringLiteral("2 of 3 videos downloaded successfully."));
        QCOMPARE(m_center->authorizationRequests, 0);
    }

    // Finished jobs are written to the SQLite file, where another connection reads them.
    void historyRowsLandInTheFile()
    {
        h().fake().setScript(lookups()
            + QStringList { forLink(2, "err ERROR: Video unavailable"), forLink(2, "exit 1") }
            + finishes(1));
        const QList<QUuid> ids = h().submitBatch({ link(1), link(2) });
        QVERIFY(h().waitUntilFinished(ids[0]));
        QVERIFY(h().waitUntilFinished(ids[1]));

        DownloadHistoryStore reader(h().historyPath());
        QHash<QUuid, DownloadHistoryItem> rows;
        for (const DownloadHistoryItem &item : reader.fetchAll())
            rows.insert(item.id, item);
        QCOMPARE(rows.size(), 2);
        const DownloadHistoryItem done = rows.value(ids[0]);
        QCOMPARE(done.status, QStringLiteral("completed"));
        QCOMPARE(done.title, QStringLiteral("Fetched"));
        QCOMPARE(done.url, link(1));
        QCOMPARE(done.outputPath, h().downloads() + "/v1.mp4");
        QVERIFY(done.completedAt);
        const DownloadHistoryItem failed = rows.value(ids[1]);
        QCOMPARE(failed.status, QStringLiteral("failed"));
        QCOMPARE(failed.errorMessage,
            QStringLiteral("This video is private, deleted, or not available in your region."));
    }

    // A store that cannot be written loses the records, not the jobs: each failure is logged,
    // each job still completes, is published and makes way for the next.
    void historySaveFailureIsLogged()
    {
        QVERIFY(dropHistoryTable(h().historyPath()));
        QStringList script = lookups();
        for (int n = 1; n <= 4; ++n)
            script << finishes(n);
        h().fake().setScript(script);
        const qint64 position = logPosition();
        const QList<QUuid> ids = h().submitBatch({ link(1), link(2), link(3), link(4) });
        for (int i = 0; i < 4; ++i) {
            QVERIFY(h().waitUntilFinished(ids[i]));
            QCOMPARE(h().steps(ids[i]).last(), QStringLiteral("completed v%1.mp4").arg(i + 1));
        }
        QVERIFY(h().manager().activeDownloads().isEmpty());
        const QString log = logSince(position);
        QCOMPARE(log.count("[ERROR]"), 4);
        QCOMPARE(log.count("Failed to save download to history: "), 4);
        QVERIFY2(log.contains("no such table"), qPrintable(log));
    }

    // yt-dlp exits 0 without leaving a media file (it skipped the video, or wrote elsewhere):
    // the job fails with a text that says so, and history keeps a failed record, no path.
    void failsWithoutFile()
    {
        const QString text = QStringLiteral(
            "The download ended without saving a file. Please check the URL and try again.");
        h().fake().setScript(lookups() + QStringList { "out 720" });
        const QUuid id = h().submit(link(1));
        QVERIFY(h().waitUntilFinished(id));
        const DownloadJob job = h().publishedFor(id).last();
        QCOMPARE(job.status, DownloadStatus::failed(text));
        QCOMPARE(job.errorMessage, text);
        QVERIFY(!job.outputPath);
        const QList<DownloadHistoryItem> history = h().store().fetchAll();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().status, QStringLiteral("failed"));
        QCOMPARE(history.first().outputPath, std::optional<QString>());
    }

    // ffmpeg cut the file short on a full disk and still exited 0: the job fails with the
    // disk-space text, nothing is saved as completed, and the cut file is gone.
    void failsOverAFileCutByAFullDisk()
    {
        const QString text
            = QStringLiteral("Insufficient disk space. Please free up space and try again.");
        h().executor().setFreeSpaceProbe([](const QString &) { return std::optional<qint64>(0); });
        h().fake().setScript(lookups() + finishes(1));
        const QUuid id = h().submit(link(1));
        QVERIFY(h().waitUntilFinished(id));
        QCOMPARE(h().publishedFor(id).last().status, DownloadStatus::failed(text));
        QCOMPARE(h().store().fetchAll().first().status, QStringLiteral("failed"));
        QCOMPARE(
            QDir(h().downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    // The download runs with the folder and options read from the settings at its start.
    void runUsesTheSettings()
    {
        const QString elsewhere = h().path("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        h().config().setDownloadLocation(QUrl::fromLocalFile(elsewhere));
        h().config().setSubtitlesEnabled(true);
        h().config().setSubtitleLanguage("de");
        h().fake().setScript(lookups()
            + QStringList { h().fake().recordArguments(), "if-arg --newline file clip.mp4" });
        const QUuid id = h().submit(link(1));
        QVERIFY(h().waitUntilFinished(id));
        const QStringList arguments = h().fake().recordedArguments();
        QCOMPARE(arguments.last(), link(1));
        QCOMPARE(h().publishedFor(id).last().status,
            DownloadStatus::completed(QUrl::fromLocalFile(elsewhere + "/clip.mp4")));
        QVERIFY(arguments.join(' ').contains("--sub-langs de"));
    }

    // What metadata does to a job's thumbnail: a queued job takes the lookup's (none included);
    // a running job keeps the one its link gave when the lookup has none.
    void metadataAndThumbnails_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("lookupHasThumbnail");
        QTest::addColumn<std::optional<QUrl>>("thumbnail");
        const std::optional<QUrl> derived(QUrl("http://127.0.0.1:9/vi/abc/hqdefault.jpg"));
        const std::optional<QUrl> fetched(QUrl("https://img.test/t.jpg"));
        QTest::newRow("queued, lookup without") << true << false << std::optional<QUrl>();
        QTest::newRow("queued, lookup with") << true << true << fetched;
        QTest::newRow("running, lookup without") << false << false << derived;
        QTest::newRow("running, lookup with") << false << true << fetched;
    }

    void metadataAndThumbnails()
    {
        QFETCH(bool, queued);
        QFETCH(bool, lookupHasThumbnail);
        QFETCH(std::optional<QUrl>, thumbnail);
        const QString video = "https://www.youtube.com/watch?v=abc";
        h().fake().setScript(lookups(metadataJson("Described", lookupHasThumbnail))
            + QStringList { hold(1), hold(2), hold(3), "if-arg " + video + " exit 0" });
        if (queued) {
            for (int n = 1; n <= 3; ++n)
                h().submit(link(n));
        }
        const QUuid id = h().submit(video);
        QVERIFY(h().waitUntilDelivered());
        QCOMPARE(h().publishedFor(id).first().thumbnailURL,
            QUrl("http://127.0.0.1:9/vi/abc/hqdefault.jpg"));
        QTRY_VERIFY(h().publishedFor(id).size() >= 2);
        const DownloadJob described = h().publishedFor(id)[1];
        QCOMPARE(described.title, QStringLiteral("Described"));
        QCOMPARE(described.status,
            queued ? DownloadStatus::queued() : DownloadStatus::active(DownloadProgress {}));
        QCOMPARE(described.thumbnailURL, thumbnail);
        for (int n = 1; n <= 3; ++n)
            h().release(gate(n));
        QVERIFY(h().waitUntilFinished(id, 15000));
        QCOMPARE(h().publishedFor(id).last().thumbnailURL, thumbnail);
    }

    // yt-dlp killed from outside: the job fails with a defined text and the next jobs run.
    void childKilledFromOutside()
    {
        h().fake().setScript(lookups()
            + QStringList { forLink(1, "pid " + h().path("child.pid")), forLink(1, "sleep 30000") }
            + finishes(2) + finishes(3) + finishes(4));
        QList<QUuid> ids;
        for (int n = 1; n <= 4; ++n)
            ids << h().submit(link(n));
        QTRY_VERIFY(ProcessTable::readPid(h().path("child.pid")) > 0);
        QCOMPARE(::kill(pid_t(ProcessTable::readPid(h().path("child.pid"))), SIGKILL), 0);
        QVERIFY(h().waitUntilFinished(ids[0]));
        const DownloadJob killed = h().publishedFor(ids[0]).last();
        QCOMPARE(killed.status, DownloadStatus::failed(kGenericFailure));
        QCOMPARE(killed.errorMessage, kGenericFailure);
        for (int i = 1; i < 4; ++i) {
            QVERIFY(h().waitUntilFinished(ids[i]));
            QCOMPARE(h().steps(ids[i]).last(), QStringLiteral("completed v%1.mp4").arg(i + 1));
        }
        QCOMPARE(h().store().fetchAll().size(), 4);
    }

    // The download folder disappears while a job waits to write: that job fails with a text that
    // names the folder, and once the folder is back the next job completes.
    void downloadFolderRemovedDuringARun()
    {
        h().fake().setScript(lookups() + QStringList { hold(1) } + finishes(1) + finishes(2));
        const QUuid first = h().submit(link(1));
        QTRY_COMPARE(h().steps(first).size(), 3);
        QVERIFY(QDir(h().downloads()).removeRecursively());
        h().release(gate(1));
        QVERIFY(h().waitUntilFinished(first));
        const DownloadJob failed = h().publishedFor(first).last();
        QCOMPARE(failed.status,
            DownloadStatus::failed(QString::fromUtf8(
                "The download folder \u201c%1\u201d is not available (No such file or directory) "
                "\u2014 it may have been removed or disconnected. Please reconnect it or choose "
                "another folder in Settings.")
                                       .arg(h().downloads())));
        QVERIFY(failed.errorMessage);
        QVERIFY(h().manager().activeDownloads().isEmpty());

        QVERIFY(QDir().mkpath(h().downloads()));
        const QUuid second = h().submit(link(2));
        QVERIFY(h().waitUntilFinished(second));
        QCOMPARE(h().steps(second).last(), "completed v2.mp4");
        QVERIFY(QFile::exists(h().downloads() + "/v2.mp4"));
    }

    // A manager destroyed with downloads under way stops their children; the runs that resume
    // afterwards find it gone and touch nothing.
    void destructionStopsRunningChildren()
    {
        h().fake().setScript(
            lookups() + QStringList { "pid " + h().path("child.pid"), "sleep 30000" });
        auto manager = std::make_unique<DownloadManager>(h().executor(), h().store(), h().config(),
            nullptr, m_center.get(), QUrl("https://i.ytimg.com"));
        int published = 0;
        manager->updateStream().setConsumer([&](const DownloadJob &) { ++published; });
        QCoro::waitFor(
            manager->submitDownload(link(1), VideoQuality::high1080p, DownloadFormat::mp4));
        QTRY_VERIFY(ProcessTable::readPid(h().path("child.pid")) > 0);
        const int before = published;
        manager.reset();
        QTRY_VERIFY_WITH_TIMEOUT(
            !ProcessTable::isAlive(ProcessTable::readPid(h().path("child.pid"))), 5000);
        QTest::qWait(100);
        QCOMPARE(published, before);
        QVERIFY(h().store().fetchAll().isEmpty());
    }

    // A manager destroyed while lookups wait for a place: they never start, and the lookup under
    // way ends without touching it.
    void destructionEndsWaitingLookups()
    {
        const QString starts = h().path("lookup-starts.txt");
        h().fake().setScript(heldLookup(1, starts) + heldLookup(2, starts) + heldLookup(3, starts)
            + lookups() + QStringList { "pid " + h().path("child.pid"), "sleep 30000" });
        auto manager = std::make_unique<DownloadManager>(h().executor(), h().store(), h().config(),
            nullptr, m_center.get(), QUrl("https://i.ytimg.com"), 1);
        int published = 0;
        manager->updateStream().setConsumer([&](const DownloadJob &) { ++published; });
        const QStringList urls { link(1), link(2), link(3) };
        QCoro::waitFor(manager->submitBatch(urls, VideoQuality::high1080p, DownloadFormat::mp4));
        QTRY_COMPARE(numbersIn(starts), QList<int>({ 1 }));
        QTest::qWait(50);
        const int before = published;
        manager.reset();
        for (int n = 1; n <= 3; ++n)
            h().release(lookupGate(n));
        QTRY_COMPARE(liveLookups(), 0);
        QTest::qWait(100);
        QCOMPARE(numbersIn(starts), QList<int>({ 1 }));
        QCOMPARE(published, before);
        QVERIFY(!QFile::exists(h().path("child.pid")));
    }

    // The application's teardown: the manager goes and its executor right after, in the same
    // turn of the loop, with a job's lookup or download under way. The child dies with its group,
    // and the job's task, which waited for it, ends there and is freed with the child's process
    // object: none of that object's descriptors (pipes, process handle) stays open.
    void teardownEndsTheTaskUnderWay_data()
    {
        QTest::addColumn<bool>("downloading");
        QTest::newRow("lookup under way") << false;
        QTest::newRow("download under way") << true;
    }

    void teardownEndsTheTaskUnderWay()
    {
        QFETCH(bool, downloading);
        // A finished job first, so that what a first child sets up once for the process is in
        // place before the descriptors are counted.
        h().fake().setScript(lookups() + finishes(1));
        QVERIFY(h().waitUntilFinished(h().submit(link(1))));
        QVERIFY(h().drain());

        const QString starts = h().path("lookup-starts.txt");
        const QString childPid = h().path("child.pid");
        h().fake().setScript(downloading
                ? lookups() + QStringList { "pid " + childPid, "sleep 30000" }
                : heldLookup(2, starts));
        QNetworkAccessManager network;
        const int descriptorsBefore = openDescriptors();
        auto executor = std::make_unique<ProcessExecutor>(
            FakeYtDlp::programPath(), &network, QUrl("http://127.0.0.1:9/oembed"), h().path("app"));
        auto manager = std::make_unique<DownloadManager>(*executor, h().store(), h().config(),
            nullptr, m_center.get(), QUrl("https://i.ytimg.com"));
        int published = 0;
        manager->updateStream().setConsumer([&](const DownloadJob &) { ++published; });
        QCoro::waitFor(
            manager->submitDownload(link(2), VideoQuality::high1080p, DownloadFormat::mp4));
        if (downloading)
            QTRY_VERIFY(ProcessTable::readPid(childPid) > 0);
        else
            QTRY_COMPARE(numbersIn(starts), QList<int>({ 2 }));
        QVERIFY(openDescriptors() > descriptorsBefore);
        const int publishedBefore = published;

        manager.reset();
        executor.reset();
        QCOMPARE(openDescriptors(), descriptorsBefore);
        QTRY_VERIFY(ProcessTable::childrenOf(::getpid()).isEmpty());
        QTest::qWait(50);
        QCOMPARE(published, publishedBefore);
        QCOMPARE(h().store().fetchAll().size(), 1);
    }
};

QTEST_GUILESS_MAIN(DownloadManagerTest)
#include "tst_downloadmanager.moc"
