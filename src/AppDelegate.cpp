/*
 * Runs the application's launch and shut-down work around two services that the window hands over
 * later. applicationDidFinishLaunching queues the ping and the version gate at once. The binary
 * launch check starts only when both the launch flag and a handed-over updater are present,
 * whichever of the two arrives second, and m_launchCheckStarted keeps it to a single run. The
 * coroutines hold a QPointer to the delegate and stop if it is destroyed while they wait; results
 * are published through setters that notify on change. On termination the delegate blocks in a
 * timer-bounded nested event loop until the cancellations finish and the download manager reports
 * no stopping runs.
 */
#include "AppDelegate.h"

#include "BusinessLogic/BinaryUpdater.h"
#include "BusinessLogic/DownloadManager.h"
#include "Services/PingService.h"
#include "Services/VersionGateManager.h"
#include "Utilities/AppError.h"
#include "Utilities/Logger.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

namespace {
// Runs a coroutine on a later turn of the event loop without waiting for it.
template <typename Function> void startTask(QObject *context, Function function)
{
    // The lambda copies the callable and calls it inside the timer's slot, and the returned task
    // is not awaited. Because the timer uses context, nothing is called if context is destroyed
    // before the next turn of the loop.
    QTimer::singleShot(0, context, [function] { function(); });
}
} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : AppDelegate(VersionGateManager::shared(), PingService::shared(), parent)
{
}

// Only references are stored, so the gate and the ping must outlive the delegate.
AppDelegate::AppDelegate(VersionGateManager &versionGate, PingService &ping, QObject *parent)
    : QObject(parent)
    , m_versionGate(versionGate)
    , m_ping(ping)
{
}

void AppDelegate::handOver(BinaryUpdater *binaryUpdater, DownloadManager *downloadManager)
{
    m_binaryUpdater = binaryUpdater;
    m_downloadManager = downloadManager;
    // This call works before or after applicationDidFinishLaunching, because the check starts only
    // once both have happened. A later hand-over replaces the pointers but never queues a second
    // check.
    startLaunchCheckIfDue();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The ping task captures the service pointer rather than this, so it never reads the delegate
    // after being queued.
    PingService *ping = &m_ping;
    startTask(this, [ping] { ping->sendPing(); });
    startTask(this, [this] { runVersionGate(); });
    // The flag is set before the call below, so an updater that was handed over earlier gets its
    // launch check queued now.
    m_launched = true;
    startLaunchCheckIfDue();
}

void AppDelegate::startLaunchCheckIfDue()
{
    // Example: a hand-over with a non-null updater that comes first returns here, because
    // m_launched is still false. The later applicationDidFinishLaunching passes all three tests
    // and queues the check. A null updater keeps waiting for a hand-over that supplies one.
    if (!m_launched || !m_binaryUpdater || m_launchCheckStarted)
        return;
    // The flag is set before queuing, so any later call returns above instead of queuing the check
    // twice.
    m_launchCheckStarted = true;
    startTask(this, [this] { ensureBinaryOnLaunch(); });
}

QCoro::Task<void> AppDelegate::runVersionGate()
{
    // The delegate may be gone by the time an answer arrives (the window closed first).
    const QPointer<AppDelegate> self(this);
    const std::optional<QUrl> address = co_await m_versionGate.checkForRequiredUpdate();
    if (!self)
        co_return;
    // A nullopt answer keeps any earlier address and emits nothing.
    if (address) {
        m_requiredUpdateURL = address;
        emit requiredUpdateURLChanged();
    }
}

QCoro::Task<void> AppDelegate::ensureBinaryOnLaunch()
{
    // The updater is read once, before the first suspension, and every later step uses this copy.
    BinaryUpdater *updater = m_binaryUpdater;
    if (!updater) {
        ZLOG_WARNING(QStringLiteral("BinaryUpdater not configured in AppDelegate"));
        // The finish signal is emitted even on this path, so anyone waiting for the check is
        // released.
        emit launchCheckFinished();
        co_return;
    }

    const QPointer<AppDelegate> self(this);
    try {
        const QString path = co_await updater->ensureBinaryExists();
        if (!self)
            co_return;
        // Ready is set before the error is cleared, so a listener on binaryReadyChanged can still
        // read the previous error text.
        setBinaryReady(true);
        setBinaryError(std::nullopt);
        ZLOG_INFO(QStringLiteral("yt-dlp binary verified at: ") + path);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A yt-dlp failure ends the check here, so ffmpeg and Deno are tried only once yt-dlp is
        // in place.
        const QString text = AppError::userText(error);
        setBinaryReady(false);
        setBinaryError(text);
        ZLOG_ERROR(QStringLiteral("Failed to ensure yt-dlp binary exists: ") + text);
        emit launchCheckFinished();
        co_return;
    }

    // ffmpeg and Deno failures are only logged: binaryReady stays true and the check moves on to
    // the next tool.
    try {
        co_await updater->ensureFFmpegExists();
    } catch (const std::exception &error) {
        ZLOG_WARNING(QStringLiteral("ffmpeg not available: ") + AppError::userText(error)
            + QStringLiteral(". Some downloads may fail to merge."));
    }
    // The delegate is checked after each await because it may have been destroyed meanwhile. In
    // that case launchCheckFinished is not emitted.
    if (!self)
        co_return;

    try {
        co_await updater->ensureDenoExists();
    } catch (const std::exception &error) {
        ZLOG_WARNING(QStringLiteral("Deno not available: ") + AppError::userText(error)
            + QStringLiteral(". Some YouTube formats may be missing."));
    }
    if (!self)
        co_return;
    emit launchCheckFinished();
}

void AppDelegate::applicationWillTerminate(std::chrono::milliseconds limit)
{
    // A version query still waiting (a yt-dlp that does not answer) ends here with its child.
    if (m_binaryUpdater)
        m_binaryUpdater->stopVersionQueries();
    // Leftover yt-dlp children would keep downloading without the application, and their
    // unfinished files would stay behind, so quitting waits here (bounded) until the
    // cancellations have run and the stopped runs have ended and cleared up after themselves.
    struct State
    {
        bool finished = false;
        QPointer<DownloadManager> manager;
        QPointer<QEventLoop> loop;
        // The state is settled once the cancellation coroutine has finished and either the manager
        // is gone or it has no runs still stopping.
        bool settled() const { return finished && (!manager || !manager->hasStoppingRuns()); }
        void quitWhenSettled()
        {
            if (loop && settled())
                loop->quit();
        }
    };
    // The state is shared by this frame, the coroutine and the connection's lambda, so each can
    // use it whichever of them lasts longest.
    auto state = std::make_shared<State>();
    state->manager = m_downloadManager;
    // The coroutine starts at once and can finish before returning, for example with no manager or
    // no running downloads. Then settled() is already true below and no loop is entered.
    [](AppDelegate *self, std::shared_ptr<State> state) -> QCoro::Task<void> {
        co_await self->cancelActiveDownloadsOnTermination();
        state->finished = true;
        state->quitWhenSettled();
    }(this, state);
    if (state->settled())
        return;
    QEventLoop loop;
    // The loop is recorded only now, because before this point there was no loop that
    // quitWhenSettled could end. A finish that happened earlier was caught by the settled check
    // above.
    state->loop = &loop;
    if (state->manager)
        connect(state->manager, &DownloadManager::stoppedRunsEnded, &loop,
            [state] { state->quitWhenSettled(); });
    // This timer bounds the wait. With the default 5000 ms, the loop ends after five seconds at
    // the latest, even if some run never reports its end.
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // The nested loop keeps processing events, which the awaited cancellations and the
    // stoppedRunsEnded signal need in order to arrive.
    loop.exec();
}

QCoro::Task<void> AppDelegate::cancelActiveDownloadsOnTermination()
{
    DownloadManager *manager = m_downloadManager;
    if (!manager)
        co_return;
    // A cancelled job's place would go to the next waiting one.
    manager->stopStartingJobs();
    // The snapshot is taken after new starts are stopped, so jobs that would have started next are
    // not cancelled one by one here.
    const QList<DownloadJob> running = manager->activeDownloads();
    if (running.isEmpty())
        co_return;
    ZLOG_INFO(
        QStringLiteral("App terminating - cancelling %1 active download(s)").arg(running.size()));
    // Jobs are cancelled one at a time, each awaited. A failure for one job is logged, and the
    // remaining jobs are still cancelled.
    for (const DownloadJob &job : running) {
        try {
            co_await manager->cancelDownload(job.id);
        } catch (const std::exception &error) {
            ZLOG_WARNING(QStringLiteral("Failed to cancel download ")
                + job.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ")
                + AppError::userText(error));
        }
    }
}

// The signal is emitted only on a real change, so repeating the same result does not notify
// bindings again.
void AppDelegate::setBinaryReady(bool ready)
{
    if (m_binaryReady == ready)
        return;
    m_binaryReady = ready;
    emit binaryReadyChanged();
}

void AppDelegate::setBinaryError(std::optional<QString> error)
{
    if (m_binaryError == error)
        return;
    m_binaryError = std::move(error);
    emit binaryErrorChanged();
}
