#include "ZelpApp.h"

#include "AppDelegate.h"
#include "BusinessLogic/BinaryUpdater.h"
#include "BusinessLogic/DownloadManager.h"
#include "BusinessLogic/GitHubAPIClient.h"
#include "BusinessLogic/PlaylistEnumerator.h"
#include "BusinessLogic/ProcessExecutor.h"
#include "Services/ConfigurationService.h"
#include "Services/DownloadHistoryStore.h"
#include "Services/Endpoints.h"
#include "Services/FreedesktopNotificationCenter.h"
#include "Services/NetworkAccess.h"
#include "Services/UpdaterManager.h"
#include "ViewModels/DownloadViewModel.h"
#include "ViewModels/FolderPicker.h"
#include "ViewModels/HistoryViewModel.h"
#include "ViewModels/SettingsViewModel.h"

#include <QSettings>

#include <chrono>
#include <utility>

namespace {
// A cancelled download's child that ignores SIGTERM is killed with its group after this long.
constexpr std::chrono::milliseconds stopGracePeriod { 3000 };
} // namespace

ZelpApp::ZelpApp(QObject *parent)
    : QObject(parent)
{
    const Endpoints endpoints = Endpoints::fromEnvironment();
    QNetworkAccessManager *network = NetworkAccess::shared();

    m_appDelegate = std::make_unique<AppDelegate>();
    m_historyStore = DownloadHistoryStore::openDefault();
    if (!m_historyStore->damagedFileKeptAs().isEmpty()) {
        const QString kept = m_historyStore->damagedFileKeptAs();
        m_historyRecoveryNotice = HistoryRecoveryNotice {
            QStringLiteral("Download History Could Not Be Read"),
            QStringLiteral("The download history file was damaged, so Zelp started a new, empty "
                           "history. The damaged file was kept as “%1”.")
                .arg(kept),
            kept,
        };
    }
    m_settings = ConfigurationService::createStandardDefaults();
    m_configService = std::make_unique<ConfigurationService>(m_settings.get());
    m_githubAPI = std::make_unique<GitHubAPIClient>(
        network, GitHubAPIClient::latestReleaseEndpoint(endpoints.gitHubAPIBase));
    m_binaryUpdater = std::make_unique<BinaryUpdater>(
        m_githubAPI.get(), network, m_settings.get(), BinaryUpdater::Options::standard(endpoints));
    // One yt-dlp path for the installer, the runner and the playlist enumerator.
    m_ytdlpPath = m_binaryUpdater->binaryPath();
    m_processExecutor
        = std::make_unique<ProcessExecutor>(m_ytdlpPath, network, endpoints.oEmbedURL);
    m_processExecutor->setStopGracePeriod(stopGracePeriod);
    // What downloads of an earlier run that was killed left half-done.
    m_processExecutor->removeAbandonedRunFolders(m_configService->downloadLocation());
    m_playlistEnumerator = std::make_unique<PlaylistEnumerator>(m_ytdlpPath);
    m_notificationCenter = std::make_unique<FreedesktopNotificationCenter>();
    m_downloadManager
        = std::make_unique<DownloadManager>(*m_processExecutor, *m_historyStore, *m_configService,
            m_playlistEnumerator.get(), m_notificationCenter.get(), endpoints.thumbnailHost);
}

ZelpApp::~ZelpApp() = default;

std::optional<ZelpApp::HistoryRecoveryNotice> ZelpApp::takeHistoryRecoveryNotice()
{
    return std::exchange(m_historyRecoveryNotice, std::nullopt);
}

void ZelpApp::contentAppeared(FolderPicker &folderPicker)
{
    if (!m_downloadViewModel)
        m_downloadViewModel = std::make_unique<DownloadViewModel>(*m_downloadManager);
    if (!m_historyViewModel)
        m_historyViewModel = std::make_unique<HistoryViewModel>(*m_historyStore);
    if (!m_settingsViewModel)
        m_settingsViewModel
            = std::make_unique<SettingsViewModel>(*m_configService, *m_binaryUpdater, folderPicker);
    if (!m_updaterManager)
        m_updaterManager = std::make_unique<UpdaterManager>();
    m_appDelegate->handOver(m_binaryUpdater.get(), m_downloadManager.get());
}
