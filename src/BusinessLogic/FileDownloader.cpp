#include "BusinessLogic/FileDownloader.h"

#include "Services/Endpoints.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace FileDownloader {

namespace {
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Keeps the reply's own buffer small: the body goes to disk as it arrives.
constexpr qint64 readBufferSize = 1024 * 1024;

void takeOutcome(QNetworkReply *reply, Result &result, bool aborted, const QString &abortReason)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.httpStatus = status.toInt();
    if (aborted) {
        result.transportError = abortReason;
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return;
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
        // We abort only with a reason of our own, so this is the transfer time-out.
        result.transportError = QStringLiteral("The request timed out.");
        return;
    }
    // Qt reports an HTTP error status as an error too; that is an answer, not a transport failure.
    const bool fromStatus = (error >= QNetworkReply::ContentAccessDenied
                                && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError
            && error <= QNetworkReply::UnknownServerError);
    if (status.isValid() && fromStatus)
        return;
    result.transportError = reply->errorString();
}

QString refusedAddress(const QUrl &url)
{
    return QStringLiteral("Refused to download from an address that is not https: ")
        + url.toDisplayString();
}

// Writes straight to the descriptor: QFile's buffer can swallow the reason of a short write.
// Returns 0 or the errno of the failure.
int writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}
} // namespace

QCoro::Task<FileResult> downloadToTemporaryFile(
    QNetworkAccessManager *network, QUrl url, std::chrono::milliseconds idleTimeout)
{
    FileResult result;
    if (!Endpoints::isSecureAddress(url)) {
        result.transportError = refusedAddress(url);
        co_return result;
    }
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zelp-download-XXXXXX"));
    if (!file.open()) {
        result.transportError
            = QStringLiteral("Could not create a temporary file: ") + file.errorString();
        co_return result;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    ReplyPointer reply(network->get(request));
    reply->setReadBufferSize(readBufferSize);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool aborted = false;
    QString abortReason;
    auto drain = [&] {
        if (aborted || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        if (const int error = writeAll(file.handle(), chunk)) {
            aborted = true;
            result.diskFull = error == ENOSPC || error == EDQUOT;
            abortReason = result.diskFull
                ? QStringLiteral("Not enough disk space to save the download")
                : QStringLiteral("Could not write the download: ")
                    + QString::fromLocal8Bit(std::strerror(error));
            reply->abort();
            return;
        }
        hash.addData(chunk);
        result.size += chunk.size();
    };
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), drain);
    co_await qCoro(reply.get()).waitForFinished();
    drain();
    QObject::disconnect(reply.get(), &QIODevice::readyRead, nullptr, nullptr);

    takeOutcome(reply.get(), result, aborted, abortReason);
    if (!result.succeeded())
        co_return result; // the temporary file removes itself
    file.setAutoRemove(false);
    file.close();
    result.filePath = file.fileName();
    result.sha256 = hash.result().toHex();
    co_return result;
}

QCoro::Task<DataResult> fetch(
    QNetworkAccessManager *network, QNetworkRequest request, qint64 maxBytes)
{
    DataResult result;
    if (!Endpoints::isSecureAddress(request.url())) {
        result.transportError = refusedAddress(request.url());
        co_return result;
    }
    ReplyPointer reply(network->get(request));
    reply->setReadBufferSize(readBufferSize);
    bool aborted = false;
    auto drain = [&] {
        if (aborted || !reply->isOpen())
            return;
        result.body += reply->readAll();
        if (result.body.size() > maxBytes) {
            aborted = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), drain);
    co_await qCoro(reply.get()).waitForFinished();
    drain();
    QObject::disconnect(reply.get(), &QIODevice::readyRead, nullptr, nullptr);
    takeOutcome(reply.get(), result, aborted, QStringLiteral("The answer is too large."));
    co_return result;
}

} // namespace FileDownloader
