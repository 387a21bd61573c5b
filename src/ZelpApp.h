#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AppDelegate;
class BinaryUpdater;
class ConfigurationService;
class DownloadHistoryStore;
class DownloadManager;
class DownloadViewModel;
class FolderPicker;
class GitHubAPIClient;
class HistoryViewModel;
class NotificationCenter;
class PlaylistEnumerator;
class ProcessExecutor;
class QSettings;
class SettingsViewModel;
class UpdaterManager;

// The application: builds every long-lived service exactly once, in a fixed order, and owns them
// for the life of the process. The view models and the updater manager are made when the
// window's content is first built.
class ZelpApp : public QObject
{
    Q_OBJECT
public:
    // Throws AppError when the history store cannot be opened; nothing else can fail here.
    explicit ZelpApp(QObject *parent = nullptr);
    ~ZelpApp() override;

    AppDelegate &appDelegate() { return *m_appDelegate; }
    DownloadHistoryStore &historyStore() { return *m_historyStore; }
    ConfigurationService &configService() { return *m_configService; }
    BinaryUpdater &binaryUpdater() { return *m_binaryUpdater; }
    ProcessExecutor &processExecutor() { return *m_processExecutor; }
    PlaylistEnumerator &playlistEnumerator() { return *m_playlistEnumerator; }
    DownloadManager &downloadManager() { return *m_downloadManager; }
    QString ytdlpPath() const { return m_ytdlpPath; }

    // The window's content appeared: makes the view models and the updater manager on the first
    // call (the same objects afterwards) and hands the services to the delegate.
    void contentAppeared(FolderPicker &folderPicker);

    // Null until the content first appeared.
    DownloadViewModel *downloadViewModel() const { return m_downloadViewModel.get(); }
    HistoryViewModel *historyViewModel() const { return m_historyViewModel.get(); }
    SettingsViewModel *settingsViewModel() const { return m_settingsViewModel.get(); }
    UpdaterManager *updaterManager() const { return m_updaterManager.get(); }

private:
    // Declared in construction order; destroyed in reverse, so the view models go first and the
    // process runners (which stop their children) after the manager.
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<DownloadHistoryStore> m_historyStore;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ConfigurationService> m_configService;
    std::unique_ptr<GitHubAPIClient> m_githubAPI;
    std::unique_ptr<BinaryUpdater> m_binaryUpdater;
    QString m_ytdlpPath;
    std::unique_ptr<ProcessExecutor> m_processExecutor;
    std::unique_ptr<PlaylistEnumerator> m_playlistEnumerator;
    std::unique_ptr<NotificationCenter> m_notificationCenter;
    std::unique_ptr<DownloadManager> m_downloadManager;
    std::unique_ptr<DownloadViewModel> m_downloadViewModel;
    std::unique_ptr<HistoryViewModel> m_historyViewModel;
    std::unique_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<UpdaterManager> m_updaterManager;
};
