#include "BusinessLogic/ChildProcess.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

ChildProcess::ChildProcess(const QString &program, const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_arguments(arguments)
{
    prepare(m_process, true);

    connect(
        &m_process, &QProcess::readyReadStandardOutput, this, &ChildProcess::readStandardOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &ChildProcess::readStandardError);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || m_ended)
            return;
        m_launchFailed = true;
        m_launchError = m_process.errorString();
        finish(-1);
    });
    connect(
        &m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            readStandardOutput();
            readStandardError();
            // A child ended by a signal reports the signal's number; it must never read as success.
            const int termination = status == QProcess::CrashExit && exitCode == 0 ? -1 : exitCode;
            finish(termination);
        });
}

void ChildProcess::prepare(QProcess &process, bool ownProcessGroup)
{
    process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls belong here.
    process.setChildProcessModifier([parent, ownProcessGroup] {
        if (ownProcessGroup)
            ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The application may have died before the request was made; then nobody will send
        // the signal, and the child must not run on.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

ChildProcess::~ChildProcess()
{
    // QProcess's own destructor kills and reaps a running child; keep it from calling back into
    // this half-destroyed object, and take the child's group down with it. A group that was asked
    // to stop may outlive its leader (a grandchild ignoring SIGTERM): kill what is left of it too.
    QObject::disconnect(&m_process, nullptr, this, nullptr);
    if (m_pid > 0 && (isRunning() || m_stopRequested))
        ::kill(pid_t(-m_pid), SIGKILL);
    // Reap a killed child here, where that is expected, rather than let QProcess warn about it.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ChildProcess::setStandardOutputHandler(ChunkHandler handler)
{
    m_outputHandler = std::move(handler);
}

QCoro::Task<int> ChildProcess::run()
{
    if (m_abandoned)
        co_return -1;
    m_process.start(m_program, m_arguments);
    if (!m_ended && m_process.state() != QProcess::NotRunning) {
        m_started = true;
        m_pid = m_process.processId();
        // Also from this side, so the group exists even before the child has run its modifier.
        if (m_pid > 0)
            ::setpgid(pid_t(m_pid), pid_t(m_pid));
    }
    co_return co_await EndAwaiter { this };
}

void ChildProcess::readStandardOutput()
{
    const QByteArray chunk = m_process.readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    if (m_outputHandler)
        m_outputHandler(chunk);
    else
        m_standardOutput += chunk;
}

void ChildProcess::readStandardError()
{
    m_standardError += m_process.readAllStandardError();
}

void ChildProcess::finish(int status)
{
    if (m_ended)
        return;
    m_ended = true;
    m_status = status;
    if (!m_waiter)
        return;
    // Resume on a later turn: the run's frame owns this object and the QProcess whose signal is
    // being delivered right now. abandon() may resume it earlier.
    QPointer<ChildProcess> guard(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard] {
            if (guard)
                guard->resumeWaiter();
        },
        Qt::QueuedConnection);
}

void ChildProcess::resumeWaiter()
{
    // The resumed run may destroy this object: nothing here may follow the resumption.
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!isRunning() || m_pid <= 0)
        return;
    const pid_t group = pid_t(m_pid);
    m_stopRequested = true;
    if (::kill(-group, SIGTERM) != 0)
        ::kill(group, SIGTERM);
    QTimer::singleShot(grace, QCoreApplication::instance(), [group] { ::kill(-group, SIGKILL); });
}

void ChildProcess::abandon()
{
    m_abandoned = true;
    QObject::disconnect(&m_process, nullptr, this, nullptr);
    if (isRunning() && m_pid > 0)
        ::kill(pid_t(-m_pid), SIGKILL);
    if (!m_ended) {
        m_ended = true;
        m_status = -1;
    }
    resumeWaiter();
}
