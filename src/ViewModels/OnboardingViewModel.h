#pragma once

#include <QCoroTask>
#include <QString>

class ConfigurationService;
class FolderPicker;
class SettingsViewModel;

// The first-run question of where downloads go: whether it is still to be asked, and its two
// answers. The answer is a flag in the settings store that is only ever set, never cleared.
class OnboardingViewModel
{
public:
    // The three must outlive this object.
    OnboardingViewModel(
        ConfigurationService &configService, SettingsViewModel &settings, FolderPicker &picker);

    bool hasCompletedOnboarding() const;
    void completeOnboarding();

    // The folder the question shows: the settings screen's download folder, as a path.
    QString downloadFolderPath() const;

    // Lets the user pick a folder and, when one comes back, stores it as the download folder and
    // shows it on the settings screen. The folder is stored unchecked: the first run takes the
    // user's word for it.
    QCoro::Task<void> selectDownloadFolder();

    static QString pickerMessage();

private:
    ConfigurationService &m_configService;
    SettingsViewModel &m_settings;
    FolderPicker &m_picker;
};
