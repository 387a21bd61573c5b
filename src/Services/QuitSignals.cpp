#include "Services/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end, for the handler; -1 while no instance listens.
std::atomic<int> s_writeEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: an atomic load and write(2), with errno kept for the code it interrupted.
void writeSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = s_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request to quit; the byte is not needed.
        if (::write(fd, &byte, 1) < 0) { }
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // Children must not inherit the pipe, and the handler must never block on it.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    int expected = -1;
    if (!s_writeEnd.compare_exchange_strong(expected, m_pipe[1])) {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action
    {
    };
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], nullptr, &m_former[i]) != 0)
            continue;
        if (m_former[i].sa_handler == SIG_IGN)
            continue;
        m_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    restore();
    if (m_pipe[1] >= 0) {
        int expected = m_pipe[1];
        s_writeEnd.compare_exchange_strong(expected, -1);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
}

void QuitSignals::restore()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_former[i], nullptr);
        m_installed[i] = false;
    }
}

void QuitSignals::readPipe()
{
    unsigned char numbers[64];
    const ssize_t count = ::read(m_pipe[0], numbers, sizeof numbers);
    if (count <= 0)
        return;
    // Quitting again while the application quits changes nothing: the way out is bounded.
    for (ssize_t i = 0; i < count; ++i)
        emit received(numbers[i]);
    QCoreApplication::quit();
}
