#pragma once

#include "Utilities/DownloadError.h"

#include <QString>
#include <QtTest>

// Error output and the error it selects (columns "stderrText" and "expected"), shared by the
// classifier's test and the runs whose failing child prints it. The first rule with a hit wins.
inline void addErrorOutputRows()
{
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<DownloadError>("expected");
    const auto unavailable = [](const char16_t *reason) {
        return DownloadError::videoUnavailable(QString::fromUtf16(reason));
    };
    QTest::newRow("unsupported, any case")
        << "ERROR: UNSUPPORTED url: x" << DownloadError::unsupportedURL(QString());
    QTest::newRow("429") << "ERROR: HTTP Error 429: Too Many Requests"
                         << DownloadError::rateLimited();
    QTest::newRow("too many requests") << "too many requests" << DownloadError::rateLimited();
    QTest::newRow("sign in, typographic apostrophe")
        << QString::fromUtf16(u"ERROR: Sign in to confirm you\u2019re not a bot")
        << DownloadError::rateLimited();
    QTest::newRow("ascii bot phrase") << "confirm you're not a bot" << DownloadError::rateLimited();
    QTest::newRow("typographic bot phrase alone")
        << QString::fromUtf16(u"Confirm you\u2019re not a bot")
        << DownloadError::ytdlpError(QString::fromUtf16(u"Confirm you\u2019re not a bot"));
    QTest::newRow("unavailable and 429")
        << "Video unavailable\nHTTP Error 429" << DownloadError::rateLimited();
    QTest::newRow("webpage") << "ERROR: Unable to download webpage: timed out"
                             << DownloadError::networkFailure();
    // A page refused with a status of its own is that status, not a network failure.
    QTest::newRow("webpage 403") << "ERROR: [generic] x: Unable to download webpage: HTTP Error "
                                    "403: Forbidden"
                                 << unavailable(u"Access denied \u2014 this video may be "
                                                u"geo-restricted. Try enabling browser cookies "
                                                u"in Settings.");
    QTest::newRow("webpage 404")
        << "ERROR: [generic] x: Unable to download webpage: HTTP Error 404: Not Found"
        << unavailable(u"Video not found \u2014 the URL may be wrong or the video was removed.");
    QTest::newRow("webpage 500")
        << "ERROR: [generic] x: Unable to download webpage: HTTP Error 500: Internal Server Error"
        << DownloadError::ytdlpError(
               "ERROR: [generic] x: Unable to download webpage: HTTP Error 500: Internal Server "
               "Error");
    QTest::newRow("unavailable")
        << "ERROR: [youtube] x: Video unavailable"
        << unavailable(u"This video is private, deleted, or not available in your region.");
    QTest::newRow("403") << "ERROR: unable to download video data: HTTP Error 403: Forbidden"
                         << unavailable(
                                u"Access denied \u2014 this video may be geo-restricted. Try "
                                u"enabling browser cookies in Settings.");
    QTest::newRow("404")
        << "HTTP Error 404: Not Found"
        << unavailable(u"Video not found \u2014 the URL may be wrong or the video was removed.");
    // A stream's fragment that stays missing is not a missing video, whatever its status.
    QTest::newRow("fragment missing")
        << "ERROR: [download] Got error: HTTP Error 404: File not found. Giving up after 10 "
           "retries\nERROR: fragment 2 not found, unable to continue"
        << DownloadError::incompleteStream();
    QTest::newRow("disk") << "OSError: [Errno 28] No space left on device"
                          << DownloadError::diskSpaceExhausted();
    QTest::newRow("anything else kept as given")
        << "ERROR: Something Else" << DownloadError::ytdlpError("ERROR: Something Else");
    QTest::newRow("empty") << "" << DownloadError::ytdlpError(QString());
}
