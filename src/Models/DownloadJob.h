#pragma once

#include "Models/DownloadFormat.h"
#include "Models/DownloadProgress.h"
#include "Models/DownloadStatus.h"
#include "Models/VideoQuality.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// One download as the download manager keeps it. Only DownloadManager creates or changes jobs;
// everyone else receives copies.
struct DownloadJob
{
    QUuid id;
    QString url;
    QString title;
    VideoQuality quality = VideoQuality::high1080p;
    DownloadFormat format = DownloadFormat::mp4;
    DownloadStatus status;
    std::optional<DownloadProgress> progress;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;
    std::optional<QUrl> outputPath;
    std::optional<QString> errorMessage;
    std::optional<QUrl> thumbnailURL;
    std::optional<QString> channelName;
    std::optional<int> duration;
    std::optional<qint64> fileSize;
    std::optional<int> actualHeight;
    std::optional<QUuid> playlistGroupID;
    std::optional<int> playlistIndex;
    // For a playlist entry without a link of its own: url is the playlist's, and only this item
    // of it (1-based) is downloaded.
    std::optional<int> playlistItem;
};

Q_DECLARE_METATYPE(DownloadJob)
