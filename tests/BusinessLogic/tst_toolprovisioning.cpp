/*
 * Drives BinaryUpdater's ensureFFmpegExists and ensureDenoExists against a ToolFixture whose
 * loopback server answers with archives built by TestArchive, checksum text and a release listing
 * shaped like GitHub's. The helpers below register those routes and read back the updater's log
 * lines written after an offset taken just before each call. Tests that change f.options call
 * makeUpdater afterwards, and they run the returned tasks through TaskRunner::run or
 * ToolFixture::failureOf. Results are checked by the returned path, the file mode, running the
 * installed tool, log lines, request counts on the server and an empty f.leftovers(). Tool
 * failures are compared as failureText messages, while network, address and folder errors arrive
 * as SystemError exceptions.
 */
#include "BusinessLogic/BinaryUpdater.h"
#include "Utilities/BinaryError.h"
#include "Utilities/Logger.h"
#include "Utilities/SystemError.h"

#include "TestArchive.h"
#include "ToolFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

using TestArchive::Entry;

namespace {
// Paths and names the server answers on; they match what the updater requests on the machine these
// tests expect, whose Deno target triple is the constant below.
const QString ffmpegFolder = "/ffmpeg-builds/latest";
const QString ffmpegArchive = "ffmpeg-master-latest-linux64-gpl.tar.xz";
const QString ffmpegTop = "ffmpeg-master-latest-linux64-gpl";
const QString triple = "x86_64-unknown-linux-gnu";
const QString denoRelease = "/repos/denoland/deno/releases/latest";
const QString denoAsset = "deno-x86_64-unknown-linux-gnu.zip";

// Whole contents of a file, or an empty array when it cannot be opened, so callers treat empty as
// missing, as in the skip when /usr/bin/ffmpeg is absent.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the entries as an archive under the fixture root and returns its bytes, or an empty array
// when writing fails, which each caller checks with QVERIFY.
QByteArray archiveBytes(ToolFixture &f, TestArchive::Format format, const QList<Entry> &entries)
{
    // Shared by all calls, so each archive gets a new file name (archive-1, archive-2, ...) and
    // never overwrites an earlier one.
    static int counter = 0;
    const QString path = f.root.filePath(QString("archive-%1").arg(++counter));
    if (!TestArchive::write(path, format, entries))
        return QByteArray();
    return fileBytes(path);
}

// By default the checksum list carries a line for an arm build first and then the archive's real
// digest under its own name, so the updater must pick its line by file name; a non-null checksums
// argument replaces the whole list.
void serveFFmpeg(
    ToolFixture &f, const QByteArray &archive, int status = 200, const QByteArray &checksums = {})
{
    f.server.routeBody(ffmpegFolder + "/" + ffmpegArchive, archive, status);
    f.server.routeBody(ffmpegFolder + "/checksums.sha256",
        checksums.isNull()
            ? ToolFixture::sha256("arm build") + "  ffmpeg-master-latest-linuxarm64-gpl.tar.xz\n"
                + ToolFixture::sha256(archive) + "  " + ffmpegArchive.toUtf8() + "\n"
            : checksums,
        200, "text/plain");
}

// Settings for serveDeno; the defaults serve a release that lists the right asset and its digest
// file, both answered with status 200.
struct DenoServe
{
    QByteArray archive;
    int archiveStatus = 200;
    int releaseStatus = 200;
    QByteArray releaseBody; // replaces the generated release when set
    // When false the listing omits the .sha256sum asset, although serveDeno still routes it.
    bool listDigest = true;
    QByteArray digestFile; // replaces the generated "<hex>  <name>" when set
};

// The listing puts decoys (an arm build, a debug build, a tar.gz) before the matching zip, so the
// updater has to choose by exact name; every download address points back at the loopback server
// under /deno/.
void serveDeno(ToolFixture &f, const DenoServe &d)
{
    QJsonArray assets;
    auto asset = [&](const QString &name) {
        assets.append(QJsonObject { { "name", name },
            { "browser_download_url", f.server.url("/deno/" + name).toString() } });
    };
    asset("deno-aarch64-unknown-linux-gnu.zip");
    asset("deno-debug-x86_64-unknown-linux-gnu.zip");
    asset("deno-x86_64-unknown-linux-gnu.tar.gz");
    asset(denoAsset);
    if (d.listDigest)
        asset(denoAsset + ".sha256sum");
    // A non-null releaseBody is served as it stands with releaseStatus, which lets tests send
    // broken or hand-written listings.
    const QByteArray release = d.releaseBody.isNull()
        ? QJsonDocument(QJsonObject { { "tag_name", "v2.0.0" }, { "assets", assets } }).toJson()
        : d.releaseBody;
    f.server.routeBody(denoRelease, release, d.releaseStatus, "application/json");
    f.server.routeBody("/deno/" + denoAsset, d.archive, d.archiveStatus);
    // The digest route is registered even when listDigest is false; only the listing decides
    // whether the updater learns its address.
    f.server.routeBody("/deno/" + denoAsset + ".sha256sum",
        d.digestFile.isNull() ? ToolFixture::sha256(d.archive) + "  " + denoAsset.toUtf8() + "\n"
                              : d.digestFile);
}

// Flushes first so the size counts every line already logged; the result is the offset later
// passed to loggedSince.
qint64 logSize()
{
    Logger::shared().flush();
    return QFileInfo(Logger::shared().logFilePath()).size();
}

// "function - message" of each line the updater logged since the offset.
QStringList loggedSince(qint64 offset)
{
    Logger::shared().flush();
    QFile file(Logger::shared().logFilePath());
    // A failed open or seek gives a one-item list, which cannot equal any expected list, so the
    // comparison fails instead of passing as empty.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return { "(no log)" };
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Only lines tagged with the updater's source file count; the kept text starts two
        // characters after the first "] " following that tag.
        const qsizetype at = line.indexOf("[BinaryUpdater.cpp:");
        if (at < 0)
            continue;
        lines.append(QString::fromUtf8(line.mid(line.indexOf("] ", at) + 2)));
    }
    return lines;
}

// The whole text failureOf reports for a tool failure, e.g. reason "Failed to download ffmpeg"
// gives "Failed to download yt-dlp: Failed to download ffmpeg. Please check your internet
// connection."
QString failureText(const QString &reason)
{
    return "Failed to download yt-dlp: " + reason + ". Please check your internet connection.";
}
} // namespace

class ToolProvisioningTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row lays out three candidate places and the index the updater must return: the first
    // place holding a regular file or a link that resolves to an existing file, with a dangling
    // link treated as absent.
    void systemCopiesInOrder_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>(
            "present"); // "file", "link" (to an existing file), "dangling" or ""
        QTest::addColumn<int>("chosen");
        // Every row is added once for each tool.
        for (const QString tool : { "ffmpeg", "deno" }) {
            QTest::addRow("%s, third only", qPrintable(tool))
                << tool << QStringList { "", "", "file" } << 2;
            QTest::addRow("%s, second and third", qPrintable(tool))
                << tool << QStringList { "", "file", "file" } << 1;
            QTest::addRow("%s, all", qPrintable(tool))
                << tool << QStringList { "file", "file", "file" } << 0;
            QTest::addRow("%s, link to an existing file", qPrintable(tool))
                << tool << QStringList { "link", "", "file" } << 0;
            QTest::addRow("%s, dangling link skipped", qPrintable(tool))
                << tool << QStringList { "dangling", "", "file" } << 2;
        }
    }
    void systemCopiesInOrder()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, present);
        QFETCH(int, chosen);
        ToolFixture f;
        QStringList candidates;
        // Each candidate sits in its own folder, systemN/bin/<tool>, so the places differ only by
        // their position in the list; an empty entry leaves the folder without the tool.
        for (int i = 0; i < present.size(); ++i) {
            const QString path = f.root.filePath(QString("system%1/bin/%2").arg(i).arg(tool));
            candidates.append(path);
            QDir().mkpath(QFileInfo(path).path());
            if (present[i] == "file")
                QVERIFY(ToolFixture::writeFile(path, "x"));
            else if (present[i] == "link")
                QVERIFY(QFile::link("/usr/bin/env", path));
            else if (present[i] == "dangling")
                QVERIFY(QFile::link(f.root.filePath("missing"), path));
        }
        (tool == "ffmpeg" ? f.options.ffmpegSystemPaths : f.options.denoSystemPaths) = candidates;
        // Rebuilt after changing the options so the new search paths are the ones used.
        f.makeUpdater();

        const qint64 offset = logSize();
        const QString found = TaskRunner::run(
            tool == "ffmpeg" ? f.updater->ensureFFmpegExists() : f.updater->ensureDenoExists());
        QCOMPARE(found, candidates[chosen]);
        // Only Deno logs which system copy it chose; a system ffmpeg is returned without a log
        // line.
        QCOMPARE(loggedSince(offset),
            tool == "ffmpeg" ? QStringList()
                             : QStringList { "ensureDenoExists - Using system Deno at: " + found });
        // No request reaches the server, since finding a system copy stops any download.
        QCOMPARE(f.server.requests().size(), 0);
    }

    // The standard options list only the system folders, taken in this order, and copy their
    // addresses from the endpoints they are built from.
    void productSearchesThePlatformFolders()
    {
        Endpoints endpoints = Endpoints::defaults();
        const BinaryUpdater::Options options = BinaryUpdater::Options::standard(endpoints);
        QCOMPARE(options.ffmpegSystemPaths,
            QStringList(
                { "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg" }));
        QCOMPARE(options.denoSystemPaths,
            QStringList({ "/opt/homebrew/bin/deno", "/usr/local/bin/deno",
                QDir::homePath() + "/.deno/bin/deno" }));
        QCOMPARE(options.gitHubAPIBase, endpoints.gitHubAPIBase);
        QCOMPARE(options.ffmpegSource, endpoints.ffmpegReleaseFolder);
    }

    // Copies at the updater's own paths win over an existing system copy, even when they are empty
    // files with mode 0644, and using them logs nothing and downloads nothing.
    void applicationCopiesComeFirst()
    {
        ToolFixture f;
        const QString system = f.root.filePath("system/tool");
        QVERIFY(ToolFixture::writeFile(system, "x"));
        f.options.ffmpegSystemPaths = { system };
        f.options.denoSystemPaths = { system };
        f.makeUpdater();
        QVERIFY(ToolFixture::writeFile(f.updater->ffmpegPath(), QByteArray(), 0644));
        QVERIFY(ToolFixture::writeFile(f.updater->denoPath(), QByteArray(), 0644));
        const qint64 offset = logSize();
        QCOMPARE(TaskRunner::run(f.updater->ensureFFmpegExists()), f.appFolder() + "/ffmpeg");
        QCOMPARE(TaskRunner::run(f.updater->ensureDenoExists()), f.appFolder() + "/deno");
        QCOMPARE(loggedSince(offset), QStringList());
        QCOMPARE(f.server.requests().size(), 0);
    }

    void ffmpegDownloadedAndInstalled()
    {
        // A real ffmpeg binary goes into the archive because the installed copy is run with
        // -version later.
        const QByteArray debianFFmpeg = fileBytes("/usr/bin/ffmpeg");
        if (debianFFmpeg.isEmpty())
            QSKIP("Debian's ffmpeg is not installed");
        ToolFixture f;
        // Besides bin/ffmpeg the archive holds a licence, ffprobe and docs under the same top
        // folder; the last check shows only ffmpeg lands in the application folder.
        const QByteArray archive = archiveBytes(f, TestArchive::Format::tarXz,
            { Entry::folder(ffmpegTop), Entry::file(ffmpegTop + "/LICENSE.txt", "GPL", 0644),
                Entry::folder(ffmpegTop + "/bin"), Entry::file(ffmpegTop + "/bin/ffprobe", "probe"),
                Entry::file(ffmpegTop + "/bin/ffmpeg", debianFFmpeg, 0700),
                Entry::file(ffmpegTop + "/doc/ffmpeg.html", "<html/>", 0644) });
        QVERIFY(!archive.isEmpty());
        serveFFmpeg(f, archive);
        // A copy that appears while the archive downloads is replaced.
        const QString destination = f.updater->ffmpegPath();
        // Overrides only the archive route set by serveFFmpeg; the checksum list stays as
        // generated from the same bytes.
        f.server.route(
            ffmpegFolder + "/" + ffmpegArchive, [&](const LoopbackHttpServer::Request &) {
                ToolFixture::writeFile(destination, "stale", 0644);
                LoopbackHttpServer::Response r;
                r.body = archive;
                return r;
            });
        // Recorded so the test can show that installing leaves the process in the same working
        // folder.
        const QString workingFolder = QDir::currentPath();
        const qint64 offset = logSize();

        QCOMPARE(TaskRunner::run(f.updater->ensureFFmpegExists()), destination);
        QCOMPARE(destination, f.appFolder() + "/ffmpeg");
        QCOMPARE(fileBytes(destination), debianFFmpeg);
        // The installed copy is 0755, whatever mode it had in the archive (0700) or the stale copy
        // had (0644).
        QCOMPARE(ToolFixture::mode(destination), 0755);
        QVERIFY(ToolFixture::runTool(destination, "-version").startsWith("ffmpeg version"));
        QCOMPARE(loggedSince(offset),
            QStringList({ "ensureFFmpegExists - Downloading ffmpeg...",
                "ensureFFmpegExists - ffmpeg installed at: " + destination }));
        QCOMPARE(f.leftovers(), QStringList());
        QCOMPARE(QDir::currentPath(), workingFolder);
        // Hidden files are listed too, so no temporary or stale file may remain beside ffmpeg.
        QCOMPARE(
            QDir(f.appFolder()).entryList(QDir::Files | QDir::Hidden), QStringList { "ffmpeg" });
    }

    void denoDownloadedAndInstalled_data()
    {
        // Each layout is filled with the archive's real digest before it is served.
        QTest::addColumn<QByteArray>("digestLayout"); // %1 stands for the digest
        QTest::newRow("sha256sum") << QByteArray("%1  deno-x86_64-unknown-linux-gnu.zip\n");
        // This layout uses %2, which the test fills with the upper-case digest, and puts it
        // between CRLF lines with other fields around it.
        QTest::newRow("PowerShell, capitals") << QByteArray(
            "\r\nAlgorithm : SHA256\r\nHash      : %2\r\nPath      : D:\\a\\deno.zip\r\n");
    }
    void denoDownloadedAndInstalled()
    {
        QFETCH(QByteArray, digestLayout);
        ToolFixture f;
        DenoServe d;
        d.archive = archiveBytes(f, TestArchive::Format::zip,
            { Entry::file("deno", ToolFixture::script("echo deno 2.0.0"), 0644) });
        const QByteArray digest = ToolFixture::sha256(d.archive);
        // %1 takes the lower-case digest and %2 the upper-case one; each layout uses one of them.
        d.digestFile
            = QByteArray(digestLayout).replace("%1", digest).replace("%2", digest.toUpper());
        serveDeno(f, d);
        const qint64 offset = logSize();

        const QString installed = TaskRunner::run(f.updater->ensureDenoExists());
        QCOMPARE(installed, f.appFolder() + "/deno");
        QCOMPARE(ToolFixture::mode(installed), 0755);
        QCOMPARE(ToolFixture::runTool(installed, "--version"), "deno 2.0.0\n");
        QCOMPARE(loggedSince(offset),
            QStringList({ "ensureDenoExists - Downloading Deno for YouTube format support...",
                "ensureDenoExists - Deno installed at: " + installed }));
        // The debug build listed before the right asset is never fetched, and the right archive is
        // fetched exactly once.
        QCOMPARE(f.server.requestCount("/deno/deno-debug-x86_64-unknown-linux-gnu.zip"), 0);
        QCOMPARE(f.server.requestCount("/deno/" + denoAsset), 1);
        // The first request is the release listing, sent with GitHub's JSON media type and a fixed
        // user agent.
        const LoopbackHttpServer::Request release = f.server.requests().first();
        QCOMPARE(release.path, denoRelease);
        QCOMPARE(release.headers.value("accept"), "application/vnd.github+json");
        QCOMPARE(release.headers.value("user-agent"), "Zelp/1.0");
        QCOMPARE(f.leftovers(), QStringList());
    }

    // Each scenario maps to the reason that failureText wraps; unpacking rejects entries that
    // would land outside the unpack folder, and the search for the tool rejects links, hard links,
    // the wrong depth and more than one top folder.
    void ffmpegFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("reason");
        const QString unpack = "Failed to unpack archive";
        const QString notFound = "ffmpeg not found in downloaded archive";
        QTest::newRow("archive 404") << "404"
                                     << "Failed to download ffmpeg";
        QTest::newRow("digest mismatch") << "mismatch"
                                         << "Checksum verification failed";
        QTest::newRow("no line for the archive") << "unlisted"
                                                 << "Checksum verification failed";
        QTest::newRow("dot-dot entry") << "dotdot" << unpack;
        QTest::newRow("absolute path") << "absolute" << unpack;
        QTest::newRow("writing through a link to outside") << "through-link" << unpack;
        QTest::newRow("tool is a link") << "tool-link" << notFound;
        QTest::newRow("bin is a link to outside") << "bin-link" << notFound;
        QTest::newRow("tool is a hard link") << "hardlink" << notFound;
        QTest::newRow("tool only in a deeper folder") << "deeper" << notFound;
        QTest::newRow("tool at the top level") << "top" << notFound;
        QTest::newRow("two top-level folders") << "two-tops" << notFound;
        QTest::newRow("corrupt archive") << "corrupt" << unpack;
        QTest::newRow("truncated archive") << "truncated" << unpack;
    }
    void ffmpegFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, reason);
        ToolFixture f;
        // A folder outside the unpack area holds its own ffmpeg script; scenarios aim links at it,
        // and the final checks confirm it still holds only that file, unchanged, runnable and
        // still 0755.
        const QString outside = f.root.filePath("outside");
        QVERIFY(ToolFixture::writeFile(outside + "/ffmpeg", ToolFixture::script("echo outside")));
        const QByteArray tool = ToolFixture::script("echo ffmpeg version 7");
        const Entry good = Entry::file(ffmpegTop + "/bin/ffmpeg", tool);
        QList<Entry> entries;
        // Scenarios not named here (404, mismatch, unlisted, corrupt, truncated) start from the
        // good entry alone and differ in how it is served or damaged.
        if (scenario == "dotdot")
            entries = { good, Entry::file("../../escaped", "x") };
        else if (scenario == "absolute")
            entries = { good, Entry::file(f.root.filePath("escaped"), "x") };
        else if (scenario == "through-link")
            entries = { Entry::symlink(ffmpegTop, outside),
                Entry::file(ffmpegTop + "/bin/ffmpeg", tool) };
        else if (scenario == "tool-link")
            entries = { Entry::folder(ffmpegTop + "/bin"),
                Entry::symlink(ffmpegTop + "/bin/ffmpeg", outside + "/ffmpeg") };
        else if (scenario == "bin-link")
            entries = { Entry::folder(ffmpegTop), Entry::symlink(ffmpegTop + "/bin", outside) };
        else if (scenario == "hardlink")
            entries = { Entry::folder(ffmpegTop + "/bin"),
                Entry::hardlink(ffmpegTop + "/bin/ffmpeg", outside + "/ffmpeg") };
        else if (scenario == "deeper")
            entries = { Entry::file(ffmpegTop + "/bin/linux64/ffmpeg", tool) };
        else if (scenario == "top")
            entries = { Entry::file("ffmpeg", tool) };
        else if (scenario == "two-tops")
            entries = { good, Entry::file("other/bin/ffmpeg", tool) };
        else
            entries = { good };
        QByteArray archive = archiveBytes(f, TestArchive::Format::tarXz, entries);
        QVERIFY(!archive.isEmpty());
        // Corrupt swaps in 4096 bytes from a fixed seed, filled as 1024 32-bit words, so the bytes
        // are the same each run; truncated keeps the first half, e.g. 1000 bytes become 500.
        if (scenario == "corrupt") {
            archive = QByteArray(4096, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(
                reinterpret_cast<quint32 *>(archive.data()), archive.size() / 4);
        } else if (scenario == "truncated") {
            archive.truncate(archive.size() / 2);
        }
        // Mismatch lists a wrong digest under the right name, and unlisted lists the right digest
        // under another name; both must fail checksum verification.
        if (scenario == "404")
            serveFFmpeg(f, archive, 404);
        else if (scenario == "mismatch")
            serveFFmpeg(f, archive, 200,
                ToolFixture::sha256("other") + "  " + ffmpegArchive.toUtf8() + "\n");
        else if (scenario == "unlisted")
            serveFFmpeg(f, archive, 200,
                ToolFixture::sha256(archive) + "  ffmpeg-n7.0-latest-linux64-gpl.tar.xz\n");
        else
            serveFFmpeg(f, archive);

        QCOMPARE(ToolFixture::failureOf(f.updater->ensureFFmpegExists()), failureText(reason));
        // Every failure leaves no ffmpeg at the destination and nothing escaped into the fixture
        // root.
        QVERIFY(!QFileInfo::exists(f.updater->ffmpegPath()));
        QVERIFY(!QFileInfo::exists(f.root.filePath("escaped")));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList { "ffmpeg" });
        QCOMPARE(ToolFixture::runTool(outside + "/ffmpeg", "-version"), "outside\n");
        QCOMPARE(ToolFixture::mode(outside + "/ffmpeg"), 0755);
        QCOMPARE(f.leftovers(), QStringList());
    }

    // Every listing problem, whether an error status, a body that is not JSON, no matching asset,
    // or a matching asset without an address, surfaces as the same not-found reason naming the
    // triple.
    void denoFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("reason");
        const QString noAsset = "Could not find Deno binary for " + triple;
        QTest::newRow("release 403 with an error body") << "403" << noAsset;
        QTest::newRow("release not JSON") << "not-json" << noAsset;
        QTest::newRow("only debug and other builds") << "debug-only" << noAsset;
        QTest::newRow("matching asset without address") << "no-address" << noAsset;
        QTest::newRow("archive 404") << "404"
                                     << "Failed to download Deno";
        QTest::newRow("no digest published") << "no-digest"
                                             << "Checksum verification failed";
        QTest::newRow("digest mismatch") << "mismatch"
                                         << "Checksum verification failed";
        QTest::newRow("digest file without a digest") << "garbled"
                                                      << "Checksum verification failed";
        QTest::newRow("tool only in a deeper folder") << "deeper"
                                                      << "Deno binary not found in archive";
        QTest::newRow("top-level deno is a folder") << "folder"
                                                    << "Deno binary not found in archive";
        QTest::newRow("dot-dot entry") << "dotdot"
                                       << "Failed to unpack archive";
        QTest::newRow("corrupt archive") << "corrupt"
                                         << "Failed to unpack archive";
    }
    void denoFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, reason);
        ToolFixture f;
        const QByteArray tool = ToolFixture::script("echo deno 2.0.0");
        // The default archive has a single file named deno at the top level; the deeper and folder
        // scenarios move it away from there.
        QList<Entry> entries { Entry::file("deno", tool) };
        if (scenario == "deeper")
            entries = { Entry::file("deno-x86_64-unknown-linux-gnu/deno", tool) };
        else if (scenario == "folder")
            entries = { Entry::file("deno/deno", tool) };
        else if (scenario == "dotdot")
            entries = { Entry::file("deno", tool), Entry::file("../../escaped", "x") };
        DenoServe d;
        d.archive = archiveBytes(f, TestArchive::Format::zip, entries);
        QVERIFY(!d.archive.isEmpty());
        if (scenario == "403") {
            d.releaseStatus = 403;
            // The 403 comes with a JSON error body, which has no assets to choose from.
            d.releaseBody = "{\"message\":\"API rate limit "
                            "exceeded\",\"documentation_url\":\"https://docs\"}";
        } else if (scenario == "not-json") {
            d.releaseBody = "<html>";
        } else if (scenario == "debug-only") {
            d.releaseBody = "{\"assets\":[{\"name\":\"deno-debug-x86_64-unknown-linux-gnu.zip\","
                            "\"browser_download_url\":\"http://x/\"},"
                            "{\"name\":\"deno-aarch64-unknown-linux-gnu.zip\",\"browser_download_"
                            "url\":\"http://x/\"}]}";
        } else if (scenario == "no-address") {
            // The first exactly named asset has no address and a second one does; the choice still
            // fails, because the first match ends the search, as tst_toolsources also checks.
            d.releaseBody = "{\"assets\":[{\"name\":\"deno-x86_64-unknown-linux-gnu.zip\"},"
                            "{\"name\":\"deno-x86_64-unknown-linux-gnu.zip\",\"browser_download_"
                            "url\":\"http://x/\"}]}";
        } else if (scenario == "404") {
            d.archiveStatus = 404;
        } else if (scenario == "no-digest") {
            d.listDigest = false;
        } else if (scenario == "mismatch") {
            // The digest file names the right asset but carries the digest of other bytes.
            d.digestFile = ToolFixture::sha256("other") + "  " + denoAsset.toUtf8();
        } else if (scenario == "garbled") {
            // 63 hex digits, one short of a SHA-256 digest, so no digest can be read from the
            // file.
            d.digestFile = ToolFixture::sha256(d.archive).left(63) + "  " + denoAsset.toUtf8();
        } else if (scenario == "corrupt") {
            // A short body that is not a valid zip, so unpacking fails after the checksum, which
            // serveDeno computes from these same bytes.
            d.archive = "PK\x03\x04 this is not really a zip archive at all";
        }
        serveDeno(f, d);

        QCOMPARE(ToolFixture::failureOf(f.updater->ensureDenoExists()), failureText(reason));
        QVERIFY(!QFileInfo::exists(f.updater->denoPath()));
        QVERIFY(!QFileInfo::exists(f.root.filePath("escaped")));
        QCOMPARE(f.leftovers(), QStringList());
    }

    // Full-disk rows expect the exact disk-space message, not wrapped by failureText; the file
    // size limit row expects the general wrapped unpack failure.
    void fullDiskFailsTheUnpack_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("text");
        const QString diskFull = "Not enough disk space to unpack archive";
        QTest::newRow("ffmpeg, tar.xz, full tmpfs") << "ffmpeg"
                                                    << "tmpfs" << diskFull;
        QTest::newRow("deno, zip, full tmpfs") << "deno"
                                               << "tmpfs" << diskFull;
        QTest::newRow("ffmpeg, file size limit")
            << "ffmpeg"
            << "limit" << failureText("Failed to unpack archive");
    }
    void fullDiskFailsTheUnpack()
    {
        QFETCH(QString, tool);
        QFETCH(QString, fixture);
        QFETCH(QString, text);
        ToolFixture f;
        // Small as an archive, 2 MiB unpacked: more than the 1 MiB the unpacking may write.
        const QByteArray program = ToolFixture::script("echo big") + QByteArray(2 << 20, '\0');
        if (tool == "ffmpeg") {
            const QByteArray archive = archiveBytes(
                f, TestArchive::Format::tarXz, { Entry::file(ffmpegTop + "/bin/ffmpeg", program) });
            // The zeros compress well, so the archive stays under 64 KiB while unpacking to more
            // than 2 MiB.
            QVERIFY(!archive.isEmpty() && archive.size() < 64 * 1024);
            serveFFmpeg(f, archive);
        } else {
            DenoServe d;
            d.archive = archiveBytes(f, TestArchive::Format::zip, { Entry::file("deno", program) });
            QVERIFY(!d.archive.isEmpty() && d.archive.size() < 64 * 1024);
            serveDeno(f, d);
        }

        QString failure;
        QStringList leftovers;
        if (fixture == "tmpfs") {
            // The small file system covers f.tmp only while this block runs; where it cannot be
            // mounted the row is skipped with the reason given.
            const SmallFileSystem disk(f.tmp, "1m");
            if (!disk.mounted())
                QSKIP(qPrintable(disk.failure()));
            failure = ToolFixture::failureOf(
                tool == "ffmpeg" ? f.updater->ensureFFmpegExists() : f.updater->ensureDenoExists());
            // Leftovers are collected inside the block, before the small file system or the limit
            // goes away with it.
            leftovers = f.leftovers();
        } else {
            // Caps written files at 1 << 20 bytes, 1 MiB, while in scope; only ffmpeg is tried
            // under it.
            const FileSizeLimit limit(1 << 20);
            failure = ToolFixture::failureOf(f.updater->ensureFFmpegExists());
            leftovers = f.leftovers();
        }
        QCOMPARE(failure, text);
        QVERIFY(
            !QFileInfo::exists(tool == "ffmpeg" ? f.updater->ffmpegPath() : f.updater->denoPath()));
        QCOMPARE(leftovers, QStringList());
    }

    // Network and folder errors reach the caller as SystemError exceptions with their own
    // descriptions, not as wrapped failure text.
    void systemFailuresArePassedOn()
    {
        ToolFixture f;
        // The Deno release request outlives the (shortened) request time-out.
        f.options.requestTimeout = std::chrono::milliseconds(200);
        f.makeUpdater();
        // hang keeps the server from answering, so the 200 ms time-out set above fires.
        f.server.route(denoRelease, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.hang = true;
            return r;
        });
        try {
            TaskRunner::run(f.updater->ensureDenoExists());
            QFAIL("no error for a release request that timed out");
        } catch (const SystemError &error) {
            QCOMPARE(error.description(), "The request timed out.");
        }

        // The ffmpeg archive's connection breaks.
        f.server.route(ffmpegFolder + "/" + ffmpegArchive, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.dropConnection = true;
            return r;
        });
        try {
            TaskRunner::run(f.updater->ensureFFmpegExists());
            QFAIL("no error for a broken download");
        } catch (const SystemError &error) {
            QCOMPARE(error.description(), "Connection closed");
        }
        // Neither failed attempt leaves files behind.
        QCOMPARE(f.leftovers(), QStringList());

        // No application folder can be made where the data folder is a file.
        QVERIFY(ToolFixture::writeFile(f.root.filePath("file"), "x", 0644));
        // Points the data folder at a plain file, so the updater made next cannot create its
        // application folder beneath it and reports the system error text.
        qputenv("XDG_DATA_HOME", QFile::encodeName(f.root.filePath("file")));
        f.makeUpdater();
        try {
            TaskRunner::run(f.updater->ensureFFmpegExists());
            QFAIL("no error for an impossible folder");
        } catch (const SystemError &error) {
            QCOMPARE(error.description(),
                "Could not create the folder “" + f.root.filePath("file")
                    + "/Zelp”: Not a directory");
        }
    }

    // Rows cover a base that does not parse, plain http to a host that is not loopback, and a file
    // address; each is refused before any request is made.
    void invalidDenoReleaseAddress_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::newRow("does not parse") << QUrl("http://exa mple");
        QTest::newRow("plain http elsewhere") << QUrl("http://api.github.com");
        QTest::newRow("a file") << QUrl("file:///tmp/api");
    }
    void invalidDenoReleaseAddress()
    {
        QFETCH(QUrl, base);
        ToolFixture f;
        f.options.gitHubAPIBase = base;
        f.makeUpdater();
        QCOMPARE(ToolFixture::failureOf(f.updater->ensureDenoExists()),
            failureText("Invalid Deno API URL"));
        QCOMPARE(f.server.requests().size(), 0);
    }

    void insecureToolAddressesAreRefused()
    {
        ToolFixture f;
        // A listing naming a file on this machine installs nothing.
        const QString system = f.root.filePath("system-deno");
        QVERIFY(ToolFixture::writeFile(system, ToolFixture::script("echo system")));
        DenoServe d;
        // The listing's only asset has the right name but a file address, so no asset is chosen
        // and the local file is not copied.
        d.releaseBody = QJsonDocument(
            QJsonObject { { "assets",
                QJsonArray { QJsonObject { { "name", denoAsset },
                    { "browser_download_url", QUrl::fromLocalFile(system).toString() } } } } })
                            .toJson();
        serveDeno(f, d);
        QCOMPARE(ToolFixture::failureOf(f.updater->ensureDenoExists()),
            failureText("Could not find Deno binary for " + triple));
        QVERIFY(!QFileInfo::exists(f.updater->denoPath()));

        // The ffmpeg release folder is fetched from only over https.
        f.options.ffmpegSource = QUrl("http://example.com/ffmpeg-builds/latest/");
        f.makeUpdater();
        try {
            TaskRunner::run(f.updater->ensureFFmpegExists());
            QFAIL("an insecure ffmpeg address was used");
        } catch (const SystemError &error) {
            // The refused address is the source folder with the archive name appended.
            QCOMPARE(error.description(),
                "Refused to download from an address that is not https: "
                "http://example.com/ffmpeg-builds/latest/"
                    + ffmpegArchive);
        }
        // The refusal installs nothing and leaves nothing behind.
        QVERIFY(!QFileInfo::exists(f.updater->ffmpegPath()));
        QCOMPARE(f.leftovers(), QStringList());
    }
};

QTEST_GUILESS_MAIN(ToolProvisioningTest)
#include "tst_toolprovisioning.moc"
