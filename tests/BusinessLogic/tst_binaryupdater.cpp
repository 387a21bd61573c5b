#include "BusinessLogic/BinaryUpdater.h"
#include "Utilities/BinaryError.h"

#include "ProcessTable.h"
#include "ToolFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

namespace {
const QString releasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
const QString binaryRoute = "/download/v/yt-dlp_linux";
const QString sumsRoute = "/download/v/SHA2-256SUMS";

struct Release
{
    QString tag = "v2024.08.06";
    QByteArray binary;
    int releaseStatus = 200;
    QByteArray releaseBody; // replaces the generated JSON when set
    bool hangRelease = false;
    int binaryStatus = 200;
    bool dropBinary = false;
    bool listChecksums = true;
    int sumsStatus = 200;
    QByteArray sums; // replaces the generated list when set
};

void serve(ToolFixture &f, const Release &release)
{
    QJsonArray assets;
    auto asset = [&](const QString &name, const QString &path) {
        assets.append(QJsonObject {
            { "name", name }, { "browser_download_url", f.server.url(path).toString() } });
    };
    asset("yt-dlp_macos", "/download/v/yt-dlp_macos");
    asset("yt-dlp_linux", binaryRoute);
    if (release.listChecksums)
        asset("SHA2-256SUMS", sumsRoute);
    const QByteArray json = release.releaseBody.isNull() ? QJsonDocument(
                                QJsonObject { { "tag_name", release.tag }, { "body", "Notes" },
                                    { "assets", assets } }).toJson()
                                                         : release.releaseBody;
    f.server.route(releasePath, [=](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response r;
        r.status = release.releaseStatus;
        r.body = json;
        r.hang = release.hangRelease;
        return r;
    });
    f.server.route(binaryRoute, [=](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response r;
        r.status = release.binaryStatus;
        r.body = release.binary;
        r.dropConnection = release.dropBinary;
        return r;
    });
    const QByteArray sums = release.sums.isNull() ? ToolFixture::sha256("mac build")
            + "  yt-dlp_macos\n" + ToolFixture::sha256(release.binary) + "  yt-dlp_linux\n"
                                                  : release.sums;
    f.server.routeBody(sumsRoute, sums, release.sumsStatus, "text/plain");
}

QList<QByteArray> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QByteArray debianYtDlp()
{
    QFile file("/usr/bin/yt-dlp");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class BinaryUpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void firstInstallationInstallsTheReleaseFile()
    {
        const QByteArray debian = debianYtDlp();
        if (debian.isEmpty())
            QSKIP("Debian's yt-dlp is not installed");
        ToolFixture f;
        Release release;
        release.binary = debian;
        serve(f, release);

        const QString path = TaskRunner::run(f.updater->ensureBinaryExists());
        QCOMPARE(path, f.appFolder() + "/yt-dlp");
        QCOMPARE(path, f.updater->binaryPath());
        QFile installed(path);
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), debian);
        QCOMPARE(ToolFixture::mode(path), 0755);
        QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), "2023.03.04");
        QCOMPARE(ToolFixture::runTool(path, "--version").trimmed(), "2023.03.04");
        QVERIFY2(!f.settings->contains("com.zelp.ytdlpVersion"), "only updates record the version");
        QCOMPARE(f.leftovers(), QStringList());
        QCOMPARE(f.server.requestCount(sumsRoute), 1);
    }

    void installsAcrossFileSystems()
    {
        // The download lands in the temporary folder; when that is another file system the
        // file is copied beside the destination before the rename.
        QTemporaryDir shm("/dev/shm/zelp-test-XXXXXX");
        struct stat a
        {
        }, b {};
        ToolFixture f;
        if (!shm.isValid() || ::stat("/dev/shm", &a) != 0
            || ::stat(QFile::encodeName(f.dataHome), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("no second file system for the temporary folder");
        qputenv("TMPDIR", QFile::encodeName(shm.path()));
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06");
        serve(f, release);

        QCOMPARE(TaskRunner::run(f.updater->ensureBinaryExists()), f.updater->binaryPath());
        QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), "2024.08.06");
        QCOMPARE(ToolFixture::mode(f.updater->binaryPath()), 0755);
        QCOMPARE(QDir(shm.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QCOMPARE(f.leftovers(), QStringList());
    }

    void anyExistingItemSatisfiesEnsure()
    {
        ToolFixture f;
        QVERIFY(ToolFixture::writeFile(f.updater->binaryPath(), QByteArray(), 0644));
        QCOMPARE(TaskRunner::run(f.updater->ensureBinaryExists()), f.updater->binaryPath());
        QCOMPARE(f.server.requests().size(), 0);
    }

    void firstInstallationFailures_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("text");
        const QString tail = ". Please check your internet connection.";
        QTest::newRow("release 404")
            << 0
            << "Failed to download yt-dlp: Failed to fetch release info: HTTP error 404: Not Found"
                + tail;
        QTest::newRow("release timed out")
            << 1
            << "Failed to download yt-dlp: Failed to fetch release info: Request timed out" + tail;
        QTest::newRow("release not JSON")
            << 2
            << "Failed to download yt-dlp: Failed to fetch release info: Failed to parse JSON "
               "response: The data is not valid JSON (illegal value at offset 1)."
                + tail;
        QTest::newRow("no asset") << 3
                                  << "Failed to download yt-dlp: Failed to fetch release info: No "
                                     "Linux binary found in latest release"
                + tail;
        QTest::newRow("release file 404")
            << 4
            << "Failed to download yt-dlp: Failed to download binary: Failed to download yt-dlp: "
               "HTTP error 404. Please check your internet connection."
                + tail;
        QTest::newRow("digest mismatch")
            << 5 << "Failed to download yt-dlp: Checksum verification failed" + tail;
        QTest::newRow("no digest list")
            << 6 << "Failed to download yt-dlp: Checksum verification failed" + tail;
        QTest::newRow("no line for the asset")
            << 7 << "Failed to download yt-dlp: Checksum verification failed" + tail;
        QTest::newRow("digest list 404")
            << 8 << "Failed to download yt-dlp: Checksum verification failed" + tail;
        QTest::newRow("asset at a file address")
            << 9
            << "Failed to download yt-dlp: Failed to fetch release info: Invalid GitHub API URL"
                + tail;
        QTest::newRow("digest list at a plain http address")
            << 10 << "Failed to download yt-dlp: Checksum verification failed" + tail;
    }
    void firstInstallationFailures()
    {
        QFETCH(int, scenario);
        QFETCH(QString, text);
        ToolFixture f;
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06");
        switch (scenario) {
        case 0:
            release.releaseStatus = 404;
            break;
        case 1:
            release.hangRelease = true;
            f.client->setTimeout(std::chrono::milliseconds(200));
            break;
        case 2:
            release.releaseBody = "Rate limited";
            break;
        case 3:
            release.releaseBody = "{\"tag_name\":\"v1\",\"body\":\"\",\"assets\":[]}";
            break;
        case 4:
            release.binaryStatus = 404;
            break;
        case 5:
            release.sums = ToolFixture::sha256("something else") + "  yt-dlp_linux\n";
            break;
        case 6:
            release.listChecksums = false;
            break;
        case 7:
            release.sums = ToolFixture::sha256(release.binary) + "  yt-dlp_linux_aarch64\n";
            break;
        case 8:
            release.sumsStatus = 404;
            break;
        case 9:
        case 10:
            release.releaseBody = QJsonDocument(
                QJsonObject { { "tag_name", "v1" }, { "body", "" },
                    { "assets",
                        QJsonArray {
                            QJsonObject { { "name", "yt-dlp_linux" },
                                { "browser_download_url",
                                    scenario == 9 ? "file:///usr/bin/yt-dlp"
                                                  : f.server.url(binaryRoute).toString() } },
                            QJsonObject { { "name", "SHA2-256SUMS" },
                                { "browser_download_url",
                                    "http://example.com" + sumsRoute } } } } })
                                      .toJson();
            break;
        }
        serve(f, release);

        QCOMPARE(ToolFixture::failureOf(f.updater->ensureBinaryExists()), text);
        QVERIFY(!QFileInfo::exists(f.updater->binaryPath()));
        QCOMPARE(f.leftovers(), QStringList());
    }

    void downloadThatDoesNotFitOnTheDisk()
    {
        ToolFixture f;
        const QString earlier = f.updater->binaryPath();
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06") + QByteArray(1 << 20, '#');
        serve(f, release);
        const UpdateInfo info = TaskRunner::run(f.client->fetchLatestRelease());

        QString firstInstallation;
        QString update;
        QStringList leftovers;
        {
            const SmallFileSystem disk(f.tmp, "256k");
            if (!disk.mounted())
                QSKIP(qPrintable(disk.failure()));
            firstInstallation = ToolFixture::failureOf(f.updater->ensureBinaryExists());
            QVERIFY(!QFileInfo::exists(earlier));
            QVERIFY(ToolFixture::writeFile(earlier, ToolFixture::script("echo 2024.01.01")));
            update = ToolFixture::failureOf(f.updater->updateBinary(info));
            leftovers = f.leftovers();
        }
        // Said once, and without sending the user to the network.
        QCOMPARE(firstInstallation, "Not enough disk space to save the download");
        QCOMPARE(update, "Not enough disk space to save the download");
        QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), "2024.01.01");
        QCOMPARE(leftovers, QStringList());
    }

    void firstInstallationMoveFailure()
    {
        ToolFixture f;
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06");
        serve(f, release);
        QDir().mkpath(f.appFolder());
        ::chmod(QFile::encodeName(f.appFolder()).constData(), 0555);

        QString text;
        {
            RunUnprivileged unprivileged;
            if (!unprivileged.permissionsApply())
                QSKIP("cannot drop root's rights here");
            text = ToolFixture::failureOf(f.updater->ensureBinaryExists());
        }
        ::chmod(QFile::encodeName(f.appFolder()).constData(), 0755);
        QCOMPARE(text,
            "Failed to download yt-dlp: Failed to move binary to destination: Could not move the "
            "file into “"
                + f.appFolder() + "”: Permission denied. Please check your internet connection.");
        QVERIFY(!QFileInfo::exists(f.updater->binaryPath()));
        QCOMPARE(f.leftovers(), QStringList());
    }

    void versionQuery_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("line break trimmed")
            << ToolFixture::script("echo 2024.08.06") << "2024.08.06" << 0 << "";
        QTest::newRow("blanks trimmed")
            << ToolFixture::script("printf '  \\t2024.08.06 \\n\\n'") << "2024.08.06" << 0 << "";
        QTest::newRow("only --version is passed")
            << ToolFixture::script("echo \"$#:$1\"") << "1:--version" << 0 << "";
        QTest::newRow("status 2, silent") << ToolFixture::script("exit 2") << "" << 2 << "";
        QTest::newRow("status 1 with error output")
            << ToolFixture::script("echo 'python3: Permission denied' >&2; exit 1") << "" << 1
            << "python3: Permission denied\n";
        QTest::newRow("error output not UTF-8")
            << ToolFixture::script("printf '\\377\\376' >&2; exit 3") << "" << 3 << "Unknown error";
        QTest::newRow("output not UTF-8") << ToolFixture::script("printf '\\377\\376'") << "" << 0
                                          << "Failed to decode version output";
        QTest::newRow("blank output") << ToolFixture::script("printf ' \\n\\n'") << "" << 0
                                      << "Empty version string returned";
        QTest::newRow("ended by a signal")
            << ToolFixture::script("kill -TERM $$") << "" << 15 << "";
    }
    void versionQuery()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, version);
        QFETCH(int, exitCode);
        QFETCH(QString, errorText);
        ToolFixture f;
        QVERIFY(ToolFixture::writeFile(f.updater->binaryPath(), program));
        try {
            QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), version);
            QVERIFY(version.size() > 0);
        } catch (const BinaryError &error) {
            QVERIFY2(version.isEmpty(), qPrintable(error.description()));
            QCOMPARE(error.kind(), BinaryError::Kind::executionFailed);
            QCOMPARE(error.exitCode(), exitCode);
            QCOMPARE(error.payload(), errorText);
        }
    }

    void versionQueryFailuresBeforeRunning()
    {
        ToolFixture f;
        try {
            TaskRunner::run(f.updater->getCurrentVersion());
            QFAIL("no error for a missing file");
        } catch (const BinaryError &error) {
            QCOMPARE(error.kind(), BinaryError::Kind::binaryNotFound);
        }

        // Without any execute bit even root cannot run it.
        QVERIFY(
            ToolFixture::writeFile(f.updater->binaryPath(), ToolFixture::script("echo 1"), 0644));
        try {
            TaskRunner::run(f.updater->getCurrentVersion());
            QFAIL("no error for a file that cannot run");
        } catch (const BinaryError &error) {
            QCOMPARE(error.kind(), BinaryError::Kind::executionFailed);
            QCOMPARE(error.exitCode(), -1);
            QVERIFY2(error.payload().startsWith("Failed to launch yt-dlp process: "),
                qPrintable(error.payload()));
            QCOMPARE(error.description(), "Permission denied when executing yt-dlp.");
        }
    }

    void versionQueryKeepsTheEventLoopRunning()
    {
        ToolFixture f;
        QVERIFY(ToolFixture::writeFile(
            f.updater->binaryPath(), ToolFixture::script("sleep 0.5; echo 1.0")));
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), "1.0");
        QVERIFY2(
            ticks >= 10, qPrintable(QString("only %1 timer turns while the child ran").arg(ticks)));
    }

    // A yt-dlp that never answers: the query fails once its time is up, and its child goes with
    // everything it started, SIGTERM ignored or not.
    void versionQueryTimeLimit()
    {
        ToolFixture f;
        f.options.versionQueryTimeout = std::chrono::milliseconds(300);
        f.makeUpdater();
        const QString pids = f.root.filePath("pids");
        QVERIFY(ToolFixture::writeFile(f.updater->binaryPath(),
            ToolFixture::script("trap '' TERM; sleep 600 & echo $! >> " + pids + "; echo $$ >> "
                + pids + "; echo 'still looking' >&2; sleep 600")));
        QElapsedTimer clock;
        clock.start();
        try {
            TaskRunner::run(f.updater->getCurrentVersion());
            QFAIL("no error from a query that never ends");
        } catch (const BinaryError &error) {
            QCOMPARE(error.kind(), BinaryError::Kind::executionFailed);
            QCOMPARE(error.exitCode(), -1);
            QCOMPARE(error.payload(), "yt-dlp --version did not finish within 0.3 seconds");
            QCOMPARE(
                error.description(), "Failed to execute yt-dlp. Please check the installation.");
        }
        QVERIFY2(clock.elapsed() < 10000, "the query outlived its limit by far");
        const QList<QByteArray> started = readLines(pids);
        QCOMPARE(started.size(), 2);
        for (const QByteArray &pid : started)
            QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(pid.toLongLong()), 3000);
    }

    // Quitting ends a query still waiting for its child (and the child), whether it is asked
    // to or the updater is destroyed: no frame is left suspended, nothing left allocated.
    void versionQueryEndsAtQuit_data()
    {
        QTest::addColumn<bool>("destroyUpdater");
        QTest::newRow("stopVersionQueries") << false;
        QTest::newRow("updater destroyed") << true;
    }

    void versionQueryEndsAtQuit()
    {
        QFETCH(bool, destroyUpdater);
        ToolFixture f;
        const QString pidFile = f.root.filePath("pid");
        QVERIFY(ToolFixture::writeFile(f.updater->binaryPath(),
            ToolFixture::script("echo $$ > " + pidFile + "; exec sleep 600")));
        auto outcome = std::make_shared<std::optional<QString>>();
        [](BinaryUpdater *updater,
            std::shared_ptr<std::optional<QString>> outcome) -> QCoro::Task<void> {
            try {
                *outcome = co_await updater->getCurrentVersion();
            } catch (const BinaryError &error) {
                *outcome = "error: " + error.payload();
            }
        }(f.updater.get(), outcome);
        QTRY_VERIFY(ProcessTable::readPid(pidFile) > 0);
        const qint64 child = ProcessTable::readPid(pidFile);
        QVERIFY(!outcome->has_value());

        if (destroyUpdater)
            f.updater.reset();
        else
            f.updater->stopVersionQueries();
        // Ended before the call returned, not on some later turn of the loop.
        QCOMPARE(*outcome, std::optional<QString>("error: yt-dlp version query stopped"));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(child), 3000);
        if (!destroyUpdater)
            f.updater->stopVersionQueries(); // nothing left to stop
    }

    void checkForUpdates_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("update");
        QTest::newRow("equal") << "2024.08.06"
                               << "v2024.08.06" << false;
        QTest::newRow("installed build newer") << "2024.08.06.232850"
                                               << "2024.08.06" << true;
        QTest::newRow("older") << "2023.03.04"
                               << "v2024.08.06" << true;
    }
    void checkForUpdates()
    {
        QFETCH(QString, installed);
        QFETCH(QString, tag);
        QFETCH(bool, update);
        ToolFixture f;
        QVERIFY(ToolFixture::writeFile(
            f.updater->binaryPath(), ToolFixture::script("echo " + installed)));
        Release release;
        release.tag = tag;
        serve(f, release);
        QCOMPARE(f.updater->lastUpdateCheck(), std::nullopt);

        const QDateTime before = QDateTime::currentDateTime();
        const std::optional<UpdateInfo> info = TaskRunner::run(f.updater->checkForUpdates());
        QVERIFY(f.updater->lastUpdateCheck().has_value());
        QVERIFY(*f.updater->lastUpdateCheck() >= before.addMSecs(-1));
        QCOMPARE(info.has_value(), update);
        if (info) {
            QCOMPARE(info->currentVersion, installed);
            QCOMPARE(info->latestVersion, tag.startsWith('v') ? tag.mid(1) : tag);
            QCOMPARE(info->downloadURL, f.server.url(binaryRoute));
            QCOMPARE(info->releaseNotes, "Notes");
        }
    }

    void checkForUpdatesPassesErrorsOn()
    {
        ToolFixture f;
        Release release;
        release.releaseStatus = 403;
        serve(f, release);
        try {
            TaskRunner::run(f.updater->checkForUpdates());
            QFAIL("no error without a binary");
        } catch (const BinaryError &error) {
            QCOMPARE(error.kind(), BinaryError::Kind::binaryNotFound);
        }
        QCOMPARE(f.server.requests().size(), 0);

        QVERIFY(ToolFixture::writeFile(f.updater->binaryPath(), ToolFixture::script("echo 1.0")));
        try {
            TaskRunner::run(f.updater->checkForUpdates());
            QFAIL("no error for a refused release request");
        } catch (const APIError &error) {
            QCOMPARE(error.description(), "HTTP error 403: Forbidden");
        }
        QCOMPARE(f.updater->lastUpdateCheck(), std::nullopt);
    }

    void updateFoundAndInstalled()
    {
        ToolFixture f;
        QVERIFY(ToolFixture::writeFile(
            f.updater->binaryPath(), ToolFixture::script("echo 2024.01.01")));
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06");
        serve(f, release);

        const std::optional<UpdateInfo> info = TaskRunner::run(f.updater->checkForUpdates());
        QVERIFY(info);
        QCOMPARE(info->currentVersion, "2024.01.01");
        TaskRunner::run(f.updater->updateBinary(*info));

        QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), "2024.08.06");
        QCOMPARE(ToolFixture::mode(f.updater->binaryPath()), 0755);
        QCOMPARE(f.settings->value("com.zelp.ytdlpVersion").toString(), "2024.08.06");
        QCOMPARE(f.leftovers(), QStringList());
        QCOMPARE(TaskRunner::run(f.updater->checkForUpdates()), std::nullopt);
    }

    void updateFailures_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("text");
        const QString tail = ". Please check your internet connection.";
        QTest::newRow("release file 404")
            << 0
            << "Failed to download yt-dlp: Failed to download yt-dlp: HTTP error 404" + tail + tail;
        QTest::newRow("empty download")
            << 1
            << "Failed to download yt-dlp: Failed to verify downloaded file: Failed to download "
               "yt-dlp: Downloaded file is empty"
                + tail + tail;
        QTest::newRow("digest mismatch")
            << 2 << "Failed to download yt-dlp: Checksum verification failed" + tail;
        QTest::newRow("no digest list")
            << 3 << "Failed to download yt-dlp: Checksum verification failed" + tail;
        QTest::newRow("connection dropped")
            << 4
            << "Failed to download yt-dlp: Failed to download yt-dlp: Connection closed" + tail
                + tail;
        QTest::newRow("move fails")
            << 5
            << "Failed to update yt-dlp: Failed to install binary: Could not move the file into "
               "“%1”: Permission denied. Continuing with current version.";
        QTest::newRow("folder at the binary's place cannot go")
            << 6
            << "Failed to update yt-dlp: Failed to remove existing binary: Could not remove the "
               "folder “%1/yt-dlp”. Continuing with current version.";
    }
    void updateFailures()
    {
        QFETCH(int, scenario);
        QFETCH(QString, text);
        ToolFixture f;
        const QString earlier = f.updater->binaryPath();
        if (scenario == 6) {
            // Only a folder that cannot be emptied stands where the binary belongs.
            QVERIFY(ToolFixture::writeFile(earlier + "/locked/file", "x"));
            ::chmod(QFile::encodeName(earlier + "/locked").constData(), 0555);
            ::chmod(QFile::encodeName(f.appFolder()).constData(), 0777);
        } else {
            QVERIFY(ToolFixture::writeFile(earlier, ToolFixture::script("echo 2024.01.01")));
        }
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06");
        switch (scenario) {
        case 0:
            release.binaryStatus = 404;
            break;
        case 1:
            release.binary.clear();
            break;
        case 2:
            release.sums = ToolFixture::sha256("other") + "  yt-dlp_linux\n";
            break;
        case 3:
            release.listChecksums = false;
            break;
        case 4:
            release.dropBinary = true;
            break;
        case 5:
            ::chmod(QFile::encodeName(f.appFolder()).constData(), 0555);
            break;
        }
        serve(f, release);
        UpdateInfo info = TaskRunner::run(f.client->fetchLatestRelease());
        info.currentVersion = "2024.01.01";

        QString failure;
        {
            RunUnprivileged unprivileged;
            if (scenario >= 5 && !unprivileged.permissionsApply())
                QSKIP("cannot drop root's rights here");
            failure = ToolFixture::failureOf(f.updater->updateBinary(info));
        }
        ::chmod(QFile::encodeName(f.appFolder()).constData(), 0755);
        ::chmod(QFile::encodeName(earlier + "/locked").constData(), 0755);

        QCOMPARE(failure, text.contains("%1") ? text.arg(f.appFolder()) : text);
        QVERIFY(!f.settings->contains("com.zelp.ytdlpVersion"));
        QCOMPARE(f.leftovers(), QStringList());
        if (scenario != 6) {
            QCOMPARE(TaskRunner::run(f.updater->getCurrentVersion()), "2024.01.01");
            QCOMPARE(ToolFixture::mode(earlier), 0755);
        }
    }

    void updateCannotMakeTheFolder()
    {
        ToolFixture f;
        // The data folder is a file, so no folder can be made inside it.
        QVERIFY(ToolFixture::writeFile(f.root.filePath("file"), "x", 0644));
        qputenv("XDG_DATA_HOME", QFile::encodeName(f.root.filePath("file")));
        f.makeUpdater();
        Release release;
        release.binary = ToolFixture::script("echo 2024.08.06");
        serve(f, release);
        const UpdateInfo info = TaskRunner::run(f.client->fetchLatestRelease());
        QCOMPARE(ToolFixture::failureOf(f.updater->updateBinary(info)),
            "Failed to update yt-dlp: Failed to create binary directory: Could not create the "
            "folder “"
                + f.root.filePath("file")
                + "/Zelp”: Not a directory. Continuing with current version.");
        QCOMPARE(f.leftovers(), QStringList());
        QCOMPARE(ToolFixture::failureOf(f.updater->ensureBinaryExists()).left(55),
            "Failed to download yt-dlp: Failed to create directory: ");
    }
};

QTEST_GUILESS_MAIN(BinaryUpdaterTest)
#include "tst_binaryupdater.moc"
