/*
 * Exercises DownloadHistoryStore, which keeps download jobs in an SQLite file and returns them as
 * DownloadHistoryItem records, newest first. Helpers build jobs with fixed times, read and write
 * raw files, and turn a thrown HistoryStoreError into its description and damaged-file flag.
 * Fixtures for damaged files are made from a plain SQLite file and from a history file of the
 * store's own, then cut short or overwritten with seeded noise. Every slot works in one temporary
 * folder that cleanup empties after each test, so a store opened on the default name starts from
 * nothing.
 */
#include "Models/DownloadJob.h"
#include "Services/DownloadHistoryStore.h"
#include "Utilities/HistoryStoreError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Each job gets a fresh id and the same URL, with a completed status whose payload is a file under
// /tmp named after the title. Quality and format keep the job's defaults, which jobBecomesRecord
// shows are stored as 1080p and MP4.
DownloadJob makeJob(const QString &title, const QDateTime &createdAt)
{
    DownloadJob job;
    job.id = QUuid::createUuid();
    job.url = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    job.title = title;
    job.createdAt = createdAt;
    job.status = DownloadStatus::completed(QUrl::fromLocalFile("/tmp/" + title + ".mp4"));
    return job;
}

// All times fall on one fixed day and are parsed with milliseconds, so at("10:00:00.001") is one
// millisecond after at("10:00:00.000"); only their order matters to the tests.
QDateTime at(const QString &time)
{
    return QDateTime::fromString(QStringLiteral("2024-05-01T") + time, Qt::ISODateWithMs);
}

QStringList titles(const QList<DownloadHistoryItem> &items)
{
    QStringList result;
    for (const DownloadHistoryItem &item : items)
        result.append(item.title);
    return result;
}

// Returns the description of a HistoryStoreError thrown by the operation, or an empty string if it
// completes. damaged is written only on a throw, so callers seed it with the opposite of what they
// expect. Other exception types are not caught.
template <typename Operation> QString errorOf(Operation &&operation, bool *damaged = nullptr)
{
    try {
        operation();
    } catch (const HistoryStoreError &error) {
        if (damaged)
            *damaged = error.isDamagedFile();
        return error.description();
    }
    return QString();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Checks that the whole array was written, so a fixture is never left half on disk.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A small valid SQLite file in rollback-journal mode, written by a connection of the test's own.
QByteArray sqliteDatabaseBytes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.sqlite"));
    const QString name = QStringLiteral("fixture");
    {
        // A connection name of its own keeps this fixture apart from the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("CREATE TABLE t (x TEXT)"));
            // Each row holds 6000 hex characters, so the file spans several 4096-byte pages, which
            // addDamagedFileRows checks with its 8192-byte minimum.
            query.exec(QStringLiteral("INSERT INTO t VALUES (hex(randomblob(3000)))"));
            query.exec(QStringLiteral("INSERT INTO t VALUES (hex(randomblob(3000)))"));
        }
        db.close();
    }
    // Called only after the handle's scope has ended, because Qt warns when a connection is
    // removed while a QSqlDatabase still refers to it.
    QSqlDatabase::removeDatabase(name);
    // Read while the temporary folder still exists; the folder and the file go away when the
    // function returns.
    return readFile(file);
}

// A history file of our own, in write-ahead-log mode, with enough records for several pages.
QByteArray ownHistoryBytes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("own.sqlite"));
    {
        DownloadHistoryStore store(file);
        // 200 records with titles padded by 60 characters spread the data over many pages, and the
        // file is read only after the store's scope ends.
        for (int i = 0; i < 200; ++i)
            store.save(makeJob(QStringLiteral("Clip %1 ").arg(i) + QString(60, QLatin1Char('x')),
                at("10:00:00.000").addSecs(i)));
    }
    return readFile(file);
}

// Files that SQLite finds corrupt or not a database at all.
void addDamagedFileRows()
{
    QTest::addColumn<QByteArray>("content");

    // A fixed seed gives the same noise on every run, so a failing row can be reproduced.
    QRandomGenerator random(42);
    QByteArray noise(8192, Qt::Uninitialized);
    // fillRange fills 32-bit words, so the 8192 bytes take 2048 of them.
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("random bytes") << noise;
    QTest::newRow("short text") << QByteArray("hello\n");
    QTest::newRow("text") << QByteArray("id,title\n1,Clip\n").repeated(200);
    // The 16-byte SQLite header string followed by noise, 4096 bytes in all: the header check
    // passes, but reading the file fails.
    QTest::newRow("sqlite header, noise after")
        << QByteArray("SQLite format 3\0", 16) + noise.left(4096 - 16);

    // A sound header in front of a broken schema page: switching the journal mode would
    // rewrite that header unless the schema is read first.
    QByteArray database = sqliteDatabaseBytes();
    QVERIFY(database.size() >= 8192);
    // Keeps the 100-byte file header and fills the rest of the first page, bytes 100 to 4095, with
    // noise.
    database.replace(100, 4096 - 100, noise.left(4096 - 100));
    QTest::newRow("sqlite file, damaged schema page") << database;

    // Cut short, as by a full disk or a copy that stopped: the first page, schema included, is
    // whole, so only reading the rest finds the damage.
    const QByteArray own = ownHistoryBytes();
    // At least eight pages, so half the file still holds a whole first page and a third page
    // exists to be garbled.
    QVERIFY(own.size() >= 8 * 4096);
    QTest::newRow("own history, truncated to half") << own.left(own.size() / 2);
    QTest::newRow("own history, truncated after the first page") << own.left(4096);
    QByteArray garbled = own;
    // Overwrites the third page, bytes 8192 to 12287, leaving the header and the schema intact.
    garbled.replace(2 * 4096, 4096, noise.left(4096));
    QTest::newRow("own history, a data page garbled") << garbled;
}

} // namespace

class DownloadHistoryStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Most tests use the default name; a second name gives another file in the same folder.
    QString path(const QString &name = QStringLiteral("history.sqlite")) const
    {
        return m_dir.filePath(name);
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // Each test starts from an empty folder.
        QDir(m_dir.path()).removeRecursively();
        // removeRecursively deletes the folder itself, so it is made again for the next test.
        QDir().mkpath(m_dir.path());
    }

    void everyFieldIsReadBackAsSaved()
    {
        DownloadHistoryStore store(path());
        // A new file starts with no records.
        QVERIFY(store.fetchAll().isEmpty());

        DownloadJob full = makeJob(QStringLiteral("Full"), at("10:00:00.123"));
        full.url = QStringLiteral("https://youtu.be/abc?t=1&list=x");
        // Quality and format come back as display text: high1440p as 1440p and mp3 as MP3.
        full.quality = VideoQuality::high1440p;
        full.format = DownloadFormat::mp3;
        full.outputPath = QUrl::fromLocalFile(QStringLiteral("/home/u/Music/A — B….mp3"));
        full.errorMessage = QString(); // present but empty
        // Set explicitly on this job only; the bare job leaves it unset, so it reads back as no
        // value.
        full.completedAt = QDateTime::fromMSecsSinceEpoch(1714557601999, Qt::UTC);

        DownloadJob bare = makeJob(QStringLiteral("Bare"), at("09:00:00.001"));
        bare.status = DownloadStatus::failed(QStringLiteral("boom"));

        store.save(full);
        store.save(bare);

        const QList<DownloadHistoryItem> items = store.fetchAll();
        QCOMPARE(items.size(), 2);
        // full was created at 10:00 and bare at 09:00, so full comes first.
        const DownloadHistoryItem &a = items[0];
        QCOMPARE(a.id, full.id);
        QCOMPARE(a.url, full.url);
        QCOMPARE(a.title, QStringLiteral("Full"));
        QCOMPARE(a.quality, QStringLiteral("1440p"));
        QCOMPARE(a.format, std::optional<QString>(QStringLiteral("MP3")));
        QCOMPARE(a.outputPath, std::optional<QString>(QStringLiteral("/home/u/Music/A — B….mp3")));
        QCOMPARE(a.status, QStringLiteral("completed"));
        // An error message that is set but empty stays an empty string rather than becoming
        // absent.
        QCOMPARE(a.errorMessage, std::optional<QString>(QStringLiteral("")));
        // Compared in milliseconds, so the .123 part must survive the round trip.
        QCOMPARE(a.createdAt.toMSecsSinceEpoch(), full.createdAt.toMSecsSinceEpoch());
        QVERIFY(a.completedAt);
        QCOMPARE(a.completedAt->toMSecsSinceEpoch(), 1714557601999);

        const DownloadHistoryItem &b = items[1];
        QCOMPARE(b.id, bare.id);
        QCOMPARE(b.status, QStringLiteral("failed"));
        // The failed status carries the text boom, but outputPath and errorMessage stay absent
        // because the job's own fields were never set.
        QCOMPARE(b.outputPath, std::nullopt);
        QCOMPARE(b.errorMessage, std::nullopt);
        QCOMPARE(b.completedAt, std::nullopt);
        QCOMPARE(b.createdAt, bare.createdAt);
    }

    // Each row gives a job and the text its record must hold. An invalid QVariant stands for an
    // absent field, which the optional lambda in jobBecomesRecord turns into no value.
    void jobBecomesRecord_data()
    {
        QTest::addColumn<DownloadJob>("job");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("outputPath");
        QTest::addColumn<QVariant>("errorMessage");

        const QDateTime created = at("10:00:00.000");
        const QString file = QStringLiteral("/home/u/Downloads/Clip.mp4");

        DownloadJob job = makeJob(QStringLiteral("Clip"), created);
        job.outputPath = QUrl::fromLocalFile(file);
        QTest::newRow("completed") << job << "Clip"
                                   << "1080p"
                                   << "MP4"
                                   << "completed" << QVariant(file) << QVariant();

        job = makeJob(QStringLiteral("Clip"), created);
        // The failed status payload is not stored; the record's error message comes from
        // job.errorMessage.
        job.status = DownloadStatus::failed(QStringLiteral("payload"));
        job.errorMessage = QStringLiteral("Video unavailable: private");
        QTest::newRow("failed") << job << "Clip"
                                << "1080p"
                                << "MP4"
                                << "failed" << QVariant()
                                << QVariant(QStringLiteral("Video unavailable: private"));

        // The status payload is not what is stored.
        job = makeJob(QStringLiteral("Clip"), created);
        // The status names a file, yet no outputPath is stored unless the job's own field is set.
        QTest::newRow("completed without outputPath") << job << "Clip"
                                                      << "1080p"
                                                      << "MP4"
                                                      << "completed" << QVariant() << QVariant();

        job = makeJob(QStringLiteral("Clip"), created);
        job.status = DownloadStatus::queued();
        // Queued, active and cancelled are each stored as unknown; the next two rows reuse this
        // job and change only its status.
        QTest::newRow("queued") << job << "Clip"
                                << "1080p"
                                << "MP4"
                                << "unknown" << QVariant() << QVariant();
        job.status = DownloadStatus::active(DownloadProgress { 0.5, 1, 2, 3, 4 });
        QTest::newRow("active") << job << "Clip"
                                << "1080p"
                                << "MP4"
                                << "unknown" << QVariant() << QVariant();
        job.status = DownloadStatus::cancelled();
        QTest::newRow("cancelled") << job << "Clip"
                                   << "1080p"
                                   << "MP4"
                                   << "unknown" << QVariant() << QVariant();

        job = makeJob(QString(), created);
        // An empty title is stored as Unknown Title, while a single space is kept, so a blank
        // title is not treated as empty.
        QTest::newRow("empty title") << job << "Unknown Title"
                                     << "1080p"
                                     << "MP4"
                                     << "completed" << QVariant() << QVariant();
        job.title = QStringLiteral(" ");
        QTest::newRow("blank title kept") << job << " "
                                          << "1080p"
                                          << "MP4"
                                          << "completed" << QVariant() << QVariant();

        job = makeJob(QStringLiteral("Clip"), created);
        // From here job is reused and one field changes each time, so the MP3 rows carry first
        // 360p, then audio-only quality.
        job.quality = VideoQuality::high8k;
        QTest::newRow("8K") << job << "Clip"
                            << "8K (4320p)"
                            << "MP4"
                            << "completed" << QVariant() << QVariant();
        job.quality = VideoQuality::high4k;
        QTest::newRow("4K") << job << "Clip"
                            << "4K (2160p)"
                            << "MP4"
                            << "completed" << QVariant() << QVariant();
        job.quality = VideoQuality::standard360p;
        job.format = DownloadFormat::mp3;
        QTest::newRow("360p MP3") << job << "Clip"
                                  << "360p"
                                  << "MP3"
                                  << "completed" << QVariant() << QVariant();
        job.quality = VideoQuality::audio_only;
        QTest::newRow("audio only MP3") << job << "Clip"
                                        << "Audio Only"
                                        << "MP3"
                                        << "completed" << QVariant() << QVariant();
        job.format = DownloadFormat::mp4;
        // Audio-only quality with MP4 format is stored as given; the two fields are not made to
        // agree.
        QTest::newRow("audio only MP4") << job << "Clip"
                                        << "Audio Only"
                                        << "MP4"
                                        << "completed" << QVariant() << QVariant();
    }

    void jobBecomesRecord()
    {
        QFETCH(DownloadJob, job);
        QFETCH(QString, title);
        QFETCH(QString, quality);
        QFETCH(QString, format);
        QFETCH(QString, status);
        QFETCH(QVariant, outputPath);
        QFETCH(QVariant, errorMessage);

        // Maps an invalid QVariant to no value and any other to its text.
        const auto optional = [](const QVariant &value) {
            return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        };

        DownloadHistoryStore store(path());
        store.save(job);
        const QList<DownloadHistoryItem> items = store.fetchAll();
        QCOMPARE(items.size(), 1);
        const DownloadHistoryItem &item = items.first();
        QCOMPARE(item.id, job.id);
        QCOMPARE(item.title, title);
        QCOMPARE(item.quality, quality);
        QCOMPARE(item.format, std::optional<QString>(format));
        QCOMPARE(item.status, status);
        QCOMPARE(item.outputPath, optional(outputPath));
        QCOMPARE(item.errorMessage, optional(errorMessage));
    }

    void newestComesFirst()
    {
        DownloadHistoryStore store(path());
        store.save(makeJob(QStringLiteral("10:00"), at("10:00:00.000")));
        store.save(makeJob(QStringLiteral("10:05"), at("10:05:00.000")));
        store.save(makeJob(QStringLiteral("09:00"), at("09:00:00.000")));
        store.save(makeJob(QStringLiteral("10:00 +1ms"), at("10:00:00.001")));
        // Equal times: the one saved later comes first.
        store.save(makeJob(QStringLiteral("10:05 again"), at("10:05:00.000")));

        // Order follows createdAt down to the millisecond, so 10:00:00.001 comes before
        // 10:00:00.000.
        QCOMPARE(titles(store.fetchAll()),
            QStringList({ "10:05 again", "10:05", "10:00 +1ms", "10:00", "09:00" }));
    }

    // The rest of a history is read from where its first part ended, whatever happened to the
    // file in between; equal times keep their order across the boundary.
    void restFollowsTheFirstPart_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rest");
        // The first part is 10:05 and 10:00 c in every row, so each row lists only what the rest
        // must be after its change.
        QTest::newRow("nothing") << "" << QStringList { "10:00 b", "10:00 a", "09:00" };
        QTest::newRow("a first-part record deleted")
            << "delete 10:05" << QStringList { "10:00 b", "10:00 a", "09:00" };
        QTest::newRow("a newer record saved")
            << "save newer" << QStringList { "10:00 b", "10:00 a", "09:00" };
        QTest::newRow("a record of the rest deleted")
            << "delete 10:00 a" << QStringList { "10:00 b", "09:00" };
    }
    void restFollowsTheFirstPart()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, rest);
        DownloadHistoryStore store(path());
        QList<DownloadJob> jobs;
        // Three jobs share 10:00 and are saved as a, b, c, so newest first they read c, b, a, and
        // the first part ends in the middle of that tie.
        for (const auto &[title, time] : { std::pair { "09:00", "09:00:00.000" },
                 { "10:00 a", "10:00:00.000" }, { "10:00 b", "10:00:00.000" },
                 { "10:00 c", "10:00:00.000" }, { "10:05", "10:05:00.000" } }) {
            jobs.append(makeJob(QString::fromUtf8(title), at(QString::fromUtf8(time))));
            store.save(jobs.last());
        }
        HistoryReadPosition end;
        // end receives where reading stopped, just after 10:00 c, and fetchAfter continues from
        // it.
        QCOMPARE(titles(store.fetchFirst(2, &end)), QStringList({ "10:05", "10:00 c" }));
        if (change.startsWith(QLatin1String("delete "))) {
            for (const DownloadJob &job : std::as_const(jobs)) {
                // mid(7) drops the "delete " prefix, so "delete 10:00 a" picks the job titled
                // 10:00 a.
                if (job.title == change.mid(7))
                    store.deleteItem(job.id);
            }
        } else if (change == QLatin1String("save newer")) {
            // A record newer than everything already read must not show up in the rest.
            store.save(makeJob(QStringLiteral("11:00"), at("11:00:00.000")));
        }
        QStringList read;
        // fetchAfter is static and takes the file path and the saved position rather than a store;
        // the callback appends each list it gets and returns true.
        DownloadHistoryStore::fetchAfter(path(), end, 2, [&](QList<DownloadHistoryItem> &&items) {
            read += titles(items);
            return true;
        });
        QCOMPARE(read, rest);
    }

    void deleteOneRemovesOnlyThatRecord()
    {
        DownloadHistoryStore store(path());
        const DownloadJob a = makeJob(QStringLiteral("a"), at("10:00:00.000"));
        DownloadJob b = makeJob(QStringLiteral("b"), at("10:01:00.000"));
        b.status = DownloadStatus::failed(QStringLiteral("x"));
        const DownloadJob c = makeJob(QStringLiteral("c"), at("10:02:00.000"));
        store.save(a);
        store.save(b);
        store.save(c);

        store.deleteItem(b.id);
        QCOMPARE(titles(store.fetchAll()), QStringList({ "c", "a" }));

        // Deleting an unknown id or an id already deleted throws nothing and leaves the other
        // records in place.
        store.deleteItem(QUuid::createUuid());
        store.deleteItem(b.id);
        QCOMPARE(titles(store.fetchAll()), QStringList({ "c", "a" }));
    }

    void deleteAllRemovesEveryStatus()
    {
        DownloadHistoryStore store(path());
        DownloadJob failed = makeJob(QStringLiteral("failed"), at("10:00:00.000"));
        failed.status = DownloadStatus::failed(QStringLiteral("x"));
        DownloadJob cancelled = makeJob(QStringLiteral("cancelled"), at("10:01:00.000"));
        cancelled.status = DownloadStatus::cancelled();
        store.save(failed);
        store.save(cancelled);
        store.save(makeJob(QStringLiteral("done"), at("10:02:00.000")));

        store.deleteAll();
        QVERIFY(store.fetchAll().isEmpty());

        // The store stays usable after deleteAll, and only the new record is returned.
        store.save(makeJob(QStringLiteral("after"), at("11:00:00.000")));
        QCOMPARE(titles(store.fetchAll()), QStringList({ "after" }));
    }

    void savingAnIdAgainReplacesTheRecord()
    {
        DownloadHistoryStore store(path());
        DownloadJob job = makeJob(QStringLiteral("first"), at("10:00:00.000"));
        job.status = DownloadStatus::failed(QStringLiteral("x"));
        job.errorMessage = QStringLiteral("network");
        store.save(job);

        job.title = QStringLiteral("second");
        job.status = DownloadStatus::completed(QUrl::fromLocalFile("/tmp/second.mp4"));
        job.errorMessage.reset();
        job.outputPath = QUrl::fromLocalFile("/tmp/second.mp4");
        // Saving the same id again replaces the whole record, so the earlier error message is
        // cleared rather than kept.
        store.save(job);

        const QList<DownloadHistoryItem> items = store.fetchAll();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].id, job.id);
        QCOMPARE(items[0].title, QStringLiteral("second"));
        QCOMPARE(items[0].status, QStringLiteral("completed"));
        QCOMPARE(items[0].errorMessage, std::nullopt);
        QCOMPARE(items[0].outputPath, std::optional<QString>(QStringLiteral("/tmp/second.mp4")));
    }

    void recordsPersistAcrossStores()
    {
        const DownloadJob job = makeJob(QStringLiteral("kept"), at("10:00:00.250"));
        {
            DownloadHistoryStore store(path());
            store.save(job);
        }
        DownloadHistoryStore reopened(path());
        const QList<DownloadHistoryItem> items = reopened.fetchAll();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].id, job.id);
        // createdAt survives a reopen exactly, including the .250 milliseconds.
        QCOMPARE(items[0].createdAt, job.createdAt);
    }

    void storesOnDifferentFilesAreIndependent()
    {
        DownloadHistoryStore first(path(QStringLiteral("one.sqlite")));
        DownloadHistoryStore second(path(QStringLiteral("two.sqlite")));
        first.save(makeJob(QStringLiteral("one"), at("10:00:00.000")));
        second.save(makeJob(QStringLiteral("two"), at("10:00:00.000")));
        QCOMPARE(titles(first.fetchAll()), QStringList({ "one" }));
        QCOMPARE(titles(second.fetchAll()), QStringList({ "two" }));
    }

    void fileUsesWriteAheadLog()
    {
        {
            DownloadHistoryStore store(path());
            store.save(makeJob(QStringLiteral("x"), at("10:00:00.000")));
        }
        // Header bytes 18 and 19 (file format write and read versions) are 2 in WAL mode.
        const QByteArray header = readFile(path()).left(20);
        QCOMPARE(header.size(), 20);
        QCOMPARE(int(header[18]), 2);
        QCOMPARE(int(header[19]), 2);
    }

    void defaultFileLivesInTheApplicationDataFolder()
    {
        // Saves XDG_DATA_HOME for the scope guard, which restores it on every exit and unsets it
        // again if it was unset before.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", saved);
        });
        // On Linux, QStandardPaths places the application data folder under XDG_DATA_HOME, so the
        // default file path becomes predictable.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
        const QString expected = m_dir.filePath(QStringLiteral("data/Zelp/history.sqlite"));
        QCOMPARE(DownloadHistoryStore::defaultFilePath(), expected);
        {
            // openDefault returns a pointer to a store on that path; the save creates the file,
            // which is checked after the store is gone.
            const auto store = DownloadHistoryStore::openDefault();
            QCOMPARE(store->filePath(), expected);
            store->save(makeJob(QStringLiteral("x"), at("10:00:00.000")));
        }
        QVERIFY(QFileInfo(expected).isFile());
    }

    void damagedFileIsReportedAndLeftAlone_data() { addDamagedFileRows(); }
    // The plain constructor throws on a damaged file; the message is the path, a colon and a
    // space, then a non-empty reason, and the error reports the file as damaged.
    void damagedFileIsReportedAndLeftAlone()
    {
        QFETCH(QByteArray, content);
        writeFile(path(), content);
        // The files present before opening, compared afterwards to show no new file appears beside
        // the database.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);

        bool damaged = false;
        const QString error = errorOf([&] { DownloadHistoryStore store(path()); }, &damaged);

        QVERIFY2(error.startsWith(path() + QStringLiteral(": ")), qPrintable(error));
        QVERIFY2(error.size() > path().size() + 2, qPrintable(error));
        QVERIFY(damaged);
        // The damaged file keeps its exact bytes.
        QCOMPARE(readFile(path()), content);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    }

    void damagedFileIsKeptAsideAndAnEmptyHistoryStarted_data() { addDamagedFileRows(); }
    // openRecovering moves a damaged file aside instead of throwing and starts an empty history at
    // the original path.
    void damagedFileIsKeptAsideAndAnEmptyHistoryStarted()
    {
        QFETCH(QByteArray, content);
        writeFile(path(), content);
        // A stale -wal file beside the damaged one must be moved along with it, under the kept
        // name plus -wal.
        const QByteArray log = QByteArray("not a write-ahead log");
        writeFile(path() + QStringLiteral("-wal"), log);
        const QDateTime before = QDateTime::currentDateTime();

        const std::unique_ptr<DownloadHistoryStore> store
            = DownloadHistoryStore::openRecovering(path());

        const QString kept = store->damagedFileKeptAs();
        // Expected name: the path, then .damaged- and a local time stamp of eight digits, a dash
        // and six digits, in the pattern yyyyMMdd-HHmmss.
        const QRegularExpression name(
            QRegularExpression::escape(path()) + QStringLiteral("\\.damaged-(\\d{8}-\\d{6})"));
        const QRegularExpressionMatch match = name.match(kept);
        // capturedLength() without an argument measures the whole match, so this checks the name
        // has nothing after the stamp.
        QVERIFY2(match.hasMatch() && match.capturedLength() == kept.size(), qPrintable(kept));
        const QDateTime stamp
            = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        // The stamp has whole seconds, so it may lie up to one second before the moment taken
        // before opening, but never after now.
        QVERIFY(stamp.secsTo(before) <= 1 && stamp.secsTo(QDateTime::currentDateTime()) >= 0);
        QCOMPARE(readFile(kept), content);
        QCOMPARE(readFile(kept + QStringLiteral("-wal")), log);

        // The history starts empty and works; the damaged file is not reopened.
        QCOMPARE(store->fetchAll().size(), 0);
        store->save(makeJob(QStringLiteral("after"), at("10:00:00.000")));
        QCOMPARE(titles(store->fetchAll()), QStringList({ "after" }));
        // Saving into the new history leaves the kept file unchanged.
        QCOMPARE(readFile(kept), content);
        // A second openRecovering finds a sound file, so nothing is moved aside and
        // damagedFileKeptAs is empty.
        const auto reopened = DownloadHistoryStore::openRecovering(path());
        QCOMPARE(reopened->damagedFileKeptAs(), QString());
        QCOMPARE(titles(reopened->fetchAll()), QStringList({ "after" }));
    }

    void secondDamagedFileGetsItsOwnName()
    {
        QStringList kept;
        for (int i = 0; i < 2; ++i) {
            writeFile(path(), QByteArray("damaged ") + QByteArray::number(i));
            // Two damaged files may be kept within the same second, so the second name must differ
            // some other way; the returned store is destroyed at the end of the statement, before
            // the next write.
            kept.append(DownloadHistoryStore::openRecovering(path())->damagedFileKeptAs());
        }
        QVERIFY(kept[0] != kept[1]);
        QCOMPARE(readFile(kept[0]), QByteArray("damaged 0"));
        QCOMPARE(readFile(kept[1]), QByteArray("damaged 1"));
    }

    void otherOpenFailuresStillStop_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("file locked by another connection") << "locked";
    }
    // Failures that are not damage must still throw from openRecovering, with damaged false and
    // nothing moved or created.
    void otherOpenFailuresStillStop()
    {
        QFETCH(QString, obstacle);
        const QString name = QStringLiteral("locker");
        // Declared before locker, so the guard runs after locker is destroyed and removes the
        // connection only once no handle refers to it.
        const auto release = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        QSqlDatabase locker;
        QByteArray content;
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path()));
        } else {
            // A rollback-journal database whose exclusive lock keeps every reader out.
            content = sqliteDatabaseBytes();
            writeFile(path(), content);
            locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            locker.setDatabaseName(path());
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        }
        // AllEntries also catches a new folder, not only new files.
        const QStringList before
            = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        // Seeded true, so the check below fails unless the thrown error sets it to false.
        bool damaged = true;
        const QString error
            = errorOf([&] { DownloadHistoryStore::openRecovering(path()); }, &damaged);

        QVERIFY2(error.startsWith(path() + QStringLiteral(": ")), qPrintable(error));
        QVERIFY(!damaged);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        if (obstacle == QLatin1String("locked")) {
            QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
            // The lock is dropped so the file can be read, showing its bytes were not changed.
            locker.close();
            QCOMPARE(readFile(path()), content);
        }
    }

    // The plain constructor also throws when a folder stands at the path, with the same
    // path-prefixed message.
    void folderInPlaceOfTheFileIsReported()
    {
        QVERIFY(QDir().mkpath(path()));
        const QString error = errorOf([&] { DownloadHistoryStore store(path()); });
        QVERIFY2(error.startsWith(path() + QStringLiteral(": ")), qPrintable(error));
    }

    void saveFailsWhileAnotherConnectionHoldsTheWriteLock()
    {
        DownloadHistoryStore store(path());
        store.save(makeJob(QStringLiteral("before"), at("10:00:00.000")));

        const QString name = QStringLiteral("locker");
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            locker.setDatabaseName(path());
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            // BEGIN IMMEDIATE takes the write lock at once without writing anything, so save must
            // fail with a locked error.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

            const QString error = errorOf(
                [&] { store.save(makeJob(QStringLiteral("blocked"), at("11:00:00.000"))); });
            QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
            // Readers are not blocked by a writer in WAL mode.
            QCOMPARE(titles(store.fetchAll()), QStringList({ "before" }));

            // Rolled back so the locker holds no lock when its handle goes out of scope.
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        // Removed only after the handle's scope has ended, as Qt requires.
        QSqlDatabase::removeDatabase(name);

        // Once the lock is released saving works again, and the blocked record was never stored.
        store.save(makeJob(QStringLiteral("after"), at("12:00:00.000")));
        QCOMPARE(titles(store.fetchAll()), QStringList({ "after", "before" }));
    }

    void saveFailsOnAReadOnlyFile()
    {
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
        {
            DownloadHistoryStore store(path());
            store.save(makeJob(QStringLiteral("before"), at("10:00:00.000")));
        }
        // Owner and group may read; nobody may write.
        QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup));

        DownloadHistoryStore store(path());
        const QString error
            = errorOf([&] { store.save(makeJob(QStringLiteral("blocked"), at("11:00:00.000"))); });
        // The error must mention readonly, and reading still works.
        QVERIFY2(error.contains(QStringLiteral("readonly")), qPrintable(error));
        QCOMPARE(titles(store.fetchAll()), QStringList({ "before" }));
        // Gives the owner write permission again before cleanup empties the folder.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // Text that looks like SQL or bind placeholders must be saved and read back unchanged in the
    // title, URL, error message and output path.
    void sqlLookingTextIsStoredVerbatim()
    {
        const QStringList texts {
            QStringLiteral("Robert'); DROP TABLE download_history;--"),
            QStringLiteral("\" OR 1=1 -- ' ; DELETE FROM download_history"),
            QStringLiteral("?, ?, :title, @id, $x, %s, \\' \\\" `tick`"),
            QStringLiteral("line\nbreak\ttab — dash … ellipsis 字幕"),
        };
        DownloadHistoryStore store(path());
        for (int i = 0; i < texts.size(); ++i) {
            // Each record is one second newer than the one before, so fetchAll returns them in
            // reverse order.
            DownloadJob job = makeJob(texts[i], at("10:00:00.000").addSecs(i));
            job.url = QStringLiteral("https://example.com/watch?v=") + texts[i];
            job.errorMessage = texts[i];
            job.outputPath = QUrl::fromLocalFile(QStringLiteral("/tmp/") + texts[i]);
            store.save(job);
        }

        const QList<DownloadHistoryItem> items = store.fetchAll();
        QCOMPARE(items.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            // Indexes from the end to match texts[i] against the reversed list.
            const DownloadHistoryItem &item = items[texts.size() - 1 - i];
            QCOMPARE(item.title, texts[i]);
            QCOMPARE(item.url, QStringLiteral("https://example.com/watch?v=") + texts[i]);
            QCOMPARE(item.errorMessage, std::optional<QString>(texts[i]));
            QCOMPARE(item.outputPath, std::optional<QString>(QStringLiteral("/tmp/") + texts[i]));
        }
    }
};

QTEST_GUILESS_MAIN(DownloadHistoryStoreTest)
#include "tst_downloadhistorystore.moc"
