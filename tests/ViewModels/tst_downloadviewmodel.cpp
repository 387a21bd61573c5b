#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "FakeYtDlp.h"
#include "Services/ConfigurationService.h"
#include "Services/DownloadHistoryStore.h"
#include "Services/NetworkAccess.h"
#include "TaskRunner.h"
#include "Utilities/Logger.h"
#include "ViewModels/DownloadViewModel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(VideoQuality)
Q_DECLARE_METATYPE(DownloadFormat)

namespace {

const QString invalidURLText = QStringLiteral("Please enter a valid URL");

// "queued", "active", "active 0.4", "completed", "failed" or "cancelled".
DownloadStatus statusFrom(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '));
    const QString &kind = words.first();
    if (kind == QLatin1String("active")) {
        DownloadProgress progress;
        if (words.size() > 1)
            progress.percentage = words.at(1).toDouble();
        return DownloadStatus::active(progress);
    }
    if (kind == QLatin1String("completed"))
        return DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/media/done.mp4")));
    if (kind == QLatin1String("failed"))
        return DownloadStatus::failed(QStringLiteral("Download failed."));
    if (kind == QLatin1String("cancelled"))
        return DownloadStatus::cancelled();
    return DownloadStatus::queued();
}

// The job that a snapshot was made of, as far as the snapshot tells.
DownloadJob jobFrom(const DownloadJobViewModel &snapshot)
{
    DownloadJob job;
    job.id = snapshot.id;
    job.url = snapshot.url;
    job.title = snapshot.title;
    job.quality = snapshot.quality;
    job.format = snapshot.format;
    job.progress = snapshot.progress;
    job.status = snapshot.status;
    job.thumbnailURL = snapshot.thumbnailURL;
    job.channelName = snapshot.channelName;
    job.duration = snapshot.duration;
    job.fileSize = snapshot.fileSize;
    job.actualHeight = snapshot.actualHeight;
    job.playlistGroupID = snapshot.playlistGroupID;
    return job;
}

QString entryLine(int index)
{
    return QStringLiteral("out {\"url\":\"https://example.com/entry/%1\",\"title\":\"Entry %1\","
                          "\"playlist_title\":\"Mix\"}")
        .arg(index);
}

} // namespace

// The view model over a real download manager: a real history file, real child processes (the
// fake yt-dlp, whose script tells a playlist listing from a download run), the manager's own
// job-update stream.
class DownloadViewModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeYtDlp> m_fake;
    QStringList m_listingScript; // what a playlist listing does
    QStringList m_runScript; // what a download run does; metadata lookups find nothing
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ConfigurationService> m_config;
    std::unique_ptr<DownloadHistoryStore> m_history;
    std::unique_ptr<ProcessExecutor> m_executor;
    std::unique_ptr<PlaylistEnumerator> m_enumerator;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<DownloadViewModel> m_model;
    QString m_gate;
    // Every job the model has shown, with its link, in the order it first appeared.
    QList<std::pair<QUuid, QString>> m_firstSeen;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    void openGate()
    {
        QFile gate(m_gate);
        QVERIFY(gate.open(QIODevice::WriteOnly));
    }

    // Runs that wait for openGate(), then end as the rest of the script says.
    QStringList gated(const QStringList &rest) const
    {
        return QStringList { QStringLiteral("await ") + m_gate } + rest;
    }

    void setListing(const QStringList &lines)
    {
        m_listingScript = lines;
        applyScripts();
    }
    void setRuns(const QStringList &lines)
    {
        m_runScript = lines;
        applyScripts();
    }
    void applyScripts()
    {
        QStringList script;
        for (const QString &line : std::as_const(m_listingScript))
            script.append(QStringLiteral("if-arg --flat-playlist ") + line);
        // A run leaves its file unless its script fails it.
        script.append(QStringLiteral("if-arg --newline file media.mp4"));
        for (const QString &line : std::as_const(m_runScript))
            script.append(QStringLiteral("if-arg --newline ") + line);
        m_fake->setScript(script);
    }
    bool listingRan() const { return m_fake->hasRecordedArguments(); }

    void listingOf(int entries)
    {
        QStringList script { m_fake->recordArguments() };
        for (int i = 1; i <= entries; ++i)
            script.append(entryLine(i));
        setListing(script);
    }

    void submitText(const QString &text)
    {
        m_model->setUrlInput(text);
        TaskRunner::run(m_model->submit());
    }

    bool managerIdle() const
    {
        return m_manager->activeDownloads().isEmpty() && m_manager->queuedDownloads().isEmpty()
            && m_manager->updateStream().pendingCount() == 0;
    }

    // Lets every run end and every publication reach the model.
    void settle()
    {
        openGate();
        QTRY_VERIFY_WITH_TIMEOUT(managerIdle(), 20000);
    }

    void waitForDelivery()
    {
        QTRY_COMPARE(m_manager->updateStream().pendingCount(), std::size_t(0));
    }

    void recordFirstSeen()
    {
        for (const auto *list : { &m_model->queuedDownloads(), &m_model->activeDownloads(),
                 &m_model->completedDownloads() }) {
            for (const DownloadJobViewModel &job : *list) {
                const bool seen = std::any_of(m_firstSeen.cbegin(), m_firstSeen.cend(),
                    [&job](const auto &entry) { return entry.first == job.id; });
                if (!seen)
                    m_firstSeen.append({ job.id, job.url });
            }
        }
    }

    QStringList idKeys(const QList<DownloadJobViewModel> &jobs, const QHash<QUuid, QString> &keys)
    {
        QStringList result;
        for (const DownloadJobViewModel &job : jobs)
            result.append(keys.value(job.id, QStringLiteral("?")));
        return result;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("fake")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("downloads")));
        m_gate = path(QStringLiteral("gate"));
        m_fake = std::make_unique<FakeYtDlp>(path(QStringLiteral("fake")));
        m_listingScript = QStringList { QStringLiteral("exit 1") };
        setRuns({ QStringLiteral("err ERROR: no such video"), QStringLiteral("exit 1") });

        m_settings = std::make_unique<QSettings>(
            path(QStringLiteral("settings.conf")), QSettings::IniFormat);
        const QString downloads = path(QStringLiteral("downloads"));
        m_config = std::make_unique<ConfigurationService>(
            m_settings.get(), [downloads] { return downloads; });
        m_history = std::make_unique<DownloadHistoryStore>(path(QStringLiteral("history.sqlite")));
        // Nothing listens on the discard port of loopback: the oEmbed request fails at once.
        m_executor
            = std::make_unique<ProcessExecutor>(FakeYtDlp::programPath(), NetworkAccess::shared(),
                QUrl(QStringLiteral("http://127.0.0.1:9/oembed")), path(QStringLiteral("app")));
        m_executor->setMetadataTimeout(std::chrono::seconds(5));
        m_executor->setStopGracePeriod(std::chrono::milliseconds(200));
        m_enumerator = std::make_unique<PlaylistEnumerator>(FakeYtDlp::programPath());
        m_manager = std::make_unique<DownloadManager>(*m_executor, *m_history, *m_config,
            m_enumerator.get(), nullptr, QUrl(QStringLiteral("https://i.ytimg.com")));
        m_model = std::make_unique<DownloadViewModel>(*m_manager);

        m_firstSeen.clear();
        for (auto signal : { &DownloadViewModel::queuedDownloadsChanged,
                 &DownloadViewModel::activeDownloadsChanged,
                 &DownloadViewModel::completedDownloadsChanged })
            connect(m_model.get(), signal, this, &DownloadViewModelTest::recordFirstSeen);
    }

    void cleanup()
    {
        if (m_manager)
            settle();
        m_model.reset();
        m_manager.reset();
        m_enumerator.reset();
        m_executor.reset();
        m_history.reset();
        m_config.reset();
        m_settings.reset();
        m_fake.reset();
        m_dir.reset();
    }

    void startsEmpty()
    {
        QCOMPARE(m_model->urlInput(), QString());
        QCOMPARE(m_model->selectedQuality(), VideoQuality::standard720p);
        QCOMPARE(m_model->selectedFormat(), DownloadFormat::mp4);
        QVERIFY(m_model->activeDownloads().isEmpty());
        QVERIFY(m_model->queuedDownloads().isEmpty());
        QVERIFY(m_model->completedDownloads().isEmpty());
        QVERIFY(!m_model->errorMessage());
        QVERIFY(m_model->playlistGroups().isEmpty());
    }

    // --- Submission ---

    void nothingToSubmit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks and line feeds") << QStringLiteral(" \n\t \r\n  \n");
        QTest::newRow("commas and blanks only") << QStringLiteral(" , ,\n,  ,");
    }

    void nothingToSubmit()
    {
        QFETCH(QString, text);
        listingOf(1);
        setRuns({ QStringLiteral("argv ") + path(QStringLiteral("run-argv.json")) });
        QSignalSpy inputChanges(m_model.get(), &DownloadViewModel::urlInputChanged);
        submitText(text);
        QCOMPARE(m_model->errorMessage(), invalidURLText);
        QCOMPARE(m_model->urlInput(), text);
        QCOMPARE(inputChanges.count(), text.isEmpty() ? 0 : 1); // only the test's own change
        QVERIFY(managerIdle());
        QVERIFY(m_model->activeDownloads().isEmpty() && m_model->queuedDownloads().isEmpty());
        QVERIFY(!listingRan());
        QVERIFY(!QFile::exists(path(QStringLiteral("run-argv.json"))));
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<VideoQuality>("submittedQuality");
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<QStringList>("jobURLs"); // in the order the jobs were made

        const auto mp4 = DownloadFormat::mp4;
        const auto mp3 = DownloadFormat::mp3;
        const auto hd = VideoQuality::high1080p;
        const QStringList entry { QStringLiteral("https://example.com/entry/1") };

        QTest::newRow("one link") << "https://example.com/v/1" << mp4 << hd << false
                                  << QStringList { "https://example.com/v/1" };
        QTest::newRow("mp3 submits audio only")
            << "https://example.com/v/1" << mp3 << VideoQuality::audio_only << false
            << QStringList { "https://example.com/v/1" };
        QTest::newRow("watch link with v and list is one video")
            << "https://www.youtube.com/watch?v=abc123&list=PL9&t=4" << mp4 << hd << false
            << QStringList { "https://www.youtube.com/watch?v=abc123" };
        QTest::newRow("list item makes a playlist")
            << "https://www.youtube.com/playlist?list=PL9" << mp4 << hd << true << entry;
        QTest::newRow("mp3 playlist") << "https://www.youtube.com/playlist?list=PL9" << mp3
                                      << VideoQuality::audio_only << true << entry;
        QTest::newRow("empty list item on any site")
            << "https://example.com/view?feature=x&list=" << mp4 << hd << true << entry;
        QTest::newRow("sets path in capitals")
            << "https://music.example.com/artist/Sets/abc/" << mp4 << hd << true << entry;
        QTest::newRow("album path")
            << "https://music.example.com/album/7" << mp4 << hd << true << entry;
        QTest::newRow("playlist only as a query value")
            << "https://example.com/search?q=playlist&tab=playlist" << mp4 << hd << false
            << QStringList { "https://example.com/search?q=playlist&tab=playlist" };
        QTest::newRow("unparsable text with a list item")
            << "https://example.com/a b?list=PL1" << mp4 << hd << false
            << QStringList { "https://example.com/a b?list=PL1" };
        QTest::newRow("playlist link among two is a single download")
            << "https://www.youtube.com/playlist?list=PL9\nhttps://example.com/v/2" << mp4 << hd
            << false
            << QStringList { "https://www.youtube.com/playlist?list=PL9",
                   "https://example.com/v/2" };
        QTest::newRow("same link twice is two jobs")
            << "https://example.com/v/1,https://example.com/v/1" << mp4 << hd << false
            << QStringList { "https://example.com/v/1", "https://example.com/v/1" };
        QTest::newRow("batch trimmed, in order")
            << " https://example.com/b ,\r\nhttps://example.com/a\n\nhttps://example.com/c" << mp3
            << VideoQuality::audio_only << false
            << QStringList { "https://example.com/b", "https://example.com/a",
                   "https://example.com/c" };
    }

    // Every run fails here: the field is emptied and no error shows, whatever becomes of the jobs.
    void dispatch()
    {
        QFETCH(QString, text);
        QFETCH(DownloadFormat, format);
        QFETCH(VideoQuality, submittedQuality);
        QFETCH(bool, playlist);
        QFETCH(QStringList, jobURLs);

        listingOf(1);
        m_model->setSelectedQuality(VideoQuality::high1080p);
        m_model->setSelectedFormat(format);
        m_model->setErrorMessage(QStringLiteral("earlier error"));
        submitText(text);
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(m_model->urlInput(), QString());
        QCOMPARE(m_model->selectedQuality(), VideoQuality::high1080p);
        QCOMPARE(listingRan(), playlist);

        settle();
        QVERIFY(!m_model->errorMessage());
        QStringList seenURLs;
        for (const auto &[id, url] : std::as_const(m_firstSeen))
            seenURLs.append(url);
        QCOMPARE(seenURLs, jobURLs);
        QCOMPARE(m_model->completedDownloads().size(), jobURLs.size());
        QVERIFY(m_model->activeDownloads().isEmpty() && m_model->queuedDownloads().isEmpty());

        QCOMPARE(m_model->playlistGroups().size(), playlist ? 1 : 0);
        const std::optional<QUuid> groupID
            = playlist ? std::optional(m_model->playlistGroups().cbegin().key()) : std::nullopt;
        if (playlist) {
            const PlaylistJobGroup &group = m_model->playlistGroups().cbegin().value();
            QCOMPARE(group.id, *groupID);
            QCOMPARE(group.playlistURL, text);
            QCOMPARE(group.title, QStringLiteral("Mix"));
            QCOMPARE(group.totalCount, 1);
        }
        for (const DownloadJobViewModel &job : m_model->completedDownloads()) {
            QCOMPARE(job.quality, submittedQuality);
            QCOMPARE(job.format, format);
            QCOMPARE(job.playlistGroupID, groupID);
            QVERIFY2(job.status.isFailed(), qPrintable(job.url));
        }
    }

    // Control characters and bidirectional controls typed or pasted into the field reach
    // neither the card nor yt-dlp.
    void hiddenCharactersLeaveTheLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        const QString a = QStringLiteral("https://example.com/v/1");
        const QString b = QStringLiteral("https://example.com/v/2");
        QTest::newRow("NUL at the start") << QString(QChar(0)) + a << QStringList { a };
        QTest::newRow("right-to-left override") << QString(QChar(0x202E)) + "https://example.com/v/"
                + QChar(0x202E) + "1" << QStringList { a };
        QTest::newRow("other controls") << "https://example" + QString(QChar(0x1B)) + ".com/v/"
                + QChar(0x07) + "1" + QChar(0x7F)
                + QChar(0x85) << QStringList { a };
        QTest::newRow("every link of a batch") << QString(QChar(0)) + a + ",\n" + QChar(0x2066) + b
                + QChar(0x2069) << QStringList { a, b };
    }

    void hiddenCharactersLeaveTheLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        const QString argumentLog = path(QStringLiteral("run-argv.log"));
        setRuns({ QStringLiteral("argvlog ") + argumentLog });
        submitText(text);
        QVERIFY(!m_model->errorMessage());
        settle();

        QStringList cardLinks;
        for (const auto &[id, url] : std::as_const(m_firstSeen))
            cardLinks.append(url);
        QCOMPARE(cardLinks, links);
        QStringList lastArguments;
        QFile log(argumentLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                lastArguments.append(QJsonDocument::fromJson(line).array().last().toString());
        }
        lastArguments.sort();
        QCOMPARE(lastArguments, links);
    }

    void failedPlaylistListingKeepsTheText_data()
    {
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QString>("message");
        QTest::newRow("yt-dlp fails")
            << QStringList { "err ERROR: [youtube:tab] PL0: This playlist does not exist",
                   "exit 1" }
            << QStringLiteral("Could not load playlist. It may be private, deleted, or unavailable "
                              "in your region.");
        QTest::newRow("no entries") << QStringList { "out not json" }
                                    << QStringLiteral("The playlist appears to be empty.");
    }

    void failedPlaylistListingKeepsTheText()
    {
        QFETCH(QStringList, listing);
        QFETCH(QString, message);
        const QString link = QStringLiteral("https://www.youtube.com/playlist?list=PL0");
        setListing(listing);
        submitText(link);
        QCOMPARE(m_model->errorMessage(), message);
        QCOMPARE(m_model->urlInput(), link);
        QVERIFY(m_model->playlistGroups().isEmpty());
        QVERIFY(managerIdle());

        // The next attempt starts without the old error.
        listingOf(2);
        TaskRunner::run(m_model->submit());
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(m_model->urlInput(), QString());
        QCOMPARE(m_model->playlistGroups().size(), 1);
    }

    // --- Filing of published jobs ---

    void filing_data()
    {
        QTest::addColumn<QStringList>("updates"); // "<job> <status>"
        QTest::addColumn<QString>("queued");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("finished");

        QTest::newRow("queued, active, active, completed")
            << QStringList { "A queued", "A active", "A active 0.5", "A completed" } << ""
            << ""
            << "A";
        QTest::newRow("two jobs finish, newest first")
            << QStringList { "A active", "B active", "A completed", "B failed" } << ""
            << ""
            << "B A";
        QTest::newRow("cancelled, then completed, keeps its place")
            << QStringList { "A cancelled", "B completed", "A completed" } << ""
            << ""
            << "B A";
        QTest::newRow("waiting in order of first arrival")
            << QStringList { "A queued", "B queued", "C queued", "A queued" } << "A B C"
            << ""
            << "";
        QTest::newRow("running in order of first arrival, progress in place")
            << QStringList { "A active", "B queued", "B active 0.1", "A active 0.7", "C active" }
            << ""
            << "A B C"
            << "";
        QTest::newRow("cancelled while waiting goes straight to finished")
            << QStringList { "A queued", "B queued", "C queued", "B cancelled" } << "A C"
            << ""
            << "B";
        QTest::newRow("finished again stays in place")
            << QStringList { "A completed", "B completed", "C completed", "B failed" } << ""
            << ""
            << "C B A";
        QTest::newRow("running list keeps order when the first finishes")
            << QStringList { "A active", "B active", "C active", "A completed", "B active 0.3",
                   "D active" }
            << ""
            << "B C D"
            << "A";
    }

    void filing()
    {
        QFETCH(QStringList, updates);
        QFETCH(QString, queued);
        QFETCH(QString, active);
        QFETCH(QString, finished);

        QHash<QString, QUuid> ids;
        QHash<QUuid, QString> keys;
        QHash<QString, DownloadJob> last;
        int step = 0;
        for (const QString &update : std::as_const(updates)) {
            const QString key = update.section(QLatin1Char(' '), 0, 0);
            if (!ids.contains(key)) {
                ids.insert(key, QUuid::createUuid());
                keys.insert(ids.value(key), key);
            }
            DownloadJob job;
            job.id = ids.value(key);
            job.url = QStringLiteral("https://example.com/") + key;
            job.title = key + QString::number(++step);
            job.status = statusFrom(update.section(QLatin1Char(' '), 1));
            if (job.status.isActive())
                job.progress = job.status.progress();
            last.insert(key, job);
            m_manager->updateStream().publish(job);
        }
        waitForDelivery();

        const auto split = [](const QString &text) { return text.split(' ', Qt::SkipEmptyParts); };
        QCOMPARE(idKeys(m_model->queuedDownloads(), keys), split(queued));
        QCOMPARE(idKeys(m_model->activeDownloads(), keys), split(active));
        QCOMPARE(idKeys(m_model->completedDownloads(), keys), split(finished));
        // Each entry is the snapshot of its job's last update.
        for (const auto *list : { &m_model->queuedDownloads(), &m_model->activeDownloads(),
                 &m_model->completedDownloads() }) {
            for (const DownloadJobViewModel &job : *list)
                QCOMPARE(job, DownloadJobViewModel(last.value(keys.value(job.id))));
        }
    }

    void everyUpdateSignalsTheListsItChanges()
    {
        QSignalSpy queued(m_model.get(), &DownloadViewModel::queuedDownloadsChanged);
        QSignalSpy active(m_model.get(), &DownloadViewModel::activeDownloadsChanged);
        QSignalSpy finished(m_model.get(), &DownloadViewModel::completedDownloadsChanged);
        DownloadJob job;
        job.id = QUuid::createUuid();
        for (const char *status : { "queued", "active", "active 0.2", "active 0.4", "completed" }) {
            job.status = statusFrom(status);
            m_manager->updateStream().publish(job);
        }
        waitForDelivery();
        QCOMPARE(queued.count(), 2); // added, removed
        QCOMPARE(active.count(), 4); // added, two reports, removed
        QCOMPARE(finished.count(), 1);
    }

    void dismissRemovesOnlyAFinishedEntry()
    {
        QHash<QUuid, QString> keys;
        for (const QString update :
            { "A completed", "B failed", "C cancelled", "D active", "E queued" }) {
            DownloadJob job;
            job.id = QUuid::createUuid();
            job.status = statusFrom(update.section(' ', 1));
            keys.insert(job.id, update.section(' ', 0, 0));
            m_manager->updateStream().publish(job);
        }
        waitForDelivery();
        const QUuid b = keys.key("B"), d = keys.key("D"), e = keys.key("E");
        QSignalSpy finished(m_model.get(), &DownloadViewModel::completedDownloadsChanged);

        m_model->dismissDownload(b);
        QCOMPARE(idKeys(m_model->completedDownloads(), keys), QStringList({ "C", "A" }));
        QCOMPARE(finished.count(), 1);
        m_model->dismissDownload(b);
        m_model->dismissDownload(d);
        m_model->dismissDownload(e);
        m_model->dismissDownload(QUuid::createUuid());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(idKeys(m_model->completedDownloads(), keys), QStringList({ "C", "A" }));
        QCOMPARE(idKeys(m_model->activeDownloads(), keys), QStringList { "D" });
        QCOMPARE(idKeys(m_model->queuedDownloads(), keys), QStringList { "E" });
    }

    // --- Cancel ---

    void cancelOfAnUnknownJobShowsTheErrorAndLogsIt()
    {
        const QUuid id = QUuid::createUuid();
        const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
        TaskRunner::run(m_model->cancelDownload(id));
        QCOMPARE(m_model->errorMessage(),
            QStringLiteral("Failed to cancel download: Download failed. Please check the URL and "
                           "try again."));

        Logger::shared().flush();
        QFile log(Logger::shared().logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
            [&idText](const QString &text) { return text.contains(idText); });
        QVERIFY(line != lines.cend());
        QVERIFY2(line->contains(QLatin1String("[ERROR]")), qPrintable(*line));
        QVERIFY2(line->endsWith(QStringLiteral(" - Failed to cancel download ") + idText
                     + QStringLiteral(": Download failed. Please check the URL and try again.")),
            qPrintable(*line));
    }

    void cancelOfAWaitingJobFilesItAsFinished()
    {
        setRuns(gated({ QStringLiteral("exit 1") }));
        submitText(QStringLiteral("https://example.com/1\nhttps://example.com/2\n"
                                  "https://example.com/3\nhttps://example.com/4"));
        QTRY_COMPARE(m_model->queuedDownloads().size(), 1);
        QCOMPARE(m_model->activeDownloads().size(), 3);
        const DownloadJobViewModel waiting = m_model->queuedDownloads().first();
        QCOMPARE(waiting.url, QStringLiteral("https://example.com/4"));

        TaskRunner::run(m_model->cancelDownload(waiting.id));
        QVERIFY(!m_model->errorMessage());
        QTRY_VERIFY(m_model->queuedDownloads().isEmpty());
        QCOMPARE(m_model->completedDownloads().size(), 1);
        QCOMPARE(m_model->completedDownloads().first().id, waiting.id);
        QVERIFY(m_model->completedDownloads().first().status.isCancelled());

        // The manager no longer holds it: a second cancel is refused.
        TaskRunner::run(m_model->cancelDownload(waiting.id));
        QVERIFY(m_model->errorMessage()->startsWith(QStringLiteral("Failed to cancel download: ")));

        settle();
        QCOMPARE(m_model->completedDownloads().size(), 4);
        QCOMPARE(m_model->completedDownloads().last().id, waiting.id);
        QVERIFY(m_model->completedDownloads().last().status.isCancelled());
    }

    // --- Playlist groups ---

    void playlistCountsReachTheTotal_data()
    {
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("failed");
        QTest::newRow("all completed") << QStringList { "exit 0" } << 4 << 0;
        QTest::newRow("all failed") << QStringList { "err ERROR: gone", "exit 1" } << 0 << 4;
    }

    void playlistCountsReachTheTotal()
    {
        QFETCH(QStringList, runs);
        QFETCH(int, completed);
        QFETCH(int, failed);
        listingOf(4); // one more than may run at once
        setRuns(runs);
        QSignalSpy groupChanges(m_model.get(), &DownloadViewModel::playlistGroupChanged);
        submitText(QStringLiteral("https://www.youtube.com/playlist?list=PL4"));
        QCOMPARE(m_model->playlistGroups().size(), 1);
        const QUuid groupID = m_model->playlistGroups().cbegin().key();

        settle();
        const PlaylistJobGroup group = m_model->playlistGroups().value(groupID);
        QCOMPARE(group.totalCount, 4);
        QCOMPARE(group.completedCount, completed);
        QCOMPARE(group.failedCount, failed);
        const std::optional<PlaylistJobGroup> managers = m_manager->playlistGroup(groupID);
        QVERIFY(managers);
        QCOMPARE(group.completedCount, managers->completedCount);
        QCOMPARE(group.failedCount, managers->failedCount);
        QCOMPARE(groupChanges.count(), 1 + 4); // stored, then one per finished entry
        QVERIFY(std::all_of(groupChanges.cbegin(), groupChanges.cend(),
            [&groupID](
                const QList<QVariant> &arguments) { return arguments.at(0).toUuid() == groupID; }));

        // The same finished job filed again is not counted again.
        const DownloadJobViewModel again = m_model->completedDownloads().at(2);
        m_manager->updateStream().publish(jobFrom(again));
        waitForDelivery();
        QCOMPARE(m_model->completedDownloads().at(2), again);
        QCOMPARE(m_model->playlistGroups().value(groupID).completedCount, completed);
        QCOMPARE(m_model->playlistGroups().value(groupID).failedCount, failed);
    }

    // A single link that turns out to hold two videos: the model learns their group with its
    // first entry, shows both entries and counts them as they finish.
    void singleLinkHoldingTwoVideosShowsTheirGroup()
    {
        QStringList script;
        for (int n = 1; n <= 2; ++n) {
            script << QStringLiteral("if-arg --no-download out {\"webpage_url\":\"https://v.test/"
                                     "%1\",\"title\":\"Part %1\",\"playlist\":\"Show\"}")
                          .arg(n);
        }
        script << QStringLiteral("if-arg --no-download exit 0")
               << QStringLiteral("if-arg --newline exit 0");
        m_fake->setScript(script);
        submitText(QStringLiteral("https://feeds.test/show"));
        QTRY_COMPARE(m_model->playlistGroups().size(), 1);
        const PlaylistJobGroup stored = *m_model->playlistGroups().cbegin();
        QCOMPARE(stored.title, QStringLiteral("Show"));
        QCOMPARE(stored.playlistURL, QStringLiteral("https://feeds.test/show"));
        QCOMPARE(stored.totalCount, 2);

        settle();
        QCOMPARE(m_model->completedDownloads().size(), 2);
        QStringList titles;
        for (const DownloadJobViewModel &job : m_model->completedDownloads()) {
            titles << job.title;
            QCOMPARE(job.playlistGroupID, stored.id);
        }
        titles.sort();
        QCOMPARE(titles, QStringList({ "Part 1", "Part 2" }));
        const PlaylistJobGroup group = m_model->playlistGroups().value(stored.id);
        QCOMPARE(group.completedCount + group.failedCount, 2);
        QCOMPARE(group.completedCount, m_manager->playlistGroup(stored.id)->completedCount);
    }

    void cancelledEntryIsNeverCounted()
    {
        listingOf(4);
        setRuns(gated({ QStringLiteral("exit 0") }));
        submitText(QStringLiteral("https://www.youtube.com/playlist?list=PL4"));
        const QUuid groupID = m_model->playlistGroups().cbegin().key();
        QTRY_COMPARE(m_model->queuedDownloads().size(), 1);
        TaskRunner::run(m_model->cancelDownload(m_model->queuedDownloads().first().id));

        settle();
        const PlaylistJobGroup group = m_model->playlistGroups().value(groupID);
        QCOMPARE(group.totalCount, 4);
        QCOMPARE(group.completedCount, 3);
        QCOMPARE(group.failedCount, 0);
        QCOMPARE(m_manager->playlistGroup(groupID)->completedCount, 3);
    }

    // --- Job snapshots ---

    void qualityLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<VideoQuality>("quality");
        QTest::addColumn<int>("actualHeight"); // 0: none
        QTest::addColumn<QString>("label");

        QTest::newRow("completed with a height")
            << "completed" << VideoQuality::high1080p << 720 << "720p";
        QTest::newRow("failed 4K") << "failed" << VideoQuality::high4k << 0 << "4K";
        QTest::newRow("completed audio without a height")
            << "completed" << VideoQuality::audio_only << 0 << "Audio";
        QTest::newRow("failed with a height")
            << "failed" << VideoQuality::high1080p << 720 << "1080p";
        QTest::newRow("running with a height")
            << "active" << VideoQuality::high1440p << 2160 << "1440p";
        QTest::newRow("360p") << "queued" << VideoQuality::standard360p << 0 << "360p";
        QTest::newRow("480p") << "queued" << VideoQuality::standard480p << 0 << "480p";
        QTest::newRow("720p") << "cancelled" << VideoQuality::standard720p << 0 << "720p";
        QTest::newRow("8K") << "active" << VideoQuality::high8k << 0 << "8K";
        QTest::newRow("completed 8K with a height")
            << "completed" << VideoQuality::high8k << 4320 << "4320p";
    }

    void qualityLabel()
    {
        QFETCH(QString, status);
        QFETCH(VideoQuality, quality);
        QFETCH(int, actualHeight);
        QFETCH(QString, label);
        DownloadJob job;
        job.status = statusFrom(status);
        job.quality = quality;
        if (actualHeight)
            job.actualHeight = actualHeight;
        QCOMPARE(DownloadJobViewModel(job).qualityLabel(), label);
    }

    void isPreparing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("percentage"); // of the status
        QTest::addColumn<qint64>("speed"); // of the status
        QTest::addColumn<double>("reported"); // the progress field's percentage; < 0: none
        QTest::addColumn<bool>("preparing");

        QTest::newRow("nothing done, no speed") << "active" << 0.0 << qint64(0) << -1.0 << true;
        QTest::newRow("all done, no speed") << "active" << 1.0 << qint64(0) << -1.0 << true;
        QTest::newRow("past the end, no speed") << "active" << 1.5 << qint64(0) << -1.0 << true;
        QTest::newRow("half done, no speed") << "active" << 0.5 << qint64(0) << -1.0 << false;
        QTest::newRow("nothing done, moving") << "active" << 0.0 << qint64(1000) << -1.0 << false;
        QTest::newRow("all done, moving") << "active" << 1.0 << qint64(1) << -1.0 << false;
        QTest::newRow("the status counts, not the field")
            << "active" << 0.5 << qint64(0) << 0.0 << false;
        QTest::newRow("the field does not count") << "active" << 0.0 << qint64(0) << 0.5 << true;
        QTest::newRow("queued") << "queued" << 0.0 << qint64(0) << -1.0 << false;
        QTest::newRow("completed") << "completed" << 0.0 << qint64(0) << 1.0 << false;
        QTest::newRow("failed") << "failed" << 0.0 << qint64(0) << -1.0 << false;
        QTest::newRow("cancelled") << "cancelled" << 0.0 << qint64(0) << 0.0 << false;
    }

    void isPreparing()
    {
        QFETCH(QString, status);
        QFETCH(double, percentage);
        QFETCH(qint64, speed);
        QFETCH(double, reported);
        QFETCH(bool, preparing);
        DownloadJob job;
        DownloadProgress progress;
        progress.percentage = percentage;
        progress.speed = speed;
        job.status = status == QLatin1String("active") ? DownloadStatus::active(progress)
                                                       : statusFrom(status);
        if (reported >= 0) {
            DownloadProgress field;
            field.percentage = reported;
            job.progress = field;
        }
        QCOMPARE(DownloadJobViewModel(job).isPreparing(), preparing);
    }

    void snapshotCopiesTheShownFields()
    {
        DownloadJob job;
        job.id = QUuid::createUuid();
        job.url = QStringLiteral("https://example.com/v");
        job.title = QStringLiteral("Title");
        job.quality = VideoQuality::high1440p;
        job.format = DownloadFormat::mp3;
        job.progress = DownloadProgress { 0.25, 10, 40, 5, 6 };
        job.status = DownloadStatus::active(*job.progress);
        job.thumbnailURL = QUrl(QStringLiteral("https://i.example.com/t.jpg"));
        job.channelName = QStringLiteral("Channel");
        job.duration = 61;
        job.fileSize = 5'000'000'000;
        job.actualHeight = 1440;
        job.playlistGroupID = QUuid::createUuid();
        job.playlistIndex = 3;
        job.errorMessage = QStringLiteral("kept in the job only");
        const DownloadJobViewModel snapshot(job);
        QCOMPARE(snapshot.id, job.id);
        QCOMPARE(snapshot.url, job.url);
        QCOMPARE(snapshot.title, job.title);
        QCOMPARE(snapshot.quality, job.quality);
        QCOMPARE(snapshot.format, job.format);
        QCOMPARE(snapshot.progress, job.progress);
        QCOMPARE(snapshot.status, job.status);
        QCOMPARE(snapshot.thumbnailURL, job.thumbnailURL);
        QCOMPARE(snapshot.channelName, job.channelName);
        QCOMPARE(snapshot.duration, job.duration);
        QCOMPARE(snapshot.fileSize, job.fileSize);
        QCOMPARE(snapshot.actualHeight, job.actualHeight);
        QCOMPARE(snapshot.playlistGroupID, job.playlistGroupID);
    }

    // --- The playlist-link test alone ---

    void isPlaylistURL_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("playlist");
        QTest::newRow("list item anywhere") << "https://example.com/x?a=1&list=PL&b=2" << true;
        QTest::newRow("list item without a value") << "https://example.com/x?list" << true;
        QTest::newRow("list item name is case-sensitive")
            << "https://example.com/x?List=PL" << false;
        QTest::newRow("encoded list item name") << "https://example.com/x?%6Cist=PL" << true;
        QTest::newRow("list only as a value") << "https://example.com/x?q=list" << false;
        QTest::newRow("list in the fragment") << "https://example.com/x#list=PL" << false;
        QTest::newRow("sets path") << "https://example.com/a/SETS/b" << true;
        QTest::newRow("sets at the end without a slash") << "https://example.com/a/sets" << false;
        QTest::newRow("playlist path") << "https://example.com/PlayLists/9" << true;
        QTest::newRow("album path") << "https://example.com/albums" << true;
        QTest::newRow("encoded playlist path") << "https://example.com/%70laylist" << true;
        QTest::newRow("playlist in the query") << "https://example.com/x?p=/playlist" << false;
        QTest::newRow("no scheme") << "example.com/playlist" << true;
        QTest::newRow("blank inside") << "https://example.com/play list?list=1" << false;
        QTest::newRow("not a link") << "nothing here" << false;
    }

    void isPlaylistURL()
    {
        QFETCH(QString, link);
        QFETCH(bool, playlist);
        QCOMPARE(DownloadViewModel::isPlaylistURL(link), playlist);
    }
};

QTEST_GUILESS_MAIN(DownloadViewModelTest)
#include "tst_downloadviewmodel.moc"
