#include "ManagerHarness.h"

#include "ProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

namespace {

// Runs a task that is expected to finish without suspending; its result, if it did.
template <typename E, typename T>
std::optional<TaskOutcome<T, E>> finishedAtOnce(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<std::optional<TaskOutcome<T, E>>>();
    [](QCoro::Task<T> task,
        std::shared_ptr<std::optional<TaskOutcome<T, E>>> outcome) -> QCoro::Task<> {
        *outcome = co_await captureOutcome<E>(std::move(task));
    }(std::move(task), outcome);
    return *outcome;
}

QCoro::Task<bool> voidTask(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace

ManagerHarness::ManagerHarness(NotificationCenter *notificationCenter, const QString &ytdlp,
    int maxConcurrentLookups, const QUrl &thumbnailHost)
{
    m_downloads = m_dir.filePath(QStringLiteral("downloads"));
    QDir().mkpath(m_downloads);
    QDir().mkpath(m_dir.filePath(QStringLiteral("app")));
    m_fake = std::make_unique<FakeYtDlp>(m_dir.path());
    const QString program = ytdlp.isEmpty() ? FakeYtDlp::programPath() : ytdlp;
    m_executor = std::make_unique<ProcessExecutor>(program, &m_network,
        QUrl(QStringLiteral("http://127.0.0.1:9/oembed")), m_dir.filePath(QStringLiteral("app")));
    m_executor->setStopGracePeriod(std::chrono::milliseconds(1000));
    m_executor->setMetadataTimeout(std::chrono::milliseconds(8000));
    m_enumerator = std::make_unique<PlaylistEnumerator>(program);
    m_store = std::make_unique<DownloadHistoryStore>(historyPath());
    m_settings = std::make_unique<QSettings>(
        m_dir.filePath(QStringLiteral("Zelp.conf")), QSettings::IniFormat);
    m_config = std::make_unique<ConfigurationService>(
        m_settings.get(), [folder = m_downloads] { return folder; });
    m_config->setDownloadLocation(QUrl::fromLocalFile(m_downloads));
    m_manager = std::make_unique<DownloadManager>(*m_executor, *m_store, *m_config,
        m_enumerator.get(), notificationCenter, thumbnailHost, maxConcurrentLookups);
    m_manager->updateStream().setConsumer([this](const DownloadJob &job) { consume(job); });
}

ManagerHarness::~ManagerHarness()
{
    // The manager goes first: it stops its children, and runs that resume later find it gone.
    m_manager.reset();
    m_enumerator.reset();
    m_executor.reset();
}

void ManagerHarness::consume(const DownloadJob &job)
{
    if (m_inManagerCall)
        ++m_deliveredInsideCalls;
    m_published.append(job);
    if (m_observer)
        m_observer(job);
}

QUuid ManagerHarness::submit(const QString &url)
{
    m_inManagerCall = true;
    const auto outcome = finishedAtOnce<DownloadError>(
        m_manager->submitDownload(url, VideoQuality::high1080p, DownloadFormat::mp4));
    m_inManagerCall = false;
    if (!outcome || !outcome->value) {
        m_allFinishedAtOnce = false;
        return {};
    }
    return *outcome->value;
}

QList<QUuid> ManagerHarness::submitBatch(const QStringList &urls)
{
    m_inManagerCall = true;
    const auto outcome = finishedAtOnce<DownloadError>(
        m_manager->submitBatch(urls, VideoQuality::high1080p, DownloadFormat::mp4));
    m_inManagerCall = false;
    if (!outcome || !outcome->value) {
        m_allFinishedAtOnce = false;
        return {};
    }
    return *outcome->value;
}

TaskOutcome<PlaylistJobGroup, PlaylistError> ManagerHarness::submitPlaylist(const QString &url)
{
    // Listing runs a child, so this one waits in an event loop; deliveries there are legitimate.
    return waitForOutcome<PlaylistError>(
        m_manager->submitPlaylist(url, VideoQuality::high1080p, DownloadFormat::mp4));
}

std::optional<DownloadError> ManagerHarness::cancel(const QUuid &id)
{
    m_inManagerCall = true;
    const auto outcome = finishedAtOnce<DownloadError>(voidTask(m_manager->cancelDownload(id)));
    m_inManagerCall = false;
    if (!outcome) {
        m_allFinishedAtOnce = false;
        return std::nullopt;
    }
    return outcome->error;
}

QList<DownloadJob> ManagerHarness::publishedFor(const QUuid &id) const
{
    QList<DownloadJob> jobs;
    for (const DownloadJob &job : m_published) {
        if (job.id == id)
            jobs.append(job);
    }
    return jobs;
}

QString ManagerHarness::step(const DownloadJob &job)
{
    switch (job.status.kind()) {
    case DownloadStatus::Kind::queued:
        return QStringLiteral("queued");
    case DownloadStatus::Kind::active:
        return QStringLiteral("active ") + QString::number(job.status.progress().percentage);
    case DownloadStatus::Kind::completed:
        return QStringLiteral("completed ") + QFileInfo(job.status.path().toLocalFile()).fileName();
    case DownloadStatus::Kind::failed:
        return QStringLiteral("failed: ") + job.status.error();
    case DownloadStatus::Kind::cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

QStringList ManagerHarness::steps(const QUuid &id) const
{
    QStringList lines;
    for (const DownloadJob &job : publishedFor(id))
        lines.append(step(job));
    return lines;
}

bool ManagerHarness::waitUntilFinished(const QUuid &id, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            const QList<DownloadJob> jobs = publishedFor(id);
            if (jobs.isEmpty())
                return false;
            const DownloadStatus &status = jobs.last().status;
            return status.isCompleted() || status.isFailed() || status.isCancelled();
        },
        timeoutMs);
}

bool ManagerHarness::waitUntilDelivered(int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return m_manager->updateStream().pendingCount() == 0; }, timeoutMs);
}

void ManagerHarness::release(const QString &name)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

bool ManagerHarness::drain(int timeoutMs)
{
    m_observer = nullptr;
    for (const DownloadJob &job : m_manager->queuedDownloads())
        cancel(job.id);
    for (const DownloadJob &job : m_manager->activeDownloads())
        cancel(job.id);
    const qint64 self = ::getpid();
    const bool childrenGone
        = QTest::qWaitFor([&] { return ProcessTable::childrenOf(self).isEmpty(); }, timeoutMs);
    // Runs resume on a later turn after their child has ended.
    QTest::qWait(50);
    return childrenGone && m_manager->activeDownloads().isEmpty()
        && m_manager->queuedDownloads().isEmpty() && waitUntilDelivered();
}
