#pragma once

#include "Views/SettingsForm.h"

#include <QUrl>

#include <optional>

class ActivityIndicator;
class QComboBox;
class QLineEdit;
class QPushButton;
class SettingsViewModel;
class ToggleSwitch;

// The sections of the settings screen. Each one shows published properties of the settings view
// model and hands every change straight to one of its methods; none keeps a value of its own.

// "Downloads": the download folder's name and the button that changes it.
class DownloadsSection : public FormSection
{
    Q_OBJECT

public:
    explicit DownloadsSection(SettingsViewModel &viewModel, QWidget *parent = nullptr);

    // The last component of a folder's path ("Downloads" for /home/a/Downloads).
    static QString folderName(const QUrl &folder);

private:
    void refresh();

    SettingsViewModel &m_viewModel;
    ElidedLabel *m_folderName;
};

// "Download Engine": the installed yt-dlp version, the update check and an available update.
class EngineSection : public FormSection
{
    Q_OBJECT

public:
    explicit EngineSection(SettingsViewModel &viewModel, QWidget *parent = nullptr);

private:
    void refresh();

    SettingsViewModel &m_viewModel;
    ActivityIndicator *m_checking;
    QWidget *m_checkingGap;
    StyledLabel *m_version;
    FadingSymbol *m_upToDate;
    QPushButton *m_checkButton;
    FormRow *m_updateRow;
    StyledLabel *m_updateText;
    ActivityIndicator *m_installing;
    QPushButton *m_installButton;
};

// "Advanced": browser cookies, with the browser and a warning while they are on.
class AdvancedSection : public FormSection
{
    Q_OBJECT

public:
    explicit AdvancedSection(SettingsViewModel &viewModel, QWidget *parent = nullptr);

private:
    void refresh();

    SettingsViewModel &m_viewModel;
    ToggleSwitch *m_cookiesSwitch;
    FormRow *m_noteRow;
    FormRow *m_browserRow;
    QComboBox *m_browser;
    FormRow *m_warningRow;
    StyledLabel *m_warning;
};

// "Subtitles": the switch, with the format and the language while it is on.
class SubtitlesSection : public FormSection
{
    Q_OBJECT

public:
    explicit SubtitlesSection(SettingsViewModel &viewModel, QWidget *parent = nullptr);

private:
    void refresh();

    SettingsViewModel &m_viewModel;
    ToggleSwitch *m_subtitlesSwitch;
    FormRow *m_formatRow;
    QComboBox *m_format;
    FormRow *m_languageRow;
    QLineEdit *m_language;
};

// "About": the application's version, the maker's web site when there is one, the credit.
class AboutSection : public FormSection
{
    Q_OBJECT

public:
    // An empty or unusable address leaves the link out.
    AboutSection(const QString &appVersion, const QUrl &websiteURL, QWidget *parent = nullptr);

    // "Visit " and the site's host name without a leading "www.".
    static QString websiteLabel(const QUrl &websiteURL);
    // Only http and https addresses with a host are offered to the browser.
    static bool isUsableWebsite(const QUrl &websiteURL);
};

// The view model's error text in red, in a section without a header, while there is one.
class ErrorSection : public FormSection
{
    Q_OBJECT

public:
    explicit ErrorSection(SettingsViewModel &viewModel, QWidget *parent = nullptr);

private:
    void refresh();

    SettingsViewModel &m_viewModel;
    StyledLabel *m_text;
};
