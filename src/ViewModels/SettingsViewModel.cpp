/*
 * Drives the settings screen. Each option setter writes the configuration service, then updates
 * its cached property and emits a change signal only when the value differs. The yt-dlp version,
 * the available update and the busy flags are changed by coroutines that await the binary updater
 * or the folder picker. After every suspension these coroutines check a QPointer to the view model
 * before touching members. The start-up task is queued from the constructor and sleeps through
 * DelayWithinOwner. It then either just refreshes the version, when the last release check is
 * recent, or runs checkForUpdates and, if an update is known, installYtdlpUpdate.
 */
#include "ViewModels/SettingsViewModel.h"

#include "BusinessLogic/BinaryUpdater.h"
#include "Platform/CookieBrowserInstallation.h"
#include "Services/ConfigurationService.h"
#include "Utilities/AppError.h"
#include "Utilities/PathValidator.h"
#include "ViewModels/FolderPicker.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace {
// Resumes the caller after the delay, or as soon as the owner is destroyed, whichever comes
// first. A task still asleep when its view model goes away must not stay suspended for good
// (its frame would never be freed); the caller tells the two apart by its QPointer to the owner.
class DelayWithinOwner
{
public:
    DelayWithinOwner(QObject *owner, std::chrono::milliseconds delay)
        : m_owner(owner)
        , m_delay(delay)
    {
    }
    bool await_ready() const noexcept { return false; }
    // The timer is a child of the owner, so destroying the owner destroys the timer and its
    // destroyed signal resumes the waiter. The shared handle is emptied by whichever lambda runs
    // first, so the coroutine is resumed only once.
    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto *timer = new QTimer(m_owner);
        timer->setSingleShot(true);
        auto pending = std::make_shared<std::coroutine_handle<>>(waiter);
        // Queued, so the timer is not deleted by whatever the resumed task does while it emits.
        QObject::connect(
            timer, &QTimer::timeout, timer,
            [timer, pending] {
                timer->deleteLater();
                // exchange empties the handle before resuming. After a timeout, the later
                // destruction by deleteLater then finds nothing to resume.
                if (const std::coroutine_handle<> handle = std::exchange(*pending, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
        // This connection has no context object, so the lambda still runs while the timer is being
        // destroyed along with its owner.
        QObject::connect(timer, &QObject::destroyed, [pending] {
            if (const std::coroutine_handle<> handle = std::exchange(*pending, {}))
                handle.resume();
        });
        // await_ready is always false, so even a zero delay suspends the caller and resumes it on
        // a later turn of the event loop.
        timer->start(m_delay);
    }
    void await_resume() const noexcept { }

private:
    QObject *m_owner;
    std::chrono::milliseconds m_delay;
};
} // namespace

SettingsViewModel::SettingsViewModel(ConfigurationService &configService,
    BinaryUpdater &binaryUpdater, FolderPicker &folderPicker, QObject *parent)
    : SettingsViewModel(configService, binaryUpdater, folderPicker, Timings {}, parent)
{
}

// The download folder is read from the store in the initialiser list, and the other options are
// copied below. The version shows its placeholder text until a check replaces it. No
// cookie-browser warning is computed here, so none shows until an option setter or
// validateCookieBrowser runs.
SettingsViewModel::SettingsViewModel(ConfigurationService &configService,
    BinaryUpdater &binaryUpdater, FolderPicker &folderPicker, Timings timings, QObject *parent)
    : QObject(parent)
    , m_configService(configService)
    , m_binaryUpdater(binaryUpdater)
    , m_folderPicker(folderPicker)
    , m_timings(timings)
    , m_downloadLocation(configService.downloadLocation())
    , m_currentYtdlpVersion(QStringLiteral("Checking..."))
{
    m_cookiesEnabled = m_configService.cookiesEnabled();
    m_selectedCookieBrowser = m_configService.selectedCookieBrowser();
    m_subtitlesEnabled = m_configService.subtitlesEnabled();
    m_subtitleFormat = m_configService.subtitleFormat();
    m_subtitleLanguage = m_configService.subtitleLanguage();

    // The returned task is dropped on purpose: its frame lives on until the task ends.
    QMetaObject::invokeMethod(
        this, [this] { runStartupUpdateCheck(); }, Qt::QueuedConnection);
}

SettingsViewModel::~SettingsViewModel() = default;

// The updater reference and the timings are copied into the frame before the first suspension, so
// the waits never need members of a view model that may be gone.
QCoro::Task<void> SettingsViewModel::runStartupUpdateCheck()
{
    const QPointer<SettingsViewModel> self(this);
    BinaryUpdater &updater = m_binaryUpdater;
    const Timings timings = m_timings;

    co_await DelayWithinOwner(this, timings.startupDelay);
    if (!self)
        co_return;

    const std::optional<QDateTime> lastCheck = updater.lastUpdateCheck();
    // Example with the default one-day interval: a check made 3 hours ago gives msecsTo of
    // 10,800,000, which is below 86,400,000, so only the version is queried. No recorded check, or
    // one a day or more old, runs the full check instead.
    const bool checkedRecently = lastCheck
        && lastCheck->msecsTo(QDateTime::currentDateTime()) < timings.updateCheckInterval.count();
    if (checkedRecently) {
        std::optional<QString> version;
        // A failed query is swallowed and treated like a missing version, which leads to the
        // single retry below.
        try {
            version = co_await updater.getCurrentVersion();
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        if (version) {
            setCurrentYtdlpVersion(*version);
        } else {
            // This text is shown while waiting for the retry. It stays if the retry also fails.
            setCurrentYtdlpVersion(QStringLiteral("Downloading..."));
            co_await DelayWithinOwner(this, timings.versionRetryDelay);
            if (!self)
                co_return;
            try {
                version = co_await updater.getCurrentVersion();
            } catch (const std::exception &) {
            }
            if (!self)
                co_return;
            if (version) {
                setCurrentYtdlpVersion(*version);
                // Any error left by earlier work is cleared only when the retry succeeds.
                setErrorMessage(std::nullopt);
            }
        }
    } else {
        co_await checkForUpdates();
        if (!self)
            co_return;
        // checkForUpdates never throws, so installation follows whenever an update is known after
        // it, whether or not this check succeeded.
        if (m_availableYtdlpUpdate) {
            co_await installYtdlpUpdate();
            if (!self)
                co_return;
        }
    }
    emit startupUpdateCheckFinished();
}

// The error is cleared up front, so any message left after this call comes from this check. The
// current version comes from the update info when one is found, otherwise from a separate query.
// An exception from either call ends in the failure branch, which shows Error as the version.
QCoro::Task<void> SettingsViewModel::checkForUpdates()
{
    const QPointer<SettingsViewModel> self(this);
    BinaryUpdater &updater = m_binaryUpdater;

    setCheckingForUpdates(true);
    setErrorMessage(std::nullopt);
    std::optional<QString> failure;
    try {
        const std::optional<UpdateInfo> update = co_await updater.checkForUpdates();
        // Returning here skips setCheckingForUpdates(false), which is harmless only because the
        // object no longer exists.
        if (!self)
            co_return;
        setAvailableYtdlpUpdate(update);
        if (update) {
            setCurrentYtdlpVersion(update->currentVersion);
        } else {
            const QString version = co_await updater.getCurrentVersion();
            if (!self)
                co_return;
            setCurrentYtdlpVersion(version);
        }
    } catch (const std::exception &error) {
        // The text is taken inside the catch, while the exception object still exists. The setters
        // run after the try block.
        failure = AppError::userText(error);
    }
    // Covers the exception path: a throw after the view model was destroyed lands in the catch and
    // must still return before any setter runs.
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(QStringLiteral("Failed to check for updates: ") + *failure);
        setCurrentYtdlpVersion(QStringLiteral("Error"));
    }
    setCheckingForUpdates(false);
}

// Unlike the first-run path, the folder is checked before it is stored. A rejected folder leaves
// both the store and the property unchanged and only sets the error.
QCoro::Task<void> SettingsViewModel::chooseDownloadLocation()
{
    const QPointer<SettingsViewModel> self(this);
    FolderPicker &picker = m_folderPicker;

    std::optional<QString> chosen;
    try {
        chosen = co_await picker.chooseFolder(QStringLiteral("Select Download Location"));
    } catch (const std::exception &) {
        // A dialog that fails is treated like one that was cancelled.
    }
    if (!self || !chosen || chosen->isEmpty())
        co_return;

    const QString path = *chosen;
    // validate gives a problem text, or nothing when the path is usable.
    if (const std::optional<QString> problem = PathValidator::validate(path)) {
        setErrorMessage(QStringLiteral("Invalid download location: ") + *problem);
        co_return;
    }
    const QUrl folder = QUrl::fromLocalFile(path);
    m_configService.setDownloadLocation(folder);
    setDownloadLocation(folder);
    setErrorMessage(std::nullopt);
}

// The release is copied before awaiting, so a change of availableYtdlpUpdate during installation
// changes neither what is installed nor the version shown afterwards.
QCoro::Task<void> SettingsViewModel::installYtdlpUpdate()
{
    if (!m_availableYtdlpUpdate)
        co_return;
    const QPointer<SettingsViewModel> self(this);
    BinaryUpdater &updater = m_binaryUpdater;
    const UpdateInfo release = *m_availableYtdlpUpdate;

    setUpdatingYtdlp(true);
    setErrorMessage(std::nullopt);
    std::optional<QString> failure;
    try {
        co_await updater.updateBinary(release);
    } catch (const std::exception &error) {
        failure = AppError::userText(error);
    }
    if (!self)
        co_return;
    // On failure the update stays available, so it can be installed again. On success the shown
    // version becomes the release's latest version and the offer is dropped.
    if (failure) {
        setErrorMessage(QStringLiteral("Failed to install update: ") + *failure);
    } else {
        setCurrentYtdlpVersion(release.latestVersion);
        setAvailableYtdlpUpdate(std::nullopt);
    }
    setUpdatingYtdlp(false);
}

// The store is written even when the value is unchanged; only the signal is skipped. The warning
// is recomputed because it depends on both this flag and the selected browser.
void SettingsViewModel::setCookiesEnabled(bool enabled)
{
    m_configService.setCookiesEnabled(enabled);
    if (m_cookiesEnabled != enabled) {
        m_cookiesEnabled = enabled;
        emit cookiesEnabledChanged();
    }
    validateCookieBrowser();
}

void SettingsViewModel::setCookieBrowser(CookieBrowser browser)
{
    m_configService.setSelectedCookieBrowser(browser);
    if (m_selectedCookieBrowser != browser) {
        m_selectedCookieBrowser = browser;
        emit selectedCookieBrowserChanged();
    }
    validateCookieBrowser();
}

void SettingsViewModel::setSubtitlesEnabled(bool enabled)
{
    m_configService.setSubtitlesEnabled(enabled);
    if (m_subtitlesEnabled != enabled) {
        m_subtitlesEnabled = enabled;
        emit subtitlesEnabledChanged();
    }
}

void SettingsViewModel::setSubtitleFormat(SubtitleFormat format)
{
    m_configService.setSubtitleFormat(format);
    if (m_subtitleFormat != format) {
        m_subtitleFormat = format;
        emit subtitleFormatChanged();
    }
}

void SettingsViewModel::setSubtitleLanguage(const QString &language)
{
    m_configService.setSubtitleLanguage(language);
    if (m_subtitleLanguage != language) {
        m_subtitleLanguage = language;
        emit subtitleLanguageChanged();
    }
}

// A same-value write returns early, so bindings receive no change signal for it.
void SettingsViewModel::setDownloadLocation(const QUrl &folder)
{
    if (m_downloadLocation == folder)
        return;
    m_downloadLocation = folder;
    emit downloadLocationChanged();
}

// Example: with cookies on and a browser whose isInstalled is false, the warning starts with that
// browser's display name. With cookies off, the warning is cleared whatever the browser.
void SettingsViewModel::validateCookieBrowser()
{
    if (m_cookiesEnabled && !isInstalled(m_selectedCookieBrowser)) {
        setCookieBrowserWarning(displayName(m_selectedCookieBrowser)
            + QStringLiteral(
                " is not installed. Please install it or select a different browser."));
    } else {
        setCookieBrowserWarning(std::nullopt);
    }
}

void SettingsViewModel::setCurrentYtdlpVersion(const QString &version)
{
    if (m_currentYtdlpVersion == version)
        return;
    m_currentYtdlpVersion = version;
    emit currentYtdlpVersionChanged();
}

// An update equal to the current one emits nothing.
void SettingsViewModel::setAvailableYtdlpUpdate(std::optional<UpdateInfo> update)
{
    if (m_availableYtdlpUpdate == update)
        return;
    m_availableYtdlpUpdate = std::move(update);
    emit availableYtdlpUpdateChanged();
}

void SettingsViewModel::setCheckingForUpdates(bool checking)
{
    if (m_isCheckingForUpdates == checking)
        return;
    m_isCheckingForUpdates = checking;
    emit isCheckingForUpdatesChanged();
}

void SettingsViewModel::setUpdatingYtdlp(bool updating)
{
    if (m_isUpdatingYtdlp == updating)
        return;
    m_isUpdatingYtdlp = updating;
    emit isUpdatingYtdlpChanged();
}

void SettingsViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void SettingsViewModel::setCookieBrowserWarning(std::optional<QString> warning)
{
    if (m_cookieBrowserWarning == warning)
        return;
    m_cookieBrowserWarning = std::move(warning);
    emit cookieBrowserWarningChanged();
}
