// zelp-supervisor: runs one program for Zelp so that nothing the program starts can outlive Zelp.
//
//   zelp-supervisor PARENT STATUS-FD PROGRAM [ARGUMENT...]
//
// Zelp starts it as the leader of a process group of its own, with the kernel's parent-death
// signal set to SIGHUP. The supervisor runs PROGRAM (a path, not searched) in that group and
// stays out of the way: standard input, output and error, the environment and the working
// folder are handed on untouched, and it ends as PROGRAM ended (the same exit status, or killed
// by the same signal). Its own part:
//
// - SIGHUP (Zelp died, however it died) and Zelp no longer being PARENT when the supervisor
//   starts: SIGKILL to the whole group, itself included, so PROGRAM's children (yt-dlp's ffmpeg)
//   go too, even those that ignore SIGTERM.
// - SIGTERM, SIGINT, SIGQUIT sent to the supervisor alone: handed on to PROGRAM.
// - SIGUSR1 (Zelp's "kill it now" once its grace period is over): SIGKILL to the group, the
//   supervisor excepted; it then reports PROGRAM's end as usual, so Zelp learns of the end only
//   once PROGRAM is really gone.
// - PROGRAM has ended but something it started is still in the group: that is killed before the
//   supervisor reports, so no orphan of the run lingers after it.
// - PROGRAM cannot be executed: errno is written to STATUS-FD (4 bytes) and the supervisor exits
//   with 127, so Zelp reports a failed launch as it would without a supervisor. STATUS-FD "-"
//   means there is no such descriptor.
//
// Plain POSIX and no allocation: it is small enough to read in one sitting.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLaunchFailed = 127;
constexpr int kUsage = 126;

bool parseNumber(const char *text, long &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

void writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= size_t(n);
    }
}

// Ends everything of the run. The supervisor leads the group only when Zelp made it so; run by
// hand in someone else's group it ends only its own child.
[[noreturn]] void killRun(pid_t child)
{
    if (::getpgrp() == ::getpid())
        ::kill(0, SIGKILL);
    if (child > 0)
        ::kill(child, SIGKILL);
    ::_exit(128 + SIGKILL);
}

// Kills everything in the group but the supervisor. It steps into its parent's group first, so
// that the signal spares it; when it cannot (no parent any more), the whole group goes.
void killOthers(pid_t child)
{
    const pid_t group = ::getpgrp();
    if (group != ::getpid())
        return;
    if (::setpgid(0, ::getpgid(::getppid())) == 0)
        ::kill(-group, SIGKILL);
    else
        killRun(child);
}

// Ends the supervisor the way its child ended.
[[noreturn]] void endLike(int status)
{
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    const int signalNumber = WTERMSIG(status);
    // The child's core dump, if any, was written already; the supervisor writes none.
    const struct rlimit noCore
    {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signalNumber);
    ::_exit(128 + signalNumber);
}

} // namespace

int main(int argc, char *argv[])
{
    long parent = 0;
    long statusFd = -1;
    if (argc < 4 || !parseNumber(argv[1], parent) || parent <= 0
        || (std::strcmp(argv[2], "-") != 0 && (!parseNumber(argv[2], statusFd) || statusFd < 3))) {
        static const char usage[]
            = "usage: zelp-supervisor PARENT STATUS-FD PROGRAM [ARGUMENT...]\n";
        writeAll(STDERR_FILENO, usage, sizeof usage - 1);
        return kUsage;
    }

    // The signals this process acts on are taken by sigwaitinfo() only; blocked, they wait even
    // when the disposition inherited from Zelp ignores them (SIGHUP under nohup).
    sigset_t watched;
    ::sigemptyset(&watched);
    static const int watchedSignals[] = { SIGCHLD, SIGHUP, SIGUSR1, SIGTERM, SIGINT, SIGQUIT };
    for (const int signalNumber : watchedSignals)
        ::sigaddset(&watched, signalNumber);
    sigset_t formerMask;
    ::sigprocmask(SIG_BLOCK, &watched, &formerMask);

    // Zelp set the parent-death signal before the supervisor was executed; set it again in case
    // the program was started otherwise. Zelp may have died before either took effect: then the
    // supervisor has been handed to another parent, and nobody will send it.
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != pid_t(parent))
        killRun(0);

    // A SIGCHLD that Zelp ignores would make the child reap itself; the child gets Zelp's back.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    struct sigaction formerChildAction
    {
    };
    ::sigaction(SIGCHLD, &defaultAction, &formerChildAction);

    if (statusFd >= 0)
        ::fcntl(int(statusFd), F_SETFD, FD_CLOEXEC);

    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        if (statusFd >= 0)
            writeAll(int(statusFd), &error, sizeof error);
        return kLaunchFailed;
    }
    if (child == 0) {
        // Should the supervisor itself be killed (it outlives the program otherwise), the
        // program goes with it, as it would without a supervisor.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(kLaunchFailed);
        ::sigaction(SIGCHLD, &formerChildAction, nullptr);
        ::sigprocmask(SIG_SETMASK, &formerMask, nullptr);
        ::execv(argv[3], argv + 3);
        const int error = errno;
        if (statusFd >= 0)
            writeAll(int(statusFd), &error, sizeof error);
        ::_exit(kLaunchFailed);
    }
    if (statusFd >= 0)
        ::close(int(statusFd));

    for (;;) {
        siginfo_t info {};
        const int signalNumber = ::sigwaitinfo(&watched, &info);
        if (signalNumber < 0)
            continue; // EINTR: a stop and continue, say
        switch (signalNumber) {
        case SIGCHLD: {
            int status = 0;
            pid_t ended = 0;
            do
                ended = ::waitpid(child, &status, WNOHANG);
            while (ended < 0 && errno == EINTR);
            if (ended == child) {
                killOthers(child);
                endLike(status);
            }
            break;
        }
        case SIGHUP:
            killRun(child);
        case SIGUSR1:
            killOthers(child);
            break;
        default:
            ::kill(child, signalNumber);
            break;
        }
    }
}
