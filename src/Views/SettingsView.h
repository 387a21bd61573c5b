#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class QScrollArea;
class SettingsViewModel;
class UpdaterManager;

// The window's Settings section: a grouped form over the settings view model. It holds no state
// of its own: every value it shows is a property of the view model, every change goes through
// one of the view model's methods at once, and the view model's error text closes the form in
// red while there is one.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    // What the About section shows besides its fixed texts.
    struct About
    {
        // The build's short version; none shows "1.0.0".
        std::optional<QString> appVersion;
        // The maker's web site; empty leaves the link out.
        QUrl websiteURL;
    };
    // The build's version and the web-site build setting.
    static About standardAbout();

    // The updater manager is kept for the window but never asked anything here: "Check for
    // Updates" concerns yt-dlp, not the application. It may be null.
    SettingsView(
        SettingsViewModel &viewModel, UpdaterManager *updaterManager, QWidget *parent = nullptr);
    SettingsView(SettingsViewModel &viewModel, UpdaterManager *updaterManager, const About &about,
        QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsViewModel &viewModel() const { return m_viewModel; }
    UpdaterManager *updaterManager() const { return m_updaterManager; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

    // The version shown after "Zelp Version:".
    static QString appVersion(const std::optional<QString> &shortVersion);

private:
    SettingsViewModel &m_viewModel;
    UpdaterManager *m_updaterManager;
    QScrollArea *m_scrollArea;
};
