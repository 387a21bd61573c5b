#include "BusinessLogic/PlaylistEnumerator.h"
#include "FakeYtDlp.h"
#include "ProcessTable.h"
#include "TaskOutcome.h"
#include "Utilities/PlaylistError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Entry = PlaylistEnumerator::PlaylistEntry;
using Outcome = TaskOutcome<QList<Entry>, PlaylistError>;

class PlaylistEnumeratorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeYtDlp> m_fake;
    std::unique_ptr<PlaylistEnumerator> m_enumerator;

    Outcome enumerate(const QString &url = "https://www.youtube.com/playlist?list=PL1")
    {
        return waitForOutcome<PlaylistError>(m_enumerator->enumeratePlaylist(url));
    }

    // The fake prints these bytes as its whole standard output.
    void listingIs(const QByteArray &output)
    {
        m_fake->setScript(
            { m_fake->recordArguments(), "outhex " + QString::fromLatin1(output.toHex()) });
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_fake = std::make_unique<FakeYtDlp>(m_dir->path());
        m_enumerator = std::make_unique<PlaylistEnumerator>(FakeYtDlp::programPath());
    }

    void cleanup()
    {
        m_enumerator.reset();
        m_fake.reset();
        m_dir.reset();
    }

    void commandLine()
    {
        listingIs("{\"url\":\"u\"}\n");
        QVERIFY(enumerate("--version").value);
        QCOMPARE(m_fake->recordedArguments(),
            QStringList({ "--flat-playlist", "--dump-json", "--no-warnings", "--", "--version" }));
    }

    // A listing never waits for input: the child's standard input is the null device.
    void listingGetsNoInput()
    {
        m_fake->setScript({ "read-stdin", "out {\"url\":\"a\",\"title\":\"A\"}" });
        const Outcome outcome = enumerate();
        QVERIFY(outcome.value);
        QCOMPARE(*outcome.value, (QList<Entry> { { "a", "A", "Playlist", 1, 1 } }));
    }

    void entries_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<Entry>>("expected");

        QTest::newRow("line that is not JSON keeps its position")
            << QByteArray("{\"url\":\"a\",\"title\":\"A\",\"playlist_title\":\"P\"}\nnot json\n"
                          "{\"url\":\"c\",\"title\":\"C\",\"playlist_title\":\"P\"}\n")
            << QList<Entry> { { "a", "A", "P", 1, 3 }, { "c", "C", "P", 3, 3 } };
        QTest::newRow("empty line not counted, blank line counted")
            << QByteArray(
                   "{\"url\":\"a\",\"title\":\"A\"}\n\n   \r\n{\"url\":\"b\",\"title\":\"B\"}")
            << QList<Entry> { { "a", "A", "Playlist", 1, 3 }, { "b", "B", "Playlist", 3, 3 } };
        QTest::newRow("link sources")
            << QByteArray("{\"webpage_url\":\"w\",\"id\":\"i\",\"title\":\"W\"}\n"
                          "{\"url\":5,\"id\":\"dQw4w9WgXcQ&x\",\"title\":\"I\"}\n"
                          "[\"url\"]\n")
            << QList<Entry> { { "w", "W", "Playlist", 1, 3 },
                   { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&x", "I", "Playlist", 2, 3 } };
        // An entry whose line gives no link, or the playlist's own, is its item of the playlist:
        // the position yt-dlp gives it, else its line's.
        const QString list = "https://www.youtube.com/playlist?list=PL1";
        QTest::newRow("entries without a link of their own")
            << QByteArray("{\"url\":\"\",\"webpage_url\":\"w\",\"id\":\"i\"}\n"
                          "{\"title\":\"none\"}\n"
                          "{\"webpage_url\":\"https://www.youtube.com/playlist?list=PL1\","
                          "\"playlist_index\":7}\n"
                          "{\"url\":\"https://WWW.youtube.com/playlist?list=PL1\","
                          "\"playlist_index\":\"9\"}\n")
            << QList<Entry> { { list, "Video 1", "Playlist", 1, 4, 1 },
                   { list, "none", "Playlist", 2, 4, 2 }, { list, "Video 3", "Playlist", 3, 4, 7 },
                   { list, "Video 4", "Playlist", 4, 4, 4 } };
        // The playlist's own link written otherwise: a trailing slash, dot segments; another
        // list or another scheme is another page.
        QTest::newRow("the playlist's link written otherwise")
            << QByteArray("{\"url\":\"https://www.youtube.com/playlist/?list=PL1\"}\n"
                          "{\"url\":\"https://www.youtube.com/a/./../playlist?list=PL1\"}\n"
                          "{\"url\":\"https://www.youtube.com/playlist?list=PL2\"}\n"
                          "{\"url\":\"http://www.youtube.com/playlist?list=PL1\"}\n")
            << QList<Entry> { { list, "Video 1", "Playlist", 1, 4, 1 },
                   { list, "Video 2", "Playlist", 2, 4, 2 },
                   { "https://www.youtube.com/playlist?list=PL2", "Video 3", "Playlist", 3, 4 },
                   { "http://www.youtube.com/playlist?list=PL1", "Video 4", "Playlist", 4, 4 } };
        // yt-dlp's data after a listed link (a feed item's id): the entry's link is the page's
        // own, and the run keeps what yt-dlp gave. A fragment of the page's own stays.
        const QString data = "#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22ep-one%22%7D";
        const QString media = "https://pod.test/1/media.mp4";
        const auto lines = [](const QStringList &objects) {
            return objects.join(QLatin1Char('\n')).toUtf8() + '\n';
        };
        QTest::newRow("yt-dlp's data after the link")
            << lines({ "{\"url\":\"" + media + data + "\",\"title\":\"One\"}",
                   "{\"webpage_url\":\"" + media + "#t=3" + data + "\"}",
                   "{\"url\":\"" + media + "#t=3\"}", "{\"url\":\"" + list + data + "\"}" })
            << QList<Entry> { { media, "One", "Playlist", 1, 4, {}, media + data },
                   { media + "#t=3", "Video 2", "Playlist", 2, 4, {}, media + "#t=3" + data },
                   { media + "#t=3", "Video 3", "Playlist", 3, 4 },
                   { list, "Video 4", "Playlist", 4, 4, 4 } };
        QTest::newRow("titles") << QByteArray("x\ny\nz\n{\"url\":\"d\"}\n{\"url\":\"e\",\"title\":"
                                              "\"\"}\n{\"url\":\"f\",\"title\":null}\n")
                                << QList<Entry> { { "d", "Video 4", "Playlist", 4, 6 },
                                       { "e", "", "Playlist", 5, 6 },
                                       { "f", "Video 6", "Playlist", 6, 6 } };
        QTest::newRow("playlist title from each line")
            << QByteArray("{\"url\":\"a\",\"playlist\":\"Plain\"}\n"
                          "{\"url\":\"b\",\"playlist\":\"Plain\",\"playlist_title\":\"Titled\"}\n"
                          "{\"url\":\"c\",\"playlist_title\":7}\n")
            << QList<Entry> { { "a", "Video 1", "Plain", 1, 3 }, { "b", "Video 2", "Titled", 2, 3 },
                   { "c", "Video 3", "Playlist", 3, 3 } };
        QTest::newRow("unicode line separator splits")
            << QByteArray("{\"url\":\"a\"}\xe2\x80\xa8{\"url\":\"b\"}")
            << QList<Entry> { { "a", "Video 1", "Playlist", 1, 2 },
                   { "b", "Video 2", "Playlist", 2, 2 } };
    }

    void entries()
    {
        QFETCH(QByteArray, output);
        QFETCH(QList<Entry>, expected);
        listingIs(output);
        const Outcome outcome = enumerate();
        QVERIFY(outcome.value);
        QCOMPARE(*outcome.value, expected);
    }

    void emptyPlaylist_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("no output") << QByteArray();
        QTest::newRow("only unusable lines") << QByteArray("nope\n[{\"url\":\"a\"}]\n\"x\"\n");
        QTest::newRow("not UTF-8") << QByteArray("{\"url\":\"a\"}\n\xff\n");
    }

    void emptyPlaylist()
    {
        QFETCH(QByteArray, output);
        listingIs(output);
        const Outcome outcome = enumerate();
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, PlaylistError::emptyPlaylist());
        QCOMPARE(outcome.error->description(), "The playlist appears to be empty.");
    }

    // A failing yt-dlp gives enumerationFailed with its error text; the user sees the fixed text.
    void failures_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("exit 1") << QStringList { "out {\"url\":\"a\"}",
            "err ERROR: This playlist does not exist", "exit 1" }
                                << "ERROR: This playlist does not exist\n";
        QTest::newRow("undecodable error") << QStringList { "errhex 6f6fff", "exit 2" } << "";
    }

    void failures()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, reason);
        m_fake->setScript(script);
        const Outcome outcome = enumerate();
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, PlaylistError::enumerationFailed(reason));
        QCOMPARE(outcome.error->description(),
            "Could not load playlist. It may be private, deleted, or unavailable in your region.");
    }

    void failedLaunch()
    {
        PlaylistEnumerator enumerator(m_dir->filePath("missing"));
        const Outcome outcome = waitForOutcome<PlaylistError>(enumerator.enumeratePlaylist("u"));
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, PlaylistError::enumerationFailed(QString()));
    }

    // An enumerator destroyed while its listing runs kills the child and ends the waiting
    // enumeration there and then with a failure, its frame freed rather than left suspended.
    void destructionEndsTheWaitingEnumeration()
    {
        const QString childPid = m_dir->filePath("child.pid");
        m_fake->setScript(QStringList { "pid " + childPid, "sleep 30000" });
        struct FrameGuard
        {
            int *freed;
            ~FrameGuard() { ++*freed; }
        };
        int freed = 0;
        std::optional<PlaylistError> error;
        auto watch = [](PlaylistEnumerator *enumerator, int *freed,
                         std::optional<PlaylistError> *error) -> QCoro::Task<> {
            const FrameGuard guard { freed };
            try {
                co_await enumerator->enumeratePlaylist("u");
            } catch (const PlaylistError &e) {
                *error = e;
            }
        };
        // Not kept: a task nobody holds frees its frame when it ends.
        watch(m_enumerator.get(), &freed, &error);
        QTRY_VERIFY(ProcessTable::readPid(childPid) > 0);
        QCOMPARE(freed, 0);

        m_enumerator.reset();
        QCOMPARE(freed, 1);
        QVERIFY(error);
        QCOMPARE(error->kind(), PlaylistError::Kind::enumerationFailed);
        QTRY_VERIFY(!ProcessTable::isAlive(ProcessTable::readPid(childPid)));
    }

    // A listing far larger than a pipe's buffer is read whole.
    void longListing()
    {
        m_fake->setScript(
            QStringList { "repeat 10000 out {\"url\":\"https://www.youtube.com/watch?v=v{n}\","
                          "\"title\":\"Entry {n}\",\"playlist_title\":\"Long\",\"duration\":60}" });
        const Outcome outcome = enumerate();
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->size(), 10000);
        QCOMPARE(outcome.value->first(),
            Entry({ "https://www.youtube.com/watch?v=v1", "Entry 1", "Long", 1, 10000 }));
        QCOMPARE(outcome.value->last(),
            Entry(
                { "https://www.youtube.com/watch?v=v10000", "Entry 10000", "Long", 10000, 10000 }));
        for (int i = 0; i < outcome.value->size(); ++i)
            QCOMPARE(outcome.value->at(i).index, i + 1);
    }

    void networkErrorText()
    {
        QCOMPARE(PlaylistError::networkError().description(),
            "Could not load playlist. Please check your internet connection.");
    }
};

QTEST_GUILESS_MAIN(PlaylistEnumeratorTest)
#include "tst_playlistenumerator.moc"
