#pragma once

#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "FakeYtDlp.h"
#include "Services/ConfigurationService.h"
#include "Services/DownloadHistoryStore.h"
#include "TaskOutcome.h"
#include "Utilities/DownloadError.h"
#include "Utilities/PlaylistError.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class NotificationCenter;

// A download manager over real parts: a yt-dlp program (the scripted fake unless another is
// given), a SQLite history file, a settings file and a download folder, all in a temporary
// folder. It consumes the manager's job-update stream and keeps every publication.
class ManagerHarness
{
public:
    // Thumbnails are addressed to thumbnailHost; the default refuses at once, so nothing
    // showing the jobs reaches beyond this machine.
    explicit ManagerHarness(NotificationCenter *notificationCenter = nullptr,
        const QString &ytdlp = QString(),
        int maxConcurrentLookups = DownloadManager::defaultMaxConcurrentLookups,
        const QUrl &thumbnailHost = QUrl(QStringLiteral("http://127.0.0.1:9")));
    ~ManagerHarness();

    ManagerHarness(const ManagerHarness &) = delete;
    ManagerHarness &operator=(const ManagerHarness &) = delete;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString downloads() const { return m_downloads; }
    QString historyPath() const { return m_dir.filePath(QStringLiteral("history.sqlite")); }

    FakeYtDlp &fake() { return *m_fake; }
    ProcessExecutor &executor() { return *m_executor; }
    DownloadHistoryStore &store() { return *m_store; }
    ConfigurationService &config() { return *m_config; }
    DownloadManager &manager() { return *m_manager; }

    // The manager's calls. Those that finish without waiting are run with a marker set, so a
    // publication delivered inside them is caught; false from finishedAtOnce() otherwise.
    QUuid submit(const QString &url);
    QList<QUuid> submitBatch(const QStringList &urls);
    TaskOutcome<PlaylistJobGroup, PlaylistError> submitPlaylist(const QString &url);
    std::optional<DownloadError> cancel(const QUuid &id);
    bool everyCallFinishedAtOnce() const { return m_allFinishedAtOnce; }

    // Publications in the order the consumer received them.
    QList<DownloadJob> published() const { return m_published; }
    QList<DownloadJob> publishedFor(const QUuid &id) const;
    // One line per publication of a job: "queued", "active <percentage>", "completed <file
    // name>", "failed: <text>" or "cancelled".
    QStringList steps(const QUuid &id) const;
    static QString step(const DownloadJob &job);
    int deliveredInsideCalls() const { return m_deliveredInsideCalls; }
    // Called with each publication as it is received; drain() removes it.
    void setObserver(std::function<void(const DownloadJob &)> observer)
    {
        m_observer = std::move(observer);
    }

    // Waits until the job's latest publication is finished (completed, failed, cancelled).
    bool waitUntilFinished(const QUuid &id, int timeoutMs = 10000);
    // Waits until the consumer has received everything published so far.
    bool waitUntilDelivered(int timeoutMs = 5000);
    // Lets a job blocked on "await <path>" in its script go on.
    void release(const QString &name);

    // Cancels every job, waits until no child of this process is left and everything published
    // has been delivered. False when that did not happen in time.
    bool drain(int timeoutMs = 10000);

private:
    void consume(const DownloadJob &job);

    QTemporaryDir m_dir;
    QString m_downloads;
    std::unique_ptr<FakeYtDlp> m_fake;
    QNetworkAccessManager m_network;
    std::unique_ptr<ProcessExecutor> m_executor;
    std::unique_ptr<PlaylistEnumerator> m_enumerator;
    std::unique_ptr<DownloadHistoryStore> m_store;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ConfigurationService> m_config;
    std::unique_ptr<DownloadManager> m_manager;

    QList<DownloadJob> m_published;
    std::function<void(const DownloadJob &)> m_observer;
    bool m_inManagerCall = false;
    bool m_allFinishedAtOnce = true;
    int m_deliveredInsideCalls = 0;
};
