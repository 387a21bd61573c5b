#pragma once

#include "Models/DownloadFormat.h"
#include "Models/DownloadJob.h"
#include "Models/DownloadProgress.h"
#include "Models/DownloadStatus.h"
#include "Models/VideoQuality.h"

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// What the job list and a job row show of one job: a snapshot of the job as last published.
struct DownloadJobViewModel
{
    QUuid id;
    QString url;
    QString title;
    VideoQuality quality = VideoQuality::high1080p;
    DownloadFormat format = DownloadFormat::mp4;
    std::optional<DownloadProgress> progress;
    DownloadStatus status;
    std::optional<QUrl> thumbnailURL;
    std::optional<QString> channelName;
    std::optional<int> duration;
    std::optional<qint64> fileSize;
    std::optional<int> actualHeight;
    std::optional<QUuid> playlistGroupID;

    DownloadJobViewModel() = default;
    explicit DownloadJobViewModel(const DownloadJob &job);

    // "1080p" for a completed download of that height; otherwise the first word of the requested
    // quality's name ("Audio", "720p", "4K", ...).
    QString qualityLabel() const;
    // The indeterminate state of a running job: no speed yet, and either nothing done or
    // everything done (post-processing).
    bool isPreparing() const;

    friend bool operator==(const DownloadJobViewModel &, const DownloadJobViewModel &) = default;
};

// Snapshots hold only implicitly shared Qt values and plain data, so lists may move them bytewise.
Q_DECLARE_TYPEINFO(DownloadJobViewModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(DownloadJobViewModel)
