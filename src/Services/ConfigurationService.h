#pragma once

#include "Models/CookieBrowser.h"
#include "Models/DownloadFormat.h"
#include "Models/DownloadOptions.h"
#include "Models/SubtitleFormat.h"

#include <QAnyStringView>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// Typed access to the download folder, the download options and the first-run flag in the settings
// store. Every part above the services reads and writes these settings only here. It keeps
// no values of its own: every read goes to the store, so a change made there by anyone is seen
// by the next read. Reading never fails; absent or unusable values read as the defaults.
class ConfigurationService
{
public:
    // Over the application's standard store (~/.config/Zelp/Zelp.conf).
    ConfigurationService();
    // Over a store that the caller owns and keeps alive. `downloadsFolder` answers the user's
    // Downloads folder, or an empty text when the platform reports none.
    explicit ConfigurationService(
        QSettings *defaults, std::function<QString()> downloadsFolder = {});
    ~ConfigurationService();

    ConfigurationService(const ConfigurationService &) = delete;
    ConfigurationService &operator=(const ConfigurationService &) = delete;

    // The application's store: the INI file Zelp/Zelp.conf in the user's configuration folder.
    static std::unique_ptr<QSettings> createStandardDefaults();

    QSettings *defaults() const { return m_defaults; }

    // The stored folder as a file URL (not checked here), else the user's Downloads folder, else
    // the home folder when the platform reports no Downloads folder.
    QUrl downloadLocation() const;
    // Stores the URL's local path.
    void setDownloadLocation(const QUrl &folder);

    bool cookiesEnabled() const;
    void setCookiesEnabled(bool enabled);
    CookieBrowser selectedCookieBrowser() const;
    void setSelectedCookieBrowser(CookieBrowser browser);
    bool subtitlesEnabled() const;
    void setSubtitlesEnabled(bool enabled);
    SubtitleFormat subtitleFormat() const;
    void setSubtitleFormat(SubtitleFormat format);
    // "en" when absent; a stored empty text stays empty.
    QString subtitleLanguage() const;
    void setSubtitleLanguage(const QString &language);

    // Whether the first-run sheet was completed. Setting it writes the store to disk at once.
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool completed);

    // The cookie browser and subtitle choices for one download of the given format.
    DownloadOptions downloadOptions(DownloadFormat format) const;

    // The store's reading rules, shared by every part that reads the store directly.
    // A flag is true only when a Boolean true or the exact text "true" is stored.
    static bool readBool(const QSettings &store, QAnyStringView key);
    // A text, when a text is stored (lists, numbers kept as such, byte arrays are not texts).
    static std::optional<QString> readString(const QSettings &store, QAnyStringView key);

private:
    std::unique_ptr<QSettings> m_ownedDefaults;
    QSettings *m_defaults;
    std::function<QString()> m_downloadsFolder;
};
