#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

struct DownloadJob;

// The record kept in the history for one finished job. Members are listed in their stored
// order, so aggregate initialisation takes the ten values in that order. A record is identified
// by its id.
struct DownloadHistoryItem
{
    QUuid id;
    QString url;
    QString title;
    QString quality; // display text of the job's VideoQuality
    std::optional<QString> format; // "MP3" or "MP4"
    std::optional<QString> outputPath; // file-system path
    QString status; // "completed", "failed" or "unknown"
    std::optional<QString> errorMessage;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;

    // The status payload is not kept: the record has the job's outputPath and errorMessage.
    static DownloadHistoryItem fromJob(const DownloadJob &job);
};

Q_DECLARE_METATYPE(DownloadHistoryItem)
