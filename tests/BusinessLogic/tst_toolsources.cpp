/*
 * Checks the pure helpers the updater builds on: mapping a platform and machine name to Deno's
 * target triple, choosing ffmpeg's archive and checksum addresses, picking the Deno asset and its
 * digest file from a release listing, and reading SHA-256 digests from checksum text. Each test is
 * data-driven, with row names stating the edge case they pin down.
 */
#include "BusinessLogic/Checksums.h"
#include "BusinessLogic/ToolSources.h"

#include <QtTest>

class ToolSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    // On both platforms arm64, aarch64 and armv8l map to aarch64; any other name, including
    // upper-case ARM64, falls back to x86_64.
    void denoTargetTriple_data()
    {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("triple");
        QTest::newRow("macOS arm64") << Platform::macOS << "arm64"
                                     << "aarch64-apple-darwin";
        QTest::newRow("macOS aarch64") << Platform::macOS << "aarch64"
                                       << "aarch64-apple-darwin";
        QTest::newRow("macOS x86_64") << Platform::macOS << "x86_64"
                                      << "x86_64-apple-darwin";
        QTest::newRow("Linux x86_64") << Platform::Linux << "x86_64"
                                      << "x86_64-unknown-linux-gnu";
        QTest::newRow("Linux aarch64") << Platform::Linux << "aarch64"
                                       << "aarch64-unknown-linux-gnu";
        QTest::newRow("Linux armv8l") << Platform::Linux << "armv8l"
                                      << "aarch64-unknown-linux-gnu";
        QTest::newRow("case-sensitive") << Platform::Linux << "ARM64"
                                        << "x86_64-unknown-linux-gnu";
    }
    void denoTargetTriple()
    {
        QFETCH(Platform, platform);
        QFETCH(QString, machine);
        QFETCH(QString, triple);
        QCOMPARE(ToolSources::denoTargetTriple(platform, machine), triple);
    }

    // Linux picks the linux64 or linuxarm64 build from one folder with a checksums.sha256 list and
    // a nested layout; macOS gets a single address under the base, with no checksum list and the
    // tool at the archive's top level.
    void ffmpegSource_data()
    {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QUrl>("archive");
        QTest::addColumn<QUrl>("checksums");
        QTest::addColumn<bool>("topLevel");
        const QString folder = "https://github.com/yt-dlp/FFmpeg-Builds/releases/download/latest/";
        QTest::newRow("Linux x86_64") << Platform::Linux << "x86_64"
                                      << QUrl(folder + "ffmpeg-master-latest-linux64-gpl.tar.xz")
                                      << QUrl(folder + "checksums.sha256") << false;
        QTest::newRow("Linux aarch64")
            << Platform::Linux << "aarch64"
            << QUrl(folder + "ffmpeg-master-latest-linuxarm64-gpl.tar.xz")
            << QUrl(folder + "checksums.sha256") << false;
        QTest::newRow("macOS") << Platform::macOS << "arm64"
                               << QUrl("https://static.example/ffmpeg/getrelease/ffmpeg/zip")
                               << QUrl() << true;
    }
    void ffmpegSource()
    {
        QFETCH(Platform, platform);
        QFETCH(QString, machine);
        QFETCH(QUrl, archive);
        QFETCH(QUrl, checksums);
        QFETCH(bool, topLevel);
        // The expected addresses are built from this base, so the result must extend whatever base
        // it is given.
        const QUrl base(platform == Platform::macOS
                ? "https://static.example/"
                : "https://github.com/yt-dlp/FFmpeg-Builds/releases/download/latest/");
        const ToolSources::FFmpegSource source = ToolSources::ffmpegSource(platform, machine, base);
        QCOMPARE(source.archiveURL, archive);
        QCOMPARE(source.checksumsURL, checksums);
        QCOMPARE(source.layout == ToolSources::ArchiveLayout::topLevel, topLevel);
        // archiveName is the file name of the archive address, e.g.
        // ffmpeg-master-latest-linux64-gpl.tar.xz, and zip for the macOS row.
        QCOMPARE(source.archiveName, archive.fileName());
    }

    void denoAssetChoice_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("checksum");
        const QByteArray t = "x86_64-unknown-linux-gnu";
        // The exact name deno-<triple>.zip wins over a debug build, and its digest is the asset
        // named with .sha256sum appended.
        QTest::newRow("debug build skipped")
            << QByteArray("{\"assets\":[{\"name\":\"deno-debug-" + t
                   + ".zip\",\"browser_download_url\":\"https://d/1\"},"
                     "{\"name\":\"deno-"
                   + t
                   + ".zip\",\"browser_download_url\":\"https://d/2\"},"
                     "{\"name\":\"deno-"
                   + t + ".zip.sha256sum\",\"browser_download_url\":\"https://d/3\"}]}")
            << "https://d/2"
            << "https://d/3";
        // Only a .zip for the triple counts; with no digest asset listed the checksum address is
        // empty.
        QTest::newRow("not a zip skipped, no digest listed")
            << QByteArray("{\"assets\":[{\"name\":\"deno-" + t
                   + ".tar.gz\",\"browser_download_url\":\"https://d/1\"},"
                     "{\"name\":\"deno-"
                   + t + ".zip\",\"browser_download_url\":\"https://d/2\"}]}")
            << "https://d/2"
            << "";
        // A name that is not a string is read as empty and so never matches.
        QTest::newRow("name not a string counts as empty")
            << QByteArray("{\"assets\":[{\"name\":5,\"browser_download_url\":\"https://d/1\"},"
                          "{\"name\":\"deno-"
                   + t + ".zip\",\"browser_download_url\":\"https://d/2\"}]}")
            << "https://d/2"
            << "";
        // The first matching asset whose address is not a string ends the search, so a later
        // denort build is not taken.
        QTest::newRow("first match without address ends the walk")
            << QByteArray("{\"assets\":[{\"name\":\"deno-" + t
                   + ".zip\",\"browser_download_url\":7},"
                     "{\"name\":\"denort-"
                   + t + ".zip\",\"browser_download_url\":\"https://d/2\"}]}")
            << ""
            << "";
        // An exact deno name is preferred even when a denort build and its digest come first; the
        // digest follows the chosen asset.
        QTest::newRow("the runtime-only build listed first")
            << QByteArray("{\"assets\":[{\"name\":\"denort-" + t
                   + ".zip\",\"browser_download_url\":\"https://d/1\"},"
                     "{\"name\":\"denort-"
                   + t
                   + ".zip.sha256sum\",\"browser_download_url\":\"https://d/2\"},"
                     "{\"name\":\"deno-"
                   + t
                   + ".zip\",\"browser_download_url\":\"https://d/3\"},"
                     "{\"name\":\"deno-"
                   + t + ".zip.sha256sum\",\"browser_download_url\":\"https://d/4\"}]}")
            << "https://d/3"
            << "https://d/4";
        // With no exact name, a differently named zip for the triple is taken, here denort.
        QTest::newRow("only a differently named build: the general rule")
            << QByteArray("{\"assets\":[{\"name\":\"denort-" + t
                   + ".zip\",\"browser_download_url\":\"https://d/1\"}]}")
            << "https://d/1"
            << "";
        // An exact name with a file address ends the choice, even though a usable denort build was
        // listed before it.
        QTest::newRow("exact name without a usable address ends the choice")
            << QByteArray("{\"assets\":[{\"name\":\"denort-" + t
                   + ".zip\",\"browser_download_url\":\"https://d/1\"},"
                     "{\"name\":\"deno-"
                   + t + ".zip\",\"browser_download_url\":\"file:///usr/bin/deno\"}]}")
            << ""
            << "";
        // Plain http is refused for a host that is not loopback, even a well-known one.
        QTest::newRow("plain http elsewhere refused") << QByteArray("{\"assets\":[{\"name\":\"deno-"
            + t + ".zip\",\"browser_download_url\":\"http://github.com/d\"}]}")
                                                      << ""
                                                      << "";
        // Loopback http is accepted for the archive, but a digest at a file address is dropped,
        // leaving the checksum address empty.
        QTest::newRow("loopback http allowed, digest at a file address ignored")
            << QByteArray("{\"assets\":[{\"name\":\"deno-" + t
                   + ".zip\",\"browser_download_url\":\"http://127.0.0.1:8080/d\"},"
                     "{\"name\":\"deno-"
                   + t + ".zip.sha256sum\",\"browser_download_url\":\"file:///tmp/sum\"}]}")
            << "http://127.0.0.1:8080/d"
            << "";
        // The triple must match in case, so X86_64 never matches.
        QTest::newRow("triple is case-sensitive") << QByteArray(
            "{\"assets\":[{\"name\":\"deno-X86_64-unknown-linux-gnu.zip\",\"browser_"
            "download_url\":\"https://d/1\"}]}") << ""
                                                  << "";
        // Assets that are not an array, a body that is not JSON, and a top-level array all give no
        // asset.
        QTest::newRow("assets not an array") << QByteArray("{\"assets\":{}}") << ""
                                             << "";
        QTest::newRow("not JSON") << QByteArray("<html>") << ""
                                  << "";
        QTest::newRow("an array") << QByteArray("[]") << ""
                                  << "";
    }
    void denoAssetChoice()
    {
        QFETCH(QByteArray, release);
        QFETCH(QString, chosen);
        QFETCH(QString, checksum);
        // An empty optional is compared as empty strings for both addresses.
        const auto asset = ToolSources::findDenoAsset(release, "x86_64-unknown-linux-gnu");
        QCOMPARE(asset ? asset->downloadURL.toString() : QString(), chosen);
        QCOMPARE(asset ? asset->checksumURL.toString() : QString(), checksum);
    }

    // A line matches only when its name, after two spaces or a space and *, equals the whole file
    // name; CRLF and upper-case digests are accepted and the digest comes back lower-case.
    void digestForFile_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("digest");
        const QByteArray a(64, 'a'), b(64, 'b');
        QTest::newRow("two spaces") << QByteArray(a + "  other\n" + b + "  yt-dlp_linux\n") << b;
        QTest::newRow("binary marker, CRLF, capitals")
            << QByteArray(a + " *other\r\n" + b.toUpper() + " *yt-dlp_linux\r\n") << b;
        QTest::newRow("longer name is another file")
            << QByteArray(a + "  yt-dlp_linux.zip\n") << QByteArray();
        QTest::newRow("name must match whole")
            << QByteArray(a + "  yt-dlp_linux_aarch64\n") << QByteArray();
        // 63 digits are not a digest, so that line gives nothing even though the name matches.
        QTest::newRow("short digest")
            << QByteArray(a.left(63) + "  yt-dlp_linux\n") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void digestForFile()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, digest);
        QCOMPARE(Checksums::digestForFile(list, "yt-dlp_linux").value_or(QByteArray()), digest);
    }

    // The first run of exactly 64 hex digits anywhere in the text is taken, as lower case; a
    // longer or shorter run does not count, while non-hex characters next to it do not stop it.
    void firstDigest_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("digest");
        const QByteArray a(64, 'a'), c(64, 'c');
        QTest::newRow("sha256sum") << QByteArray(a + "  deno.zip\n") << a;
        QTest::newRow("PowerShell")
            << QByteArray("Algorithm : SHA256\r\nHash : " + a.toUpper() + "\r\n") << a;
        QTest::newRow("first of two") << QByteArray(c + "\n" + a) << c;
        // 65 digits are one run too long, so nothing is read rather than the first 64.
        QTest::newRow("65 digits is no digest") << QByteArray(a + "a") << QByteArray();
        QTest::newRow("63 digits") << a.left(63) << QByteArray();
        QTest::newRow("non-hex neighbours") << QByteArray("x" + c + "g") << c;
    }
    void firstDigest()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, digest);
        QCOMPARE(Checksums::firstDigest(text).value_or(QByteArray()), digest);
    }

    // Matching ignores case, and two empty digests do not match, so a missing digest cannot pass
    // as equal.
    void digestsCompareWithoutCase()
    {
        const QByteArray a(64, 'a');
        QVERIFY(Checksums::matches(a, a.toUpper()));
        QVERIFY(!Checksums::matches(a, QByteArray(64, 'b')));
        QVERIFY(!Checksums::matches(QByteArray(), QByteArray()));
    }
};

QTEST_GUILESS_MAIN(ToolSourcesTest)
#include "tst_toolsources.moc"
