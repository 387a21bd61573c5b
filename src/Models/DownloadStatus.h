#pragma once

#include "Models/DownloadProgress.h"

#include <QString>
#include <QUrl>

// Where a job stands. The payload that belongs to the case is meaningful only for that case.
class DownloadStatus
{
public:
    enum class Kind { queued, active, completed, failed, cancelled };

    DownloadStatus() = default;
    static DownloadStatus queued() { return DownloadStatus(Kind::queued); }
    static DownloadStatus active(const DownloadProgress &progress);
    static DownloadStatus completed(const QUrl &path);
    static DownloadStatus failed(const QString &error);
    static DownloadStatus cancelled() { return DownloadStatus(Kind::cancelled); }

    Kind kind() const { return m_kind; }
    bool isQueued() const { return m_kind == Kind::queued; }
    bool isActive() const { return m_kind == Kind::active; }
    bool isCompleted() const { return m_kind == Kind::completed; }
    bool isFailed() const { return m_kind == Kind::failed; }
    bool isCancelled() const { return m_kind == Kind::cancelled; }

    const DownloadProgress &progress() const { return m_progress; } // active
    const QUrl &path() const { return m_path; } // completed
    const QString &error() const { return m_error; } // failed

    friend bool operator==(const DownloadStatus &a, const DownloadStatus &b);
    friend bool operator!=(const DownloadStatus &a, const DownloadStatus &b) { return !(a == b); }

private:
    explicit DownloadStatus(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind = Kind::queued;
    DownloadProgress m_progress;
    QUrl m_path;
    QString m_error;
};
