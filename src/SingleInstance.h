#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// Zelp runs once per user session. The first copy holds a lock file and listens on a local socket
// in the runtime folder; a later copy finds the lock held, asks the first one to come forward
// through the socket, and then exits without touching the history, the settings or the tools.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        primary, // this copy runs the application
        secondary, // another copy runs; it was asked to come forward
        unreachable, // another copy holds the lock but did not answer
    };

    // `folder` holds the lock file and the socket: the user's runtime folder in the application.
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or hands over to the copy that holds it (waiting at most `timeoutMs` for it
    // to answer).
    Role start(int timeoutMs = 3000);

    QString socketPath() const;

    // The folder the application uses: $XDG_RUNTIME_DIR, else the temporary folder, with a name
    // that is the user's own.
    static QString defaultFolder();

signals:
    // A later copy was started: the window should come to the front.
    void activationRequested();

private:
    bool listen();
    bool askPrimaryToActivate(int timeoutMs);

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
