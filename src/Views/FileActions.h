#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>

// Opens a downloaded file with its default application, or shows it selected in the file
// manager. Nothing is reported to the user: a file that was moved or deleted simply does not
// open.
class FileActions : public QObject
{
    Q_OBJECT
public:
    // Hands a URL to the desktop's default handler (QDesktopServices::openUrl in the app).
    using Opener = std::function<void(const QUrl &)>;

    static constexpr std::chrono::milliseconds defaultRevealTimeout { 3000 };

    // On the session bus, opening with QDesktopServices.
    explicit FileActions(QObject *parent = nullptr);
    FileActions(const QDBusConnection &connection, std::chrono::milliseconds revealTimeout,
        Opener opener, QObject *parent = nullptr);

    void openFile(const QUrl &fileURL);
    // Asks the file manager (org.freedesktop.FileManager1) to show the file selected, without
    // waiting for it; when no file manager answers, opens the folder that holds the file.
    void revealFile(const QUrl &fileURL);

    // The folder that holds the file ("file:///a/b.mp4" gives "file:///a").
    static QUrl containingFolder(const QUrl &fileURL);

signals:
    // A reveal is settled: shown by the file manager, or its folder handed to the opener.
    void revealHandled(const QUrl &fileURL, bool shownByFileManager);

private:
    QDBusConnection m_connection;
    int m_revealTimeoutMs;
    Opener m_opener;
};
