#include "Models/DownloadHistoryItem.h"

#include "Models/DownloadJob.h"

namespace {

QString statusText(const DownloadStatus &status)
{
    switch (status.kind()) {
    case DownloadStatus::Kind::completed:
        return QStringLiteral("completed");
    case DownloadStatus::Kind::failed:
        return QStringLiteral("failed");
    case DownloadStatus::Kind::queued:
    case DownloadStatus::Kind::active:
    case DownloadStatus::Kind::cancelled:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

DownloadHistoryItem DownloadHistoryItem::fromJob(const DownloadJob &job)
{
    std::optional<QString> outputPath;
    if (job.outputPath)
        outputPath = job.outputPath->isLocalFile() ? job.outputPath->toLocalFile()
                                                   : job.outputPath->path();

    return DownloadHistoryItem {
        .id = job.id,
        .url = job.url,
        .title = job.title.isEmpty() ? QStringLiteral("Unknown Title") : job.title,
        .quality = displayName(job.quality),
        .format = job.format == DownloadFormat::mp3 ? QStringLiteral("MP3") : QStringLiteral("MP4"),
        .outputPath = outputPath,
        .status = statusText(job.status),
        .errorMessage = job.errorMessage,
        .createdAt = job.createdAt,
        .completedAt = job.completedAt,
    };
}
