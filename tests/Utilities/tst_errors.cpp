#include "Utilities/BinaryError.h"
#include "Utilities/DownloadError.h"
#include "Utilities/ErrorMessageTransformer.h"
#include "Utilities/FileSystemError.h"

#include <QtTest>

// The expected texts are typed with their real dashes (— U+2014, – U+2013), independent of how
// the code spells them.
namespace {
const QString unsupported = QString::fromUtf8("This site is not supported for downloading.");
const QString networkShort
    = QString::fromUtf8("Network error. Please check your internet connection.");
const QString unavailable
    = QString::fromUtf8("This video is private, deleted, or not available in your region.");
const QString accessDenied = QString::fromUtf8(
    "Access denied — this video may be geo-restricted. Try enabling browser cookies in Settings.");
const QString diskSpace
    = QString::fromUtf8("Insufficient disk space. Please free up space and try again.");
const QString downloadFailed
    = QString::fromUtf8("Download failed. Please check the URL and try again.");
const QString notFoundDownloadError
    = QString::fromUtf8("Video not found — the URL may be wrong or the video was removed.");
const QString notFoundTransformer
    = QString::fromUtf8("Video not found. The URL may be incorrect or the video was removed.");
const QString tooManyTransformer = QString::fromUtf8(
    "Too many requests — YouTube has temporarily limited downloads. Wait 15–30 minutes, or enable "
    "browser cookies in Settings.");
const QString serverError = QString::fromUtf8(
    "Server error. The video site is experiencing issues. Please try again later.");
const QString serviceUnavailable
    = QString::fromUtf8("Service temporarily unavailable. Please try again later.");
const QString networkOccurred = QString::fromUtf8("Network error occurred. Please try again.");
const QString timedOut = QString::fromUtf8(
    "Connection timed out. Please check your internet connection and try again.");
const QString secure
    = QString::fromUtf8("Secure connection error. Please check your internet connection.");
const QString payment
    = QString::fromUtf8("This content requires a subscription or payment on the source site.");
const QString region = QString::fromUtf8("This video is not available in your region.");
const QString ageRestricted
    = QString::fromUtf8("This video is age-restricted and cannot be downloaded.");
const QString liveStream
    = QString::fromUtf8("Live streams cannot be downloaded while they are ongoing.");
const QString unknown = QString::fromUtf8("An unknown error occurred.");
const QString notExecutable = QString::fromUtf8("yt-dlp binary not found or not executable.");
} // namespace

class ErrorsTest : public QObject
{
    Q_OBJECT
private slots:
    void descriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const AppError &error, const char *expected) {
            QTest::newRow(name) << error.description() << QString::fromUtf8(expected);
        };

        row("unsupportedURL", DownloadError::unsupportedURL("https://example.com/x"),
            "This site is not supported for downloading: https://example.com/x");
        row("unsupportedURL with an empty url", DownloadError::unsupportedURL(""),
            "This site is not supported for downloading: ");
        row("videoUnavailable is its reason",
            DownloadError::videoUnavailable("This video is private."), "This video is private.");
        row("invalidOutputPath", DownloadError::invalidOutputPath("/no/such/folder"),
            "Invalid download location: /no/such/folder");
        row("ytdlpError with a known phrase",
            DownloadError::ytdlpError("ERROR: [generic] Unsupported URL: https://x.y"),
            "This site is not supported for downloading.");
        row("ytdlpError of the cancel operation",
            DownloadError::ytdlpError(
                "Download job not found: 8d0c4f7e-3c1d-4c5b-9a51-0d2f1d7e6a10"),
            "Download failed. Please check the URL and try again.");
        row("networkFailure", DownloadError::networkFailure(),
            "Network error. Please check your internet connection and try again.");
        row("rateLimited", DownloadError::rateLimited(),
            "Too many requests — YouTube has temporarily limited downloads. Wait 15–30 minutes, or "
            "enable "
            "browser cookies in Settings to bypass this.");
        row("diskSpaceExhausted", DownloadError::diskSpaceExhausted(),
            "Insufficient disk space. Please free up space and try again.");
        row("timeout", DownloadError::timeout(), "Download timed out. Please try again.");
        // The folder's name is shown as it is, signs that look like placeholders included.
        row("folderNotWritable",
            DownloadError::folderNotWritable("/media/usb/50%2 off %1", "Read-only file system"),
            "Cannot save to the download folder “/media/usb/50%2 off %1” (Read-only file "
            "system). Please make it writable or choose another folder in Settings.");
        row("folderUnavailable",
            DownloadError::folderUnavailable("/media/usb/Videos", "No such file or directory"),
            "The download folder “/media/usb/Videos” is not available (No such file or "
            "directory) — it may have been removed or disconnected. Please reconnect it or "
            "choose another folder in Settings.");
        row("fileNotMoved", DownloadError::fileNotMoved("/srv/Videos", "Invalid cross-device link"),
            "The finished file could not be moved into the download folder “/srv/Videos” "
            "(Invalid cross-device link). Please check the folder and try again.");
        row("incompleteStream", DownloadError::incompleteStream(),
            "Part of the stream could not be fetched. Please try again later.");
        row("noFileProduced", DownloadError::noFileProduced(),
            "The download ended without saving a file. Please check the URL and try again.");

        row("downloadFailed", BinaryError::downloadFailed("Checksum verification failed"),
            "Failed to download yt-dlp: Checksum verification failed. Please check your internet "
            "connection.");
        row("downloadFailed with an empty reason", BinaryError::downloadFailed(""),
            "Failed to download yt-dlp: . Please check your internet connection.");
        row("updateFailed", BinaryError::updateFailed("HTTP 500"),
            "Failed to update yt-dlp: HTTP 500. Continuing with current version.");
        row("executionFailed leaves out the exit status",
            BinaryError::executionFailed(127, "sh: 1: yt-dlp: command not found"),
            "yt-dlp binary not found or not executable.");
        row("executionFailed with other output",
            BinaryError::executionFailed(1, "Traceback (most recent call last)"),
            "Failed to execute yt-dlp. Please check the installation.");
        row("binaryNotFound", BinaryError::binaryNotFound(),
            "yt-dlp not found. Zelp will attempt to download it automatically.");
        row("permissionDenied on macOS",
            BinaryError::permissionDenied(
                "/Users/a/Library/Application Support/Zelp", Platform::macOS),
            "Permission denied. Please grant Zelp access to the Application Support directory.");
        row("permissionDenied on Linux",
            BinaryError::permissionDenied("/home/a/.local/share/Zelp", Platform::Linux),
            "Permission denied. Please grant Zelp access to its data folder "
            "(/home/a/.local/share/Zelp).");

        row("directoryCreationFailed", FileSystemError::directoryCreationFailed("/root/x"),
            "Failed to create directory at /root/x");
        row("applicationSupportNotFound on macOS",
            FileSystemError::applicationSupportNotFound(Platform::macOS),
            "Could not locate Application Support directory");
        row("applicationSupportNotFound on Linux",
            FileSystemError::applicationSupportNotFound(Platform::Linux),
            "Could not locate the data folder (~/.local/share)");
        row("libraryDirectoryNotFound", FileSystemError::libraryDirectoryNotFound(),
            "Could not locate Library directory");
    }

    void descriptions()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }

    void thrownErrorsCarryTheirText()
    {
        try {
            throw DownloadError::rateLimited();
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromUtf8(error.what()), DownloadError::rateLimited().description());
            QVERIFY(QByteArray(error.what()).contains("\xe2\x80\x94")); // the em dash, in UTF-8
        }
        try {
            throw BinaryError::executionFailed(126, "Permission denied");
        } catch (const AppError &error) {
            QCOMPARE(error.description(), QString("Permission denied when executing yt-dlp."));
        }
    }

    void ytdlpErrorMessage_data()
    {
        QTest::addColumn<QString>("stderrText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1 Unsupported URL")
            << "ERROR: [generic] Unsupported URL: https://example.com/page" << unsupported;
        QTest::newRow("2 Unable to download webpage")
            << "ERROR: [youtube] abc: Unable to download webpage: <urlopen error [Errno -2]>"
            << networkShort;
        QTest::newRow("2 webpage with status 404")
            << "ERROR: [generic] x: Unable to download webpage: HTTP Error 404: Not Found"
            << notFoundDownloadError;
        QTest::newRow("2 webpage with status 500")
            << "ERROR: [generic] x: Unable to download webpage: HTTP Error 500: Internal Server "
               "Error"
            << downloadFailed;
        QTest::newRow("3 Video unavailable")
            << "ERROR: [youtube] abc: Video unavailable. This video is private" << unavailable;
        QTest::newRow("4 HTTP Error 403")
            << "ERROR: unable to download video data: HTTP Error 403: Forbidden" << accessDenied;
        QTest::newRow("5 HTTP Error 404")
            << "ERROR: HTTP Error 404: Not Found" << notFoundDownloadError;
        QTest::newRow("6 No space left on device")
            << "OSError: [Errno 28] No space left on device: 'x.part'" << diskSpace;
        QTest::newRow("earlier phrase wins")
            << "HTTP Error 403 ... Video unavailable ... Unsupported URL" << unsupported;
        QTest::newRow("unavailable before 403")
            << "Video unavailable; HTTP Error 403" << unavailable;
        QTest::newRow("second 403 phrase unknown here") << "403 Forbidden" << downloadFailed;
        QTest::newRow("429 unknown here") << "HTTP Error 429: Too Many Requests" << downloadFailed;
        QTest::newRow("lower case does not match") << "http error 404" << downloadFailed;
        QTest::newRow("empty") << "" << downloadFailed;
        QTest::newRow("blanks and line breaks") << " \n\t\n " << downloadFailed;
        QTest::newRow("not trimmed, still contained") << "\n  Unsupported URL  \n" << unsupported;
        QTest::newRow("other text") << "ERROR: something else" << downloadFailed;
    }

    void ytdlpErrorMessage()
    {
        QFETCH(QString, stderrText);
        QFETCH(QString, expected);
        QCOMPARE(DownloadError::ytdlpErrorMessage(stderrText), expected);
        QCOMPARE(DownloadError::ytdlpError(stderrText).description(), expected);
    }

    void executionFailureMessage_data()
    {
        QTest::addColumn<QString>("stderrText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("command not found") << "bash: yt-dlp: command not found" << notExecutable;
        QTest::newRow("No such file") << "execve: No such file or directory" << notExecutable;
        QTest::newRow("Permission denied") << "/home/me/.local/share/Zelp/yt-dlp: Permission denied"
                                           << "Permission denied when executing yt-dlp.";
        QTest::newRow("No such file and Permission denied")
            << "Permission denied\nNo such file" << notExecutable;
        QTest::newRow("lower case permission")
            << "permission denied"
            << "Failed to execute yt-dlp. Please check the installation.";
        QTest::newRow("empty") << ""
                               << "Failed to execute yt-dlp. Please check the installation.";
    }

    void executionFailureMessage()
    {
        QFETCH(QString, stderrText);
        QFETCH(QString, expected);
        QCOMPARE(BinaryError::executionFailureMessage(stderrText), expected);
        QCOMPARE(BinaryError::executionFailed(2, stderrText).description(), expected);
    }

    void transform_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");

        QTest::newRow("1 Unsupported URL")
            << "ERROR: [generic] Unsupported URL: https://example.com" << unsupported;
        QTest::newRow("2 Unable to download webpage")
            << "Unable to download webpage: timed out" << networkShort;
        // The page came with an error status: the status decides, whatever it is.
        const QString page = QStringLiteral("ERROR: [generic] x: Unable to download webpage: ");
        QTest::newRow("2 yields to 403") << page + "HTTP Error 403: Forbidden" << accessDenied;
        QTest::newRow("2 yields to 404")
            << page + "HTTP Error 404: Not Found" << notFoundTransformer;
        QTest::newRow("2 yields to 404 Not Found") << page + "404 Not Found" << notFoundTransformer;
        QTest::newRow("2 yields to 429")
            << page + "HTTP Error 429: Too Many Requests" << tooManyTransformer;
        QTest::newRow("2 yields to 500")
            << page + "HTTP Error 500: Internal Server Error" << serverError;
        QTest::newRow("2 yields to 503")
            << page + "HTTP Error 503: Service Unavailable" << serviceUnavailable;
        QTest::newRow("2 yields to another status")
            << page + "HTTP Error 418: I'm a teapot" << networkOccurred;
        QTest::newRow("2 without a status: refused")
            << page + "<urlopen error [Errno 111] Connection refused>" << networkShort;
        QTest::newRow("2 without a status: timed out") << page + "timed out" << networkShort;
        QTest::newRow("3 Video unavailable") << "ERROR: Video unavailable" << unavailable;
        QTest::newRow("4 HTTP Error 403") << "HTTP Error 403: Forbidden" << accessDenied;
        QTest::newRow("4 403 Forbidden") << "server said 403 Forbidden" << accessDenied;
        QTest::newRow("5 HTTP Error 404") << "HTTP Error 404: Gone" << notFoundTransformer;
        QTest::newRow("5 404 Not Found") << "got 404 Not Found" << notFoundTransformer;
        QTest::newRow("6 HTTP Error 429") << "HTTP Error 429" << tooManyTransformer;
        QTest::newRow("6 429 Too Many Requests") << "429 Too Many Requests" << tooManyTransformer;
        QTest::newRow("7 HTTP Error 500") << "HTTP Error 500" << serverError;
        QTest::newRow("7 500 Internal Server Error") << "500 Internal Server Error" << serverError;
        QTest::newRow("8 HTTP Error 503") << "HTTP Error 503" << serviceUnavailable;
        QTest::newRow("8 503 Service Unavailable")
            << "503 Service Unavailable" << serviceUnavailable;
        QTest::newRow("9 HTTP Error 418") << "HTTP Error 418: I'm a teapot" << networkOccurred;
        QTest::newRow("10 No space left on device")
            << "[Errno 28] No space left on device" << diskSpace;
        QTest::newRow("10 Disk quota exceeded") << "[Errno 122] Disk quota exceeded" << diskSpace;
        QTest::newRow("11 timed out") << "The read operation timed out" << timedOut;
        QTest::newRow("11 timeout") << "socket timeout" << timedOut;
        QTest::newRow("12 SSL") << "SSL: WRONG_VERSION_NUMBER" << secure;
        QTest::newRow("12 certificate") << "unable to get local issuer certificate" << secure;
        QTest::newRow("13 requires payment") << "This video requires payment to watch" << payment;
        QTest::newRow("13 premium")
            << "This video is only available to Music premium users" << payment;
        QTest::newRow("13 members-only")
            << "Join this channel to get access to members-only content" << payment;
        QTest::newRow("14 not available in your country")
            << "The uploader has not made this video available "
               "in your country; not available in your country"
            << region;
        QTest::newRow("14 geo-restricted") << "This video is geo-restricted" << region;
        QTest::newRow("15 age and restrict")
            << "Sign in to confirm your age. This video may be restricted" << ageRestricted;
        QTest::newRow("15 in either order") << "restricted: confirm your age" << ageRestricted;
        QTest::newRow("15 page contains age") << "This page is restricted" << ageRestricted;
        QTest::newRow("16 live and stream")
            << "This live event will begin soon; stream offline" << liveStream;
        QTest::newRow("16 live and broadcast") << "broadcast is live now" << liveStream;
        QTest::newRow("16 delivered contains live")
            << "The file was delivered as a stream" << liveStream;

        QTest::newRow("earlier rule wins: 3 over 4")
            << "Video unavailable (HTTP Error 403)" << unavailable;
        QTest::newRow("earlier rule wins: 5 over 11")
            << "HTTP Error 404 after the request timed out" << notFoundTransformer;
        QTest::newRow("earlier rule wins: 8 over 9")
            << "HTTP Error 503 / HTTP Error" << serviceUnavailable;
        QTest::newRow("earlier rule wins: 12 over 13")
            << "SSL handshake for premium content" << secure;
        QTest::newRow("lower-case phrase matches nothing") << "http error 404" << downloadFailed;
        QTest::newRow("lower-case ssl matches nothing") << "ssl handshake failed" << downloadFailed;
        QTest::newRow("age alone") << "Your age" << downloadFailed;
        QTest::newRow("live alone") << "We are live" << downloadFailed;
        QTest::newRow("stream alone") << "upstream closed" << downloadFailed;
        QTest::newRow("prefix and suffix around the phrase")
            << "ERROR: [generic] Unsupported URL: https://example.com/x (see --help)"
            << unsupported;
        QTest::newRow("trimmed before testing") << "\n\t  HTTP Error 429  \r\n"
                                                << tooManyTransformer;
        QTest::newRow("empty") << "" << unknown;
        QTest::newRow("blanks and line breaks only") << " \n\t\r\n " << unknown;
        QTest::newRow("other text") << "ERROR: something else went wrong" << downloadFailed;
    }

    void transform()
    {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        QCOMPARE(ErrorMessageTransformer::transform(failure), expected);
        QCOMPARE(ErrorMessageTransformer().transform(failure), expected);
    }
};

QTEST_GUILESS_MAIN(ErrorsTest)
#include "tst_errors.moc"
