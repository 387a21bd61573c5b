#pragma once

#include "ViewModels/DownloadJobViewModel.h"

#include <QString>
#include <QUrl>
#include <QUuid>

// A job card's data as the downloads screen shows it: one video, its link and its file.
namespace JobFixtures {

inline const QString jobUrl = QStringLiteral("https://www.example.com/watch?v=aqz-KE-bpKQ");
inline const QUrl fileUrl
    = QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads/Big Buck Bunny.mp4"));

inline DownloadProgress progress(
    double fraction, qint64 speed, double eta = 0, qint64 done = 0, qint64 total = 0)
{
    DownloadProgress p;
    p.percentage = fraction;
    p.speed = speed;
    p.eta = eta;
    p.downloadedBytes = done;
    p.totalBytes = total;
    return p;
}

inline DownloadJobViewModel makeJob(
    const DownloadStatus &status, const QString &title = QStringLiteral("Big Buck Bunny"))
{
    DownloadJobViewModel job;
    job.id = QUuid::createUuid();
    job.url = jobUrl;
    job.title = title;
    job.quality = VideoQuality::standard720p;
    job.format = DownloadFormat::mp4;
    job.status = status;
    job.channelName = QStringLiteral("Blender");
    job.fileSize = 1234567;
    job.duration = 65;
    return job;
}

} // namespace JobFixtures
