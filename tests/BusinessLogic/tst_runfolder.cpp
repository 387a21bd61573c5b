// A run's private folder, the sweep of those a killed process left, and how a finished run's files
// leave it for the download folder under free names.

#include "BusinessLogic/FinishedFileMover.h"
#include "BusinessLogic/RunFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using FinishedFileMover::Claim;
using FinishedFileMover::Method;

// Registers the enum with Qt's meta-type system so claim_data can use it as a QTest data column.
Q_DECLARE_METATYPE(FinishedFileMover::Method)

namespace {

// Writes content to path after making any missing parent folders; if the file cannot be opened,
// QVERIFY records the failure and returns from this helper only.
void write(const QString &path, const QByteArray &content)
{
    // Makes nested parents such as "sub/deeper" in createAndRemove, which no test creates
    // beforehand.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

QStringList entries(const QString &folder)
{
    // Hidden entries are included so the dot-named run folders show up, and sorting by name lets
    // whole listings be compared with QCOMPARE.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Another process that holds the folder as a run of its own would: it locks it and waits.
pid_t holdInAnotherProcess(const QString &folder)
{
    // The child reports through this pipe whether it got the lock, so the caller continues only
    // once the folder is really held.
    int ready[2];
    // A failed pipe gives -1, the same value as a failed lock; callers check for a positive pid.
    if (::pipe(ready) != 0)
        return -1;
    const QByteArray path = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        // Takes an exclusive, non-blocking flock on the folder itself, as a running process would;
        // the answer is '1' only when both the open and the lock succeed.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)::write(ready[1], &answer, 1);
        // The child never returns into the test; it keeps the descriptor, and so the lock, until
        // it is killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = '0';
    const bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    // Without a confirmed lock, the child is killed and reaped here so that no stray process is
    // left behind.
    if (!told || answer != '1') {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

} // namespace

// Each test function gets its own temporary tree; m_downloads stands for the download folder and
// m_run for a folder inside it that claim and freeNames use as a run's source folder.
class RunFolderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_downloads;
    QString m_run;

private slots:
    // Runs before every test function, so each one starts from an empty download folder that holds
    // only ".zelp-run-test".
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_downloads = m_dir->filePath("downloads");
        m_run = m_dir->filePath("downloads/.zelp-run-test");
        QVERIFY(QDir().mkpath(m_run));
    }

    // Resetting the pointer deletes the temporary tree with everything the test left in it.
    void cleanup() { m_dir.reset(); }

    // A new run folder is hidden in the download folder (made when missing), and its removal
    // takes everything in it and nothing beside it.
    void createAndRemove()
    {
        // Two levels that do not exist yet, to show that create makes the download folder itself.
        const QString downloads = m_dir->filePath("not yet/there");
        const std::shared_ptr<RunFolder> run = RunFolder::create(downloads);
        QVERIFY(run->isValid());
        QCOMPARE(QFileInfo(run->path()).absolutePath(), downloads);
        QVERIFY(QFileInfo(run->path()).fileName().startsWith(".zelp-run-"));
        QVERIFY(QFileInfo(run->path()).isDir());
        // A second run in the same folder gets a different path; it is removed at once so the
        // final listing shows only what run's removal leaves.
        const std::shared_ptr<RunFolder> second = RunFolder::create(downloads);
        QVERIFY(second->path() != run->path());
        QVERIFY(second->remove());

        write(run->path() + "/clip.f137.mp4.part", "partial");
        write(run->path() + "/sub/deeper", "x");
        // A file of the same name directly in the download folder must survive the removal of the
        // run folder.
        write(downloads + "/clip.f137.mp4.part", "another run's");
        QVERIFY(run->remove());
        QVERIFY(!QFileInfo::exists(run->path()));
        QCOMPARE(entries(downloads), QStringList { "clip.f137.mp4.part" });
    }

    // A folder that cannot be made still has its path, and the system's reason.
    void createInAFolderThatCannotBeWritten()
    {
        // Root ignores permission bits, so the folder would be made and the test would prove
        // nothing.
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind root");
        const QString locked = m_dir->filePath("locked");
        QVERIFY(QDir().mkpath(locked));
        // Read and search but no write: creating an entry inside fails with EACCES, and the test
        // expects that text as the error.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        const std::shared_ptr<RunFolder> run = RunFolder::create(locked);
        QVERIFY(!run->isValid());
        QVERIFY(run->path().startsWith(locked + "/.zelp-run-"));
        QCOMPARE(run->error(), qt_error_string(EACCES));
        // Write permission is given back so that cleanup can delete the tree.
        QVERIFY(
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // At start-up, the run folders of processes that have ended go, whole; those of runs under
    // way (here or in another process) stay, and so does everything that is not a run folder:
    // a symbolic link named like one (and what it points at, also from inside a run folder), a
    // file named like one, a folder whose name only begins like one, other hidden folders, the
    // user's files.
    void sweepRemovesOnlyAbandonedRunFolders()
    {
        // Fresh names of the kind the sweep treats as run folders; killed is held by no one, like
        // the folder of a process that has ended.
        const QString killed = TestSupport::newRunFolderName();
        const QString elsewhere = TestSupport::newRunFolderName();
        const QString link = TestSupport::newRunFolderName();
        const QString file = TestSupport::newRunFolderName();
        write(m_downloads + "/" + killed + "/clip.mp4.part", "partial");
        write(m_downloads + "/" + killed + "/sub/clip.f1.mp4", "x");
        const std::shared_ptr<RunFolder> live = RunFolder::create(m_downloads);
        write(live->path() + "/clip.mp4.part", "running here");
        write(m_downloads + "/" + elsewhere + "/clip.mp4.part", "running elsewhere");
        // elsewhere is locked by a separate live process, so the sweep must leave it.
        const pid_t other = holdInAnotherProcess(m_downloads + "/" + elsewhere);
        QVERIFY(other > 0);
        write(m_dir->filePath("outside/keep.mp4"), "keep");
        write(m_dir->filePath("outside/sub/keep.txt"), "keep too");
        QVERIFY(QFile::link(m_dir->filePath("outside"), m_downloads + "/" + link));
        // A link inside the abandoned folder that points outside: removing killed must delete the
        // link, not what it points at.
        QVERIFY(QFile::link(m_dir->filePath("outside"), m_downloads + "/" + killed + "/sub/link"));
        write(m_downloads + "/" + file, "not a folder");
        write(m_downloads + "/.zelp-run-real/x.mp4", "not a run folder's name");
        // The braced form of a UUID after the prefix does not count as a run folder's name, as the
        // expected listing shows.
        write(m_downloads + "/.zelp-run-" + QUuid::createUuid().toString(QUuid::WithBraces)
                + "/x.mp4",
            "not a run folder's name either");
        write(m_downloads + "/.other/x", "x");
        write(m_downloads + "/clip.mp4", "the user's");
        // m_run is removed so the snapshot holds only the entries this test sets up.
        QVERIFY(QDir(m_run).removeRecursively());
        const QStringList before = entries(m_downloads);

        // Only killed goes, and it is reported by its full path; the live, locked, linked,
        // plain-file and look-alike entries all stay.
        const QStringList removed = RunFolder::removeAbandoned(m_downloads);
        QCOMPARE(removed, QStringList { m_downloads + "/" + killed });
        QStringList expected = before;
        expected.removeOne(killed);
        QCOMPARE(entries(m_downloads), expected);
        QCOMPARE(contentOf(live->path() + "/clip.mp4.part"), "running here");
        // The files behind both links keep their content, so neither link was followed during
        // removal.
        QCOMPARE(contentOf(m_dir->filePath("outside/keep.mp4")), "keep");
        QCOMPARE(contentOf(m_dir->filePath("outside/sub/keep.txt")), "keep too");
        QCOMPARE(contentOf(m_downloads + "/.zelp-run-real/x.mp4"), "not a run folder's name");

        // Killed, the other process leaves its folder to the next sweep; the one of this process
        // stays until its run lets go of it.
        QCOMPARE(::kill(other, SIGKILL), 0);
        // Reaping the child closes its descriptor, which drops its flock, so the next sweep finds
        // elsewhere unheld.
        QCOMPARE(::waitpid(other, nullptr, 0), other);
        QCOMPARE(
            RunFolder::removeAbandoned(m_downloads), QStringList { m_downloads + "/" + elsewhere });
        // After release the live folder is no longer held by this process, so the next sweep
        // removes it like any abandoned one.
        live->release();
        QCOMPARE(RunFolder::removeAbandoned(m_downloads), QStringList { live->path() });
        // A download folder that does not exist yields an empty list rather than an error.
        QCOMPARE(RunFolder::removeAbandoned(m_dir->filePath("missing")), QStringList());
    }

    // A run folder of another user (in a shared folder) is not this user's to clear up, even
    // when nobody holds it.
    void sweepLeavesOtherUsersFolders()
    {
        // Handing a folder to another owner needs root, so the test runs only there.
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        const QString theirs = m_downloads + "/" + TestSupport::newRunFolderName();
        write(theirs + "/clip.mp4.part", "theirs");
        // Gives the folder a different user and group id; no process locks it.
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        QCOMPARE(RunFolder::removeAbandoned(m_downloads), QStringList());
        QCOMPARE(contentOf(theirs + "/clip.mp4.part"), "theirs");
    }

    // A run folder whose name is made to lead elsewhere while the run goes on (a symbolic link to
    // a folder of someone else's in its place): removing the run takes what the run wrote, in the
    // folder it made, and nothing where the name now leads; the name stays.
    void removalNeverFollowsASwappedName()
    {
        // The run's files live in the folder it made; the name is then moved to point somewhere
        // else.
        const std::shared_ptr<RunFolder> run = RunFolder::create(m_downloads);
        QVERIFY(run->isValid());
        write(run->path() + "/clip.f137.mp4.part", "partial");
        write(run->path() + "/sub/clip.f1.mp4", "x");
        write(m_dir->filePath("victim/keep.mp4"), "keep");
        write(m_dir->filePath("victim/sub/keep.txt"), "keep too");
        const QString moved = m_dir->filePath("moved");
        // The real folder, with the run's files, moves away under another name.
        QVERIFY(QDir().rename(run->path(), moved));
        // The run's old name now leads, as a symbolic link, to a folder the run never made.
        QVERIFY(QFile::link(m_dir->filePath("victim"), run->path()));
        QVERIFY(!run->nameLeadsHere());

        // remove reports false because the name no longer leads to the folder it made, yet the
        // files it wrote are still gone, as the empty listing of moved shows.
        QVERIFY(!run->remove());
        QCOMPARE(contentOf(m_dir->filePath("victim/keep.mp4")), "keep");
        QCOMPARE(contentOf(m_dir->filePath("victim/sub/keep.txt")), "keep too");
        QVERIFY(QFileInfo(run->path()).isSymLink());
        // moved is empty: the run's files were deleted in the folder it made, reached without
        // going through the swapped name.
        QCOMPARE(entries(moved), QStringList());
    }

    // The 180-byte cut of a title can end in a blank or a dot: they go, and only there.
    void cutTitleEnds_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // 176 + 4 + 3 = 183 bytes in UTF-8, and the cut ends in a letter, so nothing is trimmed.
        const QString cut = QString(176, 'a') + QString::fromUtf8("what\xEF\xBC\x9F"); // 183
        // 176 + 3 = 179 bytes, so a blank after it is the 180th byte, the last one the cut keeps.
        const QString at180 = QString(176, 'a') + "bcd";
        QTest::newRow("blank after the cut, with height") << at180 + " _360p" << at180 + "_360p";
        QTest::newRow("blank after the cut, no height") << at180 + " " << at180;
        // 177 + 3 = 180 bytes: the cut ends in ". .", and all three characters go.
        QTest::newRow("dots and blanks") << QString(177, 'a') + ". ." << QString(177, 'a');
        QTest::newRow("wide question mark, then blank")
            << QString(174, 'a') + QString::fromUtf8("\xEF\xBC\x9F") + " _720p"
            << QString(174, 'a') + QString::fromUtf8("\xEF\xBC\x9F") + "_720p";
        QTest::newRow("short title keeps its dots") << "Wait for it..._720p"
                                                    << "Wait for it..._720p";
        QTest::newRow("short title keeps its blank") << "a _720p"
                                                     << "a _720p";
        // A title made only of dots is kept as it is rather than trimmed to nothing.
        QTest::newRow("nothing but dots") << QString(180, '.') << QString(180, '.');
        QTest::newRow("nothing to trim") << cut << cut;
    }

    void cutTitleEnds()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        // withoutCutEnd gets the whole base, and each row shows whether a blank or dot at the cut
        // goes.
        QCOMPARE(FinishedFileMover::withoutCutEnd(base), expected);
    }

    void splitName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("tail");
        QTest::newRow("extension") << "Title_720p.mp4"
                                   << "Title_720p"
                                   << ".mp4";
        // Only the last dot starts the tail, so earlier dots stay in the base.
        QTest::newRow("dots in the title") << "a.b.c"
                                           << "a.b"
                                           << ".c";
        QTest::newRow("no extension") << "Title"
                                      << "Title" << QString();
        // A dot at the very start does not begin an extension, so the tail is empty.
        QTest::newRow("leading dot only") << ".hidden"
                                          << ".hidden" << QString();
    }

    void splitName()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QFETCH(QString, tail);
        const FinishedFileMover::SplitName split = FinishedFileMover::splitName(name);
        QCOMPARE(split.base, base);
        QCOMPARE(split.tail, tail);
    }

    // The numbered names, and a base cut on a character boundary when a name would pass 255
    // bytes.
    void numberedNames_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("tails");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("names");
        // 125 two-byte characters make 250 bytes, too long to take a suffix and an extension
        // within 255.
        const QString umlauts(125, QChar(0x00DC)); // 250 bytes
        QString faces;
        for (int i = 0; i < 70; ++i)
            faces += QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two UTF-16 units
        QTest::newRow("as it is") << "Title_720p" << QStringList { ".mp4" } << 1
                                  << QStringList { "Title_720p.mp4" };
        QTest::newRow("second") << "Title_720p" << QStringList { ".mp4" } << 2
                                << QStringList { "Title_720p (2).mp4" };
        QTest::newRow("no extension")
            << "Title" << QStringList { QString() } << 3 << QStringList { "Title (3)" };
        QTest::newRow("subtitles follow")
            << "Title_720p" << QStringList { ".mp4", ".en.vtt" } << 2
            << QStringList { "Title_720p (2).mp4", "Title_720p (2).en.vtt" };
        // The longest tail, " (2).en.vtt", is 11 bytes, leaving 244 bytes, which is 122 two-byte
        // characters; the .mp4 name gets the same base so the set keeps matching names.
        QTest::newRow("long base cut for the longest tail")
            << umlauts << QStringList { ".mp4", ".en.vtt" } << 2
            << QStringList { QString(122, QChar(0x00DC)) + " (2).mp4",
                   QString(122, QChar(0x00DC)) + " (2).en.vtt" };
        // 280 bytes in all; ".mp4" leaves 251, which fits 62 four-byte characters (248 bytes) but
        // not a 63rd; left takes 124 UTF-16 units because each face is a surrogate pair.
        QTest::newRow("four-byte characters stay whole")
            << faces << QStringList { ".mp4" } << 1 << QStringList { faces.left(62 * 2) + ".mp4" };
        // maxNumber gives the suffix " (9999)", as the expected name shows.
        QTest::newRow("highest number")
            << "T" << QStringList { ".mp4" } << FinishedFileMover::maxNumber
            << QStringList { "T (9999).mp4" };
        // The tail alone is 261 bytes, more than 255, so there are no names at all, not a cut one.
        QTest::newRow("no room for the base")
            << "T" << QStringList { "." + QString(260, 'x') } << 1 << QStringList();
    }

    void numberedNames()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, tails);
        QFETCH(int, n);
        QFETCH(QStringList, names);
        const QStringList result = FinishedFileMover::numberedNames(base, tails, n);
        QCOMPARE(result, names);
        // Every name returned stays within maxNameBytes in UTF-8, whatever the row.
        for (const QString &name : result)
            QVERIFY(name.toUtf8().size() <= FinishedFileMover::maxNameBytes);
    }

    // Every way of claiming a name moves a file to a free name and never over a taken one.
    void claim_data()
    {
        QTest::addColumn<Method>("method");
        QTest::newRow("rename that never replaces") << Method::renameNoReplace;
        QTest::newRow("link, then unlink") << Method::linkThenUnlink;
        QTest::newRow("exclusive placeholder") << Method::exclusivePlaceholder;
    }

    void claim()
    {
        QFETCH(Method, method);
        write(m_run + "/a.mp4", "new");
        write(m_downloads + "/taken.mp4", "old");
        // With the target taken, neither file changes: the old content stays and the source is
        // still there.
        QCOMPARE(FinishedFileMover::claim(m_run + "/a.mp4", m_downloads + "/taken.mp4", method),
            Claim::taken);
        QCOMPARE(contentOf(m_downloads + "/taken.mp4"), "old");
        QCOMPARE(contentOf(m_run + "/a.mp4"), "new");

        // With a free target, the file arrives with its content and the source name is gone.
        QCOMPARE(FinishedFileMover::claim(m_run + "/a.mp4", m_downloads + "/free.mp4", method),
            Claim::moved);
        QCOMPARE(contentOf(m_downloads + "/free.mp4"), "new");
        QVERIFY(!QFileInfo::exists(m_run + "/a.mp4"));

        QString error;
        // A missing source gives failed with an error text, and nothing appears under the target
        // name.
        QCOMPARE(FinishedFileMover::claim(
                     m_run + "/missing.mp4", m_downloads + "/other.mp4", method, &error),
            Claim::failed);
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(m_downloads + "/other.mp4"));
    }

    // Which names a finished run's files take in the download folder.
    void freeNames_data()
    {
        QTest::addColumn<QStringList>("runFiles"); // in the run folder
        QTest::addColumn<QStringList>("media"); // the run's media files, of runFiles
        QTest::addColumn<QStringList>("existing"); // in the download folder before
        QTest::addColumn<QStringList>("moved"); // the media files' new names
        QTest::addColumn<QStringList>("arrived"); // run files as they arrived, in runFiles order

        QTest::newRow("free name kept")
            << QStringList { "T_720p.mp4" } << QStringList { "T_720p.mp4" } << QStringList()
            << QStringList { "T_720p.mp4" } << QStringList { "T_720p.mp4" };
        QTest::newRow("taken on disk")
            << QStringList { "T_720p.mp4" } << QStringList { "T_720p.mp4" }
            << QStringList { "T_720p.mp4" } << QStringList { "T_720p (2).mp4" }
            << QStringList { "T_720p (2).mp4" };
        QTest::newRow("(2) taken too")
            << QStringList { "T_720p.mp4" } << QStringList { "T_720p.mp4" }
            << QStringList { "T_720p.mp4", "T_720p (2).mp4" } << QStringList { "T_720p (3).mp4" }
            << QStringList { "T_720p (3).mp4" };
        QTest::newRow("no extension")
            << QStringList { "T" } << QStringList { "T" } << QStringList { "T" }
            << QStringList { "T (2)" } << QStringList { "T (2)" };
        QTest::newRow("subtitles follow their media file")
            << QStringList { "T.mp4", "T.en.vtt", "T.de.srt" } << QStringList { "T.mp4" }
            << QStringList { "T.mp4" } << QStringList { "T (2).mp4" }
            << QStringList { "T (2).mp4", "T (2).en.vtt", "T (2).de.srt" };
        // "T (2).en.vtt" is taken, so number 2 cannot serve the whole set, and media file and
        // subtitle both move on to 3.
        QTest::newRow("a subtitle's name taken moves the set on")
            << QStringList { "T.mp4", "T.en.vtt" } << QStringList { "T.mp4" }
            << QStringList { "T.mp4", "T (2).en.vtt" } << QStringList { "T (3).mp4" }
            << QStringList { "T (3).mp4", "T (3).en.vtt" };
        // A.mp4 is free and keeps its name, while the taken A.b.mp4 becomes "A.b (2).mp4";
        // A.en.vtt stays with A.mp4 and keeps its name.
        QTest::newRow("several media files, one a prefix of another")
            << QStringList { "A.mp4", "A.b.mp4", "A.en.vtt" } << QStringList { "A.mp4", "A.b.mp4" }
            << QStringList { "A.b.mp4" } << QStringList { "A.mp4", "A.b (2).mp4" }
            << QStringList { "A.mp4", "A.b (2).mp4", "A.en.vtt" };
        const QString cutTitle = QString(179, 'a');
        // 179 bytes of title put the blank at byte 180; it goes from both names, and since the
        // trimmed name is already taken the set gets number 2.
        QTest::newRow("a blank at the cut goes, from the subtitles too")
            << QStringList { cutTitle + " _360p.mp4", cutTitle + " _360p.en.vtt" }
            << QStringList { cutTitle + " _360p.mp4" } << QStringList { cutTitle + "_360p.mp4" }
            << QStringList { cutTitle + "_360p (2).mp4" }
            << QStringList { cutTitle + "_360p (2).mp4", cutTitle + "_360p (2).en.vtt" };
        // The .part and .ytdl pieces are not moved; an empty arrived entry marks a file that must
        // stay in the run folder.
        QTest::newRow("unfinished pieces stay behind")
            << QStringList { "T.mp4", "T.f137.mp4.part", "T.mp4.ytdl" } << QStringList { "T.mp4" }
            << QStringList() << QStringList { "T.mp4" }
            << QStringList { "T.mp4", QString(), QString() };
    }

    void freeNames()
    {
        QFETCH(QStringList, runFiles);
        QFETCH(QStringList, media);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, moved);
        QFETCH(QStringList, arrived);
        for (const QString &name : existing)
            write(m_downloads + "/" + name, "there before");
        // Each run file holds its own name, so the content found under a new name shows which file
        // arrived there.
        for (const QString &name : runFiles)
            write(m_run + "/" + name, "run's " + name.toUtf8());
        QStringList mediaPaths;
        for (const QString &name : media)
            mediaPaths << m_run + "/" + name;

        // Moves the finished media files, with the files that follow them, from the run folder
        // into the download folder.
        const FinishedFileMover::Outcome outcome
            = FinishedFileMover::moveFinishedFiles(m_run, mediaPaths, m_downloads);
        QCOMPARE(outcome.error, QString());
        QStringList movedNames;
        for (const QString &path : outcome.moved) {
            // Every moved path lies directly in the download folder.
            QCOMPARE(QFileInfo(path).absolutePath(), m_downloads);
            movedNames << QFileInfo(path).fileName();
        }
        QCOMPARE(movedNames, moved);

        QStringList expected = existing;
        for (qsizetype i = 0; i < runFiles.size(); ++i) {
            // A file that was not meant to move must still be in the run folder.
            if (arrived[i].isEmpty()) {
                QVERIFY2(QFileInfo::exists(m_run + "/" + runFiles[i]), qPrintable(runFiles[i]));
                continue;
            }
            QCOMPARE(contentOf(m_downloads + "/" + arrived[i]), "run's " + runFiles[i].toUtf8());
            expected << arrived[i];
        }
        // Files that were there before keep their content, so no move replaced one.
        for (const QString &name : existing)
            QCOMPARE(contentOf(m_downloads + "/" + name), "there before");
        // The run folder itself also sits in the download folder and shows up in the listing.
        expected << ".zelp-run-test";
        expected.removeDuplicates();
        // Sorted to compare with entries(), which lists by name.
        expected.sort();
        QCOMPARE(entries(m_downloads), expected);
    }
};

// Runs the tests without a GUI application; the moc include below supplies the Q_OBJECT code for a
// class declared in this .cpp file.
QTEST_GUILESS_MAIN(RunFolderTest)
#include "tst_runfolder.moc"
