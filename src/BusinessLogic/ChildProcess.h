#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>

// One run of a program as a child process, awaited without blocking the event loop. Both pipes
// are read on the event loop as data arrives, so the child never stalls on a full pipe, and what
// is left in them when it exits is read before the run ends. Standard input is the null device;
// the environment and, unless set, the working folder are the application's.
//
// The program runs under zelp-supervisor (installed with the application), which leads a process
// group of its own: stop() reaches everything the program started (yt-dlp's ffmpeg, for one), and
// when the application dies, however it dies (a crash, SIGKILL), the kernel tells the supervisor,
// which kills the whole group. The supervisor is transparent: the program's output, exit status
// and failed launches read as if it ran alone, and what the program leaves running when it ends
// is killed. Without a supervisor (none found) the program leads the group itself and only it is
// killed with the application.
//
// Start runs from the main thread: the kernel's parent-death signal follows the thread that
// started the child.
class ChildProcess : public QObject
{
    Q_OBJECT
public:
    using ChunkHandler = std::function<void(const QByteArray &chunk)>;

    // The supervisor's path: zelp-supervisor beside the running executable, else where the
    // installation puts it relative to the executable; empty when there is none.
    static QString supervisorProgram();

    ChildProcess(const QString &program, const QStringList &arguments, QObject *parent = nullptr);
    ~ChildProcess() override;

    // Replaces the arguments given to the constructor. Set before run().
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    // The folder the child starts in (the application's when none is set). Set before run().
    void setWorkingFolder(const QString &folder) { m_process.setWorkingDirectory(folder); }
    // Hands each standard-output chunk to the handler as it arrives (the rest left at the exit
    // included) instead of collecting it. Set before run().
    void setStandardOutputHandler(ChunkHandler handler);

    // Starts the child and resumes once it has exited and both pipes are drained. Answers the
    // termination status: the exit code, the signal number for a child ended by a signal, or -1
    // when the child could not be launched. Call once.
    QCoro::Task<int> run();

    bool launchFailed() const { return m_launchFailed; }
    bool supervised() const { return m_supervised; }
    // The platform's description of a failed launch.
    QString launchError() const { return m_launchError; }
    QByteArray standardOutput() const { return m_standardOutput; }
    QByteArray standardError() const { return m_standardError; }
    bool isRunning() const { return m_started && !m_ended; }
    qint64 processId() const { return m_pid; }

    // Asks the child's process group to end (SIGTERM) and kills the group (SIGKILL) once the grace
    // period has passed, whether or not the child itself ended meanwhile: a grandchild that ignores
    // SIGTERM must not outlive the run. Under the supervisor the run ends only once the program is
    // gone: the supervisor does the killing and reports after it.
    void stop(std::chrono::milliseconds grace);
    // For an owner that goes away while the child runs: kills the group at once and ends the
    // waiting run before returning, so that its frame is not left suspended for ever. run() then
    // answers -1 (or the status of a child that had already ended) and abandoned() is true; the
    // run must then leave its owner alone. The waiting frame usually owns this object: it may be
    // gone when this returns. A run not started yet never starts.
    void abandon();
    bool abandoned() const { return m_abandoned; }

private:
    struct EndAwaiter
    {
        ChildProcess *child;
        bool await_ready() const noexcept { return child->m_ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { child->m_waiter = waiter; }
        int await_resume() const noexcept { return child->m_status; }
    };

    void prepare();
    void readStandardOutput();
    void readStandardError();
    void finish(int status);
    void resumeWaiter();

    QProcess m_process;
    QString m_program;
    QStringList m_arguments;
    ChunkHandler m_outputHandler;
    QByteArray m_standardOutput;
    QByteArray m_standardError;
    QString m_launchError;
    qint64 m_pid = 0;
    int m_status = -1;
    bool m_started = false;
    bool m_ended = false;
    bool m_launchFailed = false;
    bool m_abandoned = false;
    bool m_stopRequested = false;
    bool m_supervised = false;
    // Read end of the pipe on which the supervisor reports a program it could not execute.
    int m_launchStatusFd = -1;
    int m_reportFd = -1; // its write end, until the child has been started
    std::coroutine_handle<> m_waiter;
};
