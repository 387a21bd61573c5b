#pragma once

#include <QMetaType>
#include <QtGlobal>

// One progress report of a running download.
struct DownloadProgress
{
    double percentage = 0; // fraction done, 0 to 1
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;
    qint64 speed = 0; // bytes per second
    double eta = 0; // seconds left

    // Doubles compare as numbers, so a report holding NaN equals no report, itself included.
    friend bool operator==(const DownloadProgress &a, const DownloadProgress &b)
    {
        return a.percentage == b.percentage && a.downloadedBytes == b.downloadedBytes
            && a.totalBytes == b.totalBytes && a.speed == b.speed && a.eta == b.eta;
    }
    friend bool operator!=(const DownloadProgress &a, const DownloadProgress &b)
    {
        return !(a == b);
    }
};

Q_DECLARE_METATYPE(DownloadProgress)
