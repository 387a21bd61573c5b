#include "Views/FileActions.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

FileActions::FileActions(QObject *parent)
    : FileActions(
        QDBusConnection::sessionBus(), defaultRevealTimeout,
        [](const QUrl &url) { QDesktopServices::openUrl(url); }, parent)
{
}

FileActions::FileActions(const QDBusConnection &connection, std::chrono::milliseconds revealTimeout,
    Opener opener, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_revealTimeoutMs(static_cast<int>(revealTimeout.count()))
    , m_opener(std::move(opener))
{
}

void FileActions::openFile(const QUrl &fileURL)
{
    if (fileURL.isValid() && !fileURL.isEmpty())
        m_opener(fileURL);
}

void FileActions::revealFile(const QUrl &fileURL)
{
    if (!fileURL.isValid() || fileURL.isEmpty())
        return;
    auto openFolder = [this, fileURL] {
        m_opener(containingFolder(fileURL));
        emit revealHandled(fileURL, false);
    };
    if (!m_connection.isConnected()) {
        openFolder();
        return;
    }

    QDBusMessage message = QDBusMessage::createMethodCall(
        fileManagerService, fileManagerPath, fileManagerService, QStringLiteral("ShowItems"));
    // No startup id: Qt offers no activation token to pass on.
    message << QStringList { fileURL.toString(QUrl::FullyEncoded) } << QString();
    auto *watcher
        = new QDBusPendingCallWatcher(m_connection.asyncCall(message, m_revealTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, fileURL, openFolder](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            // Not registered, failed or timed out: the user still gets a window on the file.
            if (call->isError())
                openFolder();
            else
                emit revealHandled(fileURL, true);
        });
}

QUrl FileActions::containingFolder(const QUrl &fileURL)
{
    if (fileURL.isLocalFile())
        return QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).path());
    return fileURL.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
