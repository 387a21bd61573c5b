/*
 * Answers the first-run question of where downloads go. It reads and sets the completion flag in
 * the configuration service, shows the settings view model's folder as a local path, and lets the
 * user pick a folder. A picked folder is written first to the configuration service and then to
 * the settings view model, so the settings screen shows it.
 */
#include "ViewModels/OnboardingViewModel.h"

#include "Services/ConfigurationService.h"
#include "ViewModels/FolderPicker.h"
#include "ViewModels/SettingsViewModel.h"

#include <QCoreApplication>
#include <QUrl>

OnboardingViewModel::OnboardingViewModel(
    ConfigurationService &configService, SettingsViewModel &settings, FolderPicker &picker)
    : m_configService(configService)
    , m_settings(settings)
    , m_picker(picker)
{
}

bool OnboardingViewModel::hasCompletedOnboarding() const
{
    return m_configService.hasCompletedOnboarding();
}

void OnboardingViewModel::completeOnboarding()
{
    m_configService.setHasCompletedOnboarding(true);
}

QString OnboardingViewModel::downloadFolderPath() const
{
    // toLocalFile gives an empty string when the stored URL is not a local-file URL.
    return m_settings.downloadLocation().toLocalFile();
}

QCoro::Task<void> OnboardingViewModel::selectDownloadFolder()
{
    // A cancelled dialog or an empty path stores nothing. Completing onboarding is a separate
    // call, so picking a folder does not complete it.
    const std::optional<QString> chosen = co_await m_picker.chooseFolder(pickerMessage());
    if (!chosen || chosen->isEmpty())
        co_return;
    const QUrl folder = QUrl::fromLocalFile(*chosen);
    m_configService.setDownloadLocation(folder);
    m_settings.setDownloadLocation(folder);
}

QString OnboardingViewModel::pickerMessage()
{
    return QCoreApplication::translate(
        "OnboardingViewModel", "Choose a folder for saving downloaded videos");
}
