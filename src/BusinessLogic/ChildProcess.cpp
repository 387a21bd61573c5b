#include "BusinessLogic/ChildProcess.h"

#include "Utilities/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

ChildProcess::ChildProcess(const QString &program, const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_arguments(arguments)
{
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
            int launchError = 0;
            if (m_launchStatusFd >= 0
                && ::read(m_launchStatusFd, &launchError, sizeof launchError)
                    == ssize_t(sizeof launchError)) {
                // As QProcess words a failed exec of its own.
                m_launchFailed = true;
                m_launchError = QStringLiteral("execvp: ") + qt_error_string(launchError);
                finish(-1);
                return;
            }
            // A child ended by a signal reports the signal's number; it must never read as success.
            const int termination = status == QProcess::CrashExit && exitCode == 0 ? -1 : exitCode;
            finish(termination);
        });
}

QString ChildProcess::supervisorProgram()
{
    static const QString found = [] {
        const QString folder = QCoreApplication::applicationDirPath();
        if (folder.isEmpty())
            return QString();
        for (const QString &candidate : { folder + QStringLiteral("/zelp-supervisor"),
                 folder + QLatin1Char('/') + QStringLiteral(ZELP_SUPERVISOR_FROM_BINDIR) }) {
            const QFileInfo file(candidate);
            if (file.isFile() && file.isExecutable())
                return QDir::cleanPath(file.absoluteFilePath());
        }
        ZLOG_WARNING(QStringLiteral("zelp-supervisor not found beside ") + folder
            + QStringLiteral(": children that a tool starts may outlive Zelp if it is killed"));
        return QString();
    }();
    return found;
}

void ChildProcess::prepare()
{
    m_process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    const QString supervisor = supervisorProgram();
    int pipeFds[2] = { -1, -1 };
    if (supervisor.isEmpty() || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Runs in the child between fork and exec: only async-signal-safe calls belong here.
        m_process.setChildProcessModifier([parent] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The application may have died before the request was made; then nobody will send
            // the signal, and the child must not run on.
            if (::getppid() != parent)
                ::_exit(127);
        });
        return;
    }

    m_supervised = true;
    m_launchStatusFd = pipeFds[0];
    const int reportFd = pipeFds[1];
    // A program without a slash is searched in PATH here, as QProcess would; the supervisor
    // executes the path it is given.
    QString program = m_program;
    if (!program.contains(QLatin1Char('/'))) {
        if (const QString found = QStandardPaths::findExecutable(program); !found.isEmpty())
            program = found;
    }
    m_arguments.prepend(program);
    m_arguments.prepend(QString::number(reportFd));
    m_arguments.prepend(QString::number(parent));
    m_program = supervisor;
    m_process.setChildProcessModifier([parent, reportFd] {
        ::setpgid(0, 0);
        ::fcntl(reportFd, F_SETFD, 0);
        // SIGHUP, not SIGKILL: the supervisor takes it as the cue to kill the whole group.
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (::getppid() != parent)
            ::_exit(127);
    });
    // Closed in this process once the child has it; see run().
    m_reportFd = reportFd;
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
    if (m_reportFd >= 0)
        ::close(m_reportFd);
    if (m_launchStatusFd >= 0)
        ::close(m_launchStatusFd);
}

void ChildProcess::setStandardOutputHandler(ChunkHandler handler)
{
    m_outputHandler = std::move(handler);
}

QCoro::Task<int> ChildProcess::run()
{
    if (m_abandoned)
        co_return -1;
    prepare();
    m_process.start(m_program, m_arguments);
    if (m_reportFd >= 0) {
        ::close(m_reportFd);
        m_reportFd = -1;
    }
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
    const QPointer<ChildProcess> self(this);
    const bool supervised = m_supervised;
    QTimer::singleShot(grace, QCoreApplication::instance(), [self, group, supervised] {
        // A supervisor that still runs kills the rest of the group itself and reports only once
        // the program is gone, so the run never ends while its program still lives.
        if (supervised && self && self->isRunning())
            ::kill(group, SIGUSR1);
        else
            ::kill(-group, SIGKILL);
    });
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
