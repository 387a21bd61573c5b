#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Plain GET requests: large bodies stream to a temporary file while their SHA-256 digest is
// computed, small ones are read into memory. Only https addresses (and plain http to this
// machine, for tests) are fetched; any other address fails as a transport failure.
namespace FileDownloader {

// Foundation's default: a transfer that stays idle this long fails.
inline constexpr std::chrono::milliseconds defaultIdleTimeout { 60000 };

struct Result
{
    // The answer's status; none when there was no HTTP answer (transport failure, or a scheme
    // without status codes).
    std::optional<int> httpStatus;
    // The transport failure's text; empty when the transfer completed.
    QString transportError;
    bool succeeded() const
    {
        return transportError.isEmpty() && httpStatus && *httpStatus >= 200 && *httpStatus <= 299;
    }
};

struct FileResult : Result
{
    QString filePath; // the temporary file; set only when succeeded(), the caller owns it then
    QByteArray sha256; // lower-case hexadecimal digest of the body
    qint64 size = 0;
    bool diskFull = false; // the body did not fit on the temporary folder's file system
};

struct DataResult : Result
{
    QByteArray body;
};

// Streams the body into a new file in the system's temporary folder; on any failure the file is
// removed again.
QCoro::Task<FileResult> downloadToTemporaryFile(QNetworkAccessManager *network, QUrl url,
    std::chrono::milliseconds idleTimeout = defaultIdleTimeout);

// Reads a small body (at most maxBytes; a longer one fails) into memory.
QCoro::Task<DataResult> fetch(
    QNetworkAccessManager *network, QNetworkRequest request, qint64 maxBytes = 1024 * 1024);

} // namespace FileDownloader
