#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Makes SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C in a terminal, kill) the application's normal
// way out: while the application's event loop runs, each calls QCoreApplication::quit(), so the
// running downloads are stopped on the way out as on Quit. The handler only writes the signal's
// number to a pipe, which the event loop reads. A signal the process ignores (SIGHUP under nohup)
// stays ignored. One instance at a time; its destruction restores the former handling.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // False when the signals could not be taken over (another instance lives, no pipe).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // A quitting signal was read; quit() is called right after.
    void received(int signalNumber);

private:
    void readPipe();
    void restore();

    static constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
    struct sigaction m_former[std::size(kSignals)] {};
    bool m_installed[std::size(kSignals)] {};
    int m_pipe[2] = { -1, -1 };
    QSocketNotifier *m_notifier = nullptr;
};
