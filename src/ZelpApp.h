#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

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
    // Throws AppError when the history store cannot be opened; nothing else can fail here. A
    // damaged history file does not count: it is put aside and an empty history begun (below).
    explicit ZelpApp(QObject *parent = nullptr);
    ~ZelpApp() override;

    // For an alert that the window shows once, when it first appears: this start found the
    // history file damaged, kept it under another name and began an empty history.
    struct HistoryRecoveryNotice
    {
        QString title;
        QString message;
        QString damagedFilePath; // where the damaged file is now
    };
    // Present only when the history was reset at this start, until taken.
    const std::optional<HistoryRecoveryNotice> &historyRecoveryNotice() const
    {
        return m_historyRecoveryNotice;
    }
    // Hands the notice over and clears it, so that it is shown only once.
    std::optional<HistoryRecoveryNotice> takeHistoryRecoveryNotice();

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
    std::optional<HistoryRecoveryNotice> m_historyRecoveryNotice;
};
