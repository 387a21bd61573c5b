#include "Models/DownloadStatus.h"

DownloadStatus DownloadStatus::active(const DownloadProgress &progress)
{
    DownloadStatus status(Kind::active);
    status.m_progress = progress;
    return status;
}

DownloadStatus DownloadStatus::completed(const QUrl &path)
{
    DownloadStatus status(Kind::completed);
    status.m_path = path;
    return status;
}

DownloadStatus DownloadStatus::failed(const QString &error)
{
    DownloadStatus status(Kind::failed);
    status.m_error = error;
    return status;
}

bool operator==(const DownloadStatus &a, const DownloadStatus &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case DownloadStatus::Kind::active:
        return a.m_progress == b.m_progress;
    case DownloadStatus::Kind::completed:
        return a.m_path == b.m_path;
    case DownloadStatus::Kind::failed:
        return a.m_error == b.m_error;
    case DownloadStatus::Kind::queued:
    case DownloadStatus::Kind::cancelled:
        return true;
    }
    return false;
}
