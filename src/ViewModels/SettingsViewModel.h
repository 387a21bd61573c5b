#pragma once

#include "BusinessLogic/UpdateInfo.h"
#include "Models/CookieBrowser.h"
#include "Models/SubtitleFormat.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class BinaryUpdater;
class ConfigurationService;
class FolderPicker;

// State behind the settings screen: the download folder, the installed yt-dlp version with its
// update check and installation, the cookie and subtitle options, and one error text. The
// options are read from the settings store once, at creation, and each change is written back
// before the property changes. Shortly after creation a start-up task checks for a newer
// yt-dlp and installs it without asking.
//
// Every coroutine re-checks that the view model still exists after each suspension, so one
// that is destroyed while a check, an installation or a sleep is pending is left alone when
// that work resumes.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl downloadLocation READ downloadLocation WRITE setDownloadLocation NOTIFY
            downloadLocationChanged)
    Q_PROPERTY(
        QString currentYtdlpVersion READ currentYtdlpVersion NOTIFY currentYtdlpVersionChanged)
    Q_PROPERTY(std::optional<UpdateInfo> availableYtdlpUpdate READ availableYtdlpUpdate NOTIFY
            availableYtdlpUpdateChanged)
    Q_PROPERTY(
        bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)
    Q_PROPERTY(bool isUpdatingYtdlp READ isUpdatingYtdlp NOTIFY isUpdatingYtdlpChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool cookiesEnabled READ cookiesEnabled WRITE setCookiesEnabled NOTIFY
            cookiesEnabledChanged)
    Q_PROPERTY(CookieBrowser selectedCookieBrowser READ selectedCookieBrowser WRITE setCookieBrowser
            NOTIFY selectedCookieBrowserChanged)
    Q_PROPERTY(QString cookieBrowserWarning READ cookieBrowserWarningText NOTIFY
            cookieBrowserWarningChanged)
    Q_PROPERTY(bool subtitlesEnabled READ subtitlesEnabled WRITE setSubtitlesEnabled NOTIFY
            subtitlesEnabledChanged)
    Q_PROPERTY(SubtitleFormat subtitleFormat READ subtitleFormat WRITE setSubtitleFormat NOTIFY
            subtitleFormatChanged)
    Q_PROPERTY(QString subtitleLanguage READ subtitleLanguage WRITE setSubtitleLanguage NOTIFY
            subtitleLanguageChanged)

public:
    // The start-up task's waits. Tests shorten them.
    struct Timings
    {
        // From creation to the start-up check.
        std::chrono::milliseconds startupDelay { std::chrono::seconds(5) };
        // A release check younger than this is not repeated at start-up.
        std::chrono::milliseconds updateCheckInterval { std::chrono::seconds(86400) };
        // Before the one retry of a failed version query.
        std::chrono::milliseconds versionRetryDelay { std::chrono::seconds(10) };
    };

    // The three services must outlive the view model. Nothing runs during construction; the
    // start-up task begins on a later turn of the event loop.
    SettingsViewModel(ConfigurationService &configService, BinaryUpdater &binaryUpdater,
        FolderPicker &folderPicker, QObject *parent = nullptr);
    SettingsViewModel(ConfigurationService &configService, BinaryUpdater &binaryUpdater,
        FolderPicker &folderPicker, Timings timings, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    QUrl downloadLocation() const { return m_downloadLocation; }
    QString currentYtdlpVersion() const { return m_currentYtdlpVersion; }
    std::optional<UpdateInfo> availableYtdlpUpdate() const { return m_availableYtdlpUpdate; }
    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    bool isUpdatingYtdlp() const { return m_isUpdatingYtdlp; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool cookiesEnabled() const { return m_cookiesEnabled; }
    CookieBrowser selectedCookieBrowser() const { return m_selectedCookieBrowser; }
    const std::optional<QString> &cookieBrowserWarning() const { return m_cookieBrowserWarning; }
    QString cookieBrowserWarningText() const { return m_cookieBrowserWarning.value_or(QString()); }
    bool subtitlesEnabled() const { return m_subtitlesEnabled; }
    SubtitleFormat subtitleFormat() const { return m_subtitleFormat; }
    QString subtitleLanguage() const { return m_subtitleLanguage; }

    // Checks for a newer yt-dlp and refreshes the version text. Never throws.
    QCoro::Task<void> checkForUpdates();
    // Lets the user pick the download folder; a usable one is stored. Never throws.
    QCoro::Task<void> chooseDownloadLocation();
    // Installs availableYtdlpUpdate, when there is one. Never throws.
    QCoro::Task<void> installYtdlpUpdate();

    // Each writes the settings store first, then the property.
    void setCookiesEnabled(bool enabled);
    void setCookieBrowser(CookieBrowser browser);
    void setSubtitlesEnabled(bool enabled);
    void setSubtitleFormat(SubtitleFormat format);
    void setSubtitleLanguage(const QString &language);

    // Only the shown folder: for a caller that has stored the folder itself (the first-run
    // sheet). It stores nothing, so no control is ever bound to it: the settings screen shows
    // the folder read-only and changes it only through chooseDownloadLocation(), which checks
    // the folder and stores it.
    void setDownloadLocation(const QUrl &folder);

    void validateCookieBrowser();

signals:
    void downloadLocationChanged();
    void currentYtdlpVersionChanged();
    void availableYtdlpUpdateChanged();
    void isCheckingForUpdatesChanged();
    void isUpdatingYtdlpChanged();
    void errorMessageChanged();
    void cookiesEnabledChanged();
    void selectedCookieBrowserChanged();
    void cookieBrowserWarningChanged();
    void subtitlesEnabledChanged();
    void subtitleFormatChanged();
    void subtitleLanguageChanged();
    // The start-up task has ended, after its check and any installation.
    void startupUpdateCheckFinished();

private:
    QCoro::Task<void> runStartupUpdateCheck();

    void setCurrentYtdlpVersion(const QString &version);
    void setAvailableYtdlpUpdate(std::optional<UpdateInfo> update);
    void setCheckingForUpdates(bool checking);
    void setUpdatingYtdlp(bool updating);
    void setErrorMessage(std::optional<QString> message);
    void setCookieBrowserWarning(std::optional<QString> warning);

    ConfigurationService &m_configService;
    BinaryUpdater &m_binaryUpdater;
    FolderPicker &m_folderPicker;
    const Timings m_timings;

    QUrl m_downloadLocation;
    QString m_currentYtdlpVersion;
    std::optional<UpdateInfo> m_availableYtdlpUpdate;
    bool m_isCheckingForUpdates = false;
    bool m_isUpdatingYtdlp = false;
    std::optional<QString> m_errorMessage;
    bool m_cookiesEnabled = false;
    CookieBrowser m_selectedCookieBrowser = CookieBrowser::chrome;
    std::optional<QString> m_cookieBrowserWarning;
    bool m_subtitlesEnabled = false;
    SubtitleFormat m_subtitleFormat = SubtitleFormat::srt;
    QString m_subtitleLanguage;
};
