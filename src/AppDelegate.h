#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class BinaryUpdater;
class DownloadManager;
class PingService;
class VersionGateManager;

// The application's launch and shut-down duties: the install/launch ping, the version gate, the
// check that yt-dlp, ffmpeg and Deno are present, and cancelling running downloads when the
// application quits. Publishes the yt-dlp outcome and the version gate's update address.
class AppDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool binaryReady READ binaryReady NOTIFY binaryReadyChanged)
    Q_PROPERTY(QString binaryError READ binaryErrorText NOTIFY binaryErrorChanged)
    Q_PROPERTY(QUrl requiredUpdateURL READ requiredUpdateURLValue NOTIFY requiredUpdateURLChanged)

public:
    // The gate and the ping default to the process's shared instances.
    explicit AppDelegate(QObject *parent = nullptr);
    AppDelegate(VersionGateManager &versionGate, PingService &ping, QObject *parent = nullptr);

    BinaryUpdater *binaryUpdater() const { return m_binaryUpdater; }
    DownloadManager *downloadManager() const { return m_downloadManager; }
    bool binaryReady() const { return m_binaryReady; }
    const std::optional<QString> &binaryError() const { return m_binaryError; }
    QString binaryErrorText() const { return m_binaryError.value_or(QString()); }
    const std::optional<QUrl> &requiredUpdateURL() const { return m_requiredUpdateURL; }
    QUrl requiredUpdateURLValue() const { return m_requiredUpdateURL.value_or(QUrl()); }

    // The window's hand-over of the two services it reaches the delegate with. The launch check
    // waits for the first hand-over, so it always finds the updater.
    void handOver(BinaryUpdater *binaryUpdater, DownloadManager *downloadManager);

    // Starts the ping, the version gate and (once the services are handed over) the launch check
    // on later turns of the event loop; returns at once.
    void applicationDidFinishLaunching();
    // Ends the updater's running version queries and cancels every running download before
    // returning, and starts no other: each yt-dlp child's process group has been told to end (and
    // is killed after the executor's grace period, or when the executor goes away), and the runs
    // whose children have ended have removed their unfinished files. Waits at most `limit` for
    // that.
    void applicationWillTerminate(std::chrono::milliseconds limit = std::chrono::seconds(5));

    QCoro::Task<void> ensureBinaryOnLaunch();
    QCoro::Task<void> cancelActiveDownloadsOnTermination();

signals:
    void binaryReadyChanged();
    void binaryErrorChanged();
    void requiredUpdateURLChanged();
    // The launch check has run to its end (whatever its outcome).
    void launchCheckFinished();

private:
    QCoro::Task<void> runVersionGate();
    void startLaunchCheckIfDue();
    void setBinaryReady(bool ready);
    void setBinaryError(std::optional<QString> error);

    VersionGateManager &m_versionGate;
    PingService &m_ping;
    BinaryUpdater *m_binaryUpdater = nullptr;
    DownloadManager *m_downloadManager = nullptr;
    bool m_binaryReady = false;
    std::optional<QString> m_binaryError;
    std::optional<QUrl> m_requiredUpdateURL;
    bool m_launched = false;
    bool m_launchCheckStarted = false;
};
