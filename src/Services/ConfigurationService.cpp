#include "Services/ConfigurationService.h"

#include "Platform/PlatformPaths.h"
#include "Services/SettingsKeys.h"

#include <QSettings>
#include <QStandardPaths>

ConfigurationService::ConfigurationService()
    : ConfigurationService(nullptr)
{
}

ConfigurationService::ConfigurationService(
    QSettings *defaults, std::function<QString()> downloadsFolder)
    : m_defaults(defaults)
    , m_downloadsFolder(downloadsFolder ? std::move(downloadsFolder)
                                        : std::function<QString()>(PlatformPaths::downloadsFolder))
{
    if (!m_defaults) {
        m_ownedDefaults = createStandardDefaults();
        m_defaults = m_ownedDefaults.get();
    }
}

ConfigurationService::~ConfigurationService() = default;

std::unique_ptr<QSettings> ConfigurationService::createStandardDefaults()
{
    // Named explicitly: QSettings' own user-scope INI file would be "Zelp.ini".
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::make_unique<QSettings>(
        folder + QStringLiteral("/Zelp/Zelp.conf"), QSettings::IniFormat);
}

bool ConfigurationService::readBool(const QSettings &store, QAnyStringView key)
{
    // INI keeps no types: a flag written as a Boolean reads back as the text "true". Any other
    // text ("banana", "1", "TRUE") is not one we wrote, so it reads as the default, false.
    const QVariant value = store.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString() == QLatin1String("true");
    default:
        return false;
    }
}

std::optional<QString> ConfigurationService::readString(const QSettings &store, QAnyStringView key)
{
    const QVariant value = store.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QUrl ConfigurationService::downloadLocation() const
{
    // An empty path names no folder, so it reads like an absent one.
    if (const auto path = readString(*m_defaults, SettingsKeys::downloadLocation);
        path && !path->isEmpty())
        return QUrl::fromLocalFile(*path);
    QString folder = m_downloadsFolder();
    if (folder.isEmpty())
        folder = PlatformPaths::homeFolder();
    return QUrl::fromLocalFile(folder);
}

void ConfigurationService::setDownloadLocation(const QUrl &folder)
{
    m_defaults->setValue(SettingsKeys::downloadLocation, folder.toLocalFile());
}

bool ConfigurationService::cookiesEnabled() const
{
    return readBool(*m_defaults, SettingsKeys::cookiesEnabled);
}

void ConfigurationService::setCookiesEnabled(bool enabled)
{
    m_defaults->setValue(SettingsKeys::cookiesEnabled, enabled);
}

CookieBrowser ConfigurationService::selectedCookieBrowser() const
{
    const auto raw = readString(*m_defaults, SettingsKeys::selectedCookieBrowser);
    return raw ? fromRawValue<CookieBrowser>(*raw).value_or(CookieBrowser::chrome)
               : CookieBrowser::chrome;
}

void ConfigurationService::setSelectedCookieBrowser(CookieBrowser browser)
{
    m_defaults->setValue(SettingsKeys::selectedCookieBrowser, rawValue(browser));
}

bool ConfigurationService::subtitlesEnabled() const
{
    return readBool(*m_defaults, SettingsKeys::subtitlesEnabled);
}

void ConfigurationService::setSubtitlesEnabled(bool enabled)
{
    m_defaults->setValue(SettingsKeys::subtitlesEnabled, enabled);
}

SubtitleFormat ConfigurationService::subtitleFormat() const
{
    return readString(*m_defaults, SettingsKeys::subtitleFormat) == rawValue(SubtitleFormat::vtt)
        ? SubtitleFormat::vtt
        : SubtitleFormat::srt;
}

void ConfigurationService::setSubtitleFormat(SubtitleFormat format)
{
    m_defaults->setValue(SettingsKeys::subtitleFormat, rawValue(format));
}

QString ConfigurationService::subtitleLanguage() const
{
    return readString(*m_defaults, SettingsKeys::subtitleLanguage).value_or(QStringLiteral("en"));
}

void ConfigurationService::setSubtitleLanguage(const QString &language)
{
    m_defaults->setValue(SettingsKeys::subtitleLanguage, language);
}

bool ConfigurationService::hasCompletedOnboarding() const
{
    return readBool(*m_defaults, SettingsKeys::hasCompletedOnboarding);
}

void ConfigurationService::setHasCompletedOnboarding(bool completed)
{
    m_defaults->setValue(SettingsKeys::hasCompletedOnboarding, completed);
    m_defaults->sync();
}

DownloadOptions ConfigurationService::downloadOptions(DownloadFormat format) const
{
    DownloadOptions options;
    if (cookiesEnabled())
        options.cookieBrowser = selectedCookieBrowser();
    if (subtitlesEnabled() && format != DownloadFormat::mp3) {
        options.subtitleFormat = subtitleFormat();
        options.subtitleLanguage = subtitleLanguage();
    }
    return options;
}
