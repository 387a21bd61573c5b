/*
 * Keeps one running copy per user: start() tries the lock file without waiting. The winner listens
 * on a local socket, while a later copy connects, sends an activate line and waits for an ok line.
 * The server stays in m_server until destruction closes it, and QLockFile's own destructor
 * releases the lock.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {
// Both messages end in a newline, so each side waits for a whole line before it compares.
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_lock(QDir(folder).filePath(QStringLiteral("zelp.lock")))
{
    // A lock left by a copy that died is taken over at once; a live copy keeps it.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder()
{
    // When no runtime folder is known, a name that carries the uid, such as zelp-1000, keeps users
    // apart in the shared temporary folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("zelp-") + QString::number(::getuid()));
    return folder;
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("zelp.socket"));
}

SingleInstance::Role SingleInstance::start(int timeoutMs)
{
    QDir().mkpath(m_folder);
    QFile::setPermissions(
        m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A zero timeout makes tryLock answer at once; a copy that holds the lock but fails to listen
    // still gives unreachable.
    if (m_lock.tryLock(0))
        return listen() ? Role::primary : Role::unreachable;
    return askPrimaryToActivate(timeoutMs) ? Role::secondary : Role::unreachable;
}

bool SingleInstance::listen()
{
    // The lock is ours, so a socket file left behind belongs to a copy that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                // A partial line waits for a later readyRead; any other whole line gets no answer,
                // and the socket is closed either way.
                if (socket->readLine() == activateMessage) {
                    socket->write(acknowledgement);
                    socket->flush();
                    emit activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

// The first copy may still be starting (lock taken, socket not yet listening): try again until
// the time is up.
bool SingleInstance::askPrimaryToActivate(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // Each wait gets the deadline's remaining time, but at least 1 ms, since Qt reads -1 as no
        // limit.
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(activateMessage);
            socket.flush();
            while (!socket.canReadLine()
                && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) { }
            if (socket.canReadLine() && socket.readLine() == acknowledgement)
                return true;
        }
        // A 50 ms pause between attempts avoids polling a primary that is not yet listening in a
        // tight loop.
        QThread::msleep(50);
    }
    return false;
}
