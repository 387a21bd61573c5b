/*
 * Copies the shown fields of a DownloadJob into a snapshot and derives two display facts from it:
 * a short quality label and whether a running job is still preparing.
 */
#include "ViewModels/DownloadJobViewModel.h"

DownloadJobViewModel::DownloadJobViewModel(const DownloadJob &job)
    : id(job.id)
    , url(job.url)
    , title(job.title)
    , quality(job.quality)
    , format(job.format)
    , progress(job.progress)
    , status(job.status)
    , thumbnailURL(job.thumbnailURL)
    , channelName(job.channelName)
    , duration(job.duration)
    , fileSize(job.fileSize)
    , actualHeight(job.actualHeight)
    , playlistGroupID(job.playlistGroupID)
{
}

QString DownloadJobViewModel::qualityLabel() const
{
    // The measured height wins only once the job is completed and a height is known, for example
    // "720p".
    if (status.isCompleted() && actualHeight)
        return QString::number(*actualHeight) + QLatin1Char('p');
    const QString name = displayName(quality);
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    // A quality name without a space is returned whole.
    return blank < 0 ? name : name.first(blank);
}

bool DownloadJobViewModel::isPreparing() const
{
    if (!status.isActive())
        return false;
    const DownloadProgress &running = status.progress();
    // Inactive jobs are never preparing. A running one counts as preparing while its speed is 0
    // and its percentage is either 0 or at least 1.0.
    return running.speed == 0 && (running.percentage == 0 || running.percentage >= 1.0);
}
