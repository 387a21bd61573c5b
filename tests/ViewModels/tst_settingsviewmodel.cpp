/*
 * Tests SettingsViewModel over a real ConfigurationService backed by an INI QSettings file and a
 * real updater that talks to a loopback HTTP server. Only the folder dialog is faked. The yt-dlp
 * the updater runs is a shell script that appends one line to a log per call, so tests can count
 * version queries. The tests cover how stored settings are read at creation, and that each setter
 * writes the store before announcing the change. They also cover the cookie-browser warning,
 * choosing a download location, manual checks and installs, the delayed start-up check with its
 * retry, and teardown while asynchronous work is pending. Coroutines are driven to completion with
 * TaskRunner::run or by waiting on signals.
 */
#include "Services/ConfigurationService.h"
#include "Services/SettingsKeys.h"
#include "ViewModels/FolderPicker.h"
#include "ViewModels/SettingsViewModel.h"

#include "ProcessTable.h"
#include "ToolFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Paths the loopback server answers. serveRelease points the release's two assets at the last two
// paths, and each asset is named after its last path segment.
const QString releasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
const QString binaryRoute = "/download/v/yt-dlp_linux";
const QString sumsRoute = "/download/v/SHA2-256SUMS";
// Texts expected verbatim in errorMessage. A failed check puts checkFailed before whatever the
// updater reported.
const QString checkFailed = "Failed to check for updates: ";
const QString notFound = "yt-dlp not found. Zelp will attempt to download it automatically.";
const QString executionFailed = "Failed to execute yt-dlp. Please check the installation.";

// Returns the preset answer without showing a dialog and records every title it was asked with. An
// answer of nullopt acts as a cancelled dialog.
class FakeFolderPicker : public FolderPicker
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &title) override
    {
        titles.append(title);
        std::optional<QString> chosen = answer;
        co_return chosen;
    }

    std::optional<QString> answer;
    QStringList titles;
};

// Reads the system's packaged yt-dlp so it can be served as a real release binary. The result is
// empty when the file is absent, and the tests that need it then skip.
QByteArray debianYtDlp()
{
    QFile file("/usr/bin/yt-dlp");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One settings screen over real parts: the settings store is an INI file, the updater talks to a
// loopback release API, and only the folder dialog is replaced.
struct Scene
{
    // Creates the Downloads folder inside the fixture root and gives ConfigurationService a lambda
    // that returns it as the default location. The lambda captures a copy of the path, not the
    // Scene.
    Scene()
    {
        downloads = tools.root.filePath("Downloads");
        QDir().mkpath(downloads);
        log = tools.root.filePath("version-queries.log");
        config = std::make_unique<ConfigurationService>(
            tools.settings.get(), [folder = downloads] { return folder; });
    }

    // A start-up check that does not come while the test runs.
    static SettingsViewModel::Timings quiet()
    {
        SettingsViewModel::Timings timings;
        timings.startupDelay = 24h;
        return timings;
    }
    // Short delays let the start-up check and its version retry finish quickly.
    // updateCheckInterval keeps its default unless a test sets it.
    static SettingsViewModel::Timings quick()
    {
        SettingsViewModel::Timings timings;
        timings.startupDelay = 50ms;
        timings.versionRetryDelay = 50ms;
        return timings;
    }

    // The new model is built before the assignment destroys the previous one. A test that
    // simulates a relaunch therefore resets model first.
    SettingsViewModel &make(SettingsViewModel::Timings timings = quiet())
    {
        model = std::make_unique<SettingsViewModel>(*config, *tools.updater, picker, timings);
        return *model;
    }

    // The installed yt-dlp: a script that notes each call in the log and then runs body.
    bool install(const QString &body)
    {
        // Writes over the updater's binaryPath, so each call replaces the script installed before.
        return ToolFixture::writeFile(
            tools.updater->binaryPath(), ToolFixture::script("echo q >> '" + log + "'\n" + body));
    }
    int versionQueries() const
    {
        QFile file(log);
        // Each script run appends one "q" line, so the line count is the number of runs. It is
        // zero while the log does not exist, for example after startupCheck removes it.
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

    // The latest release, with its file and the file's digest in the release's digest list.
    // delayMs slows the release answer and the file.
    void serveRelease(
        const QString &tag, const QByteArray &binary, QByteArray sums = {}, int delayMs = 0)
    {
        QJsonArray assets;
        // Each asset's name is the last path segment, as the release's file list needs, and its
        // download address is on the loopback server.
        for (const QString &route : { binaryRoute, sumsRoute }) {
            assets.append(QJsonObject { { "name", route.section('/', -1) },
                { "browser_download_url", tools.server.url(route).toString() } });
        }
        LoopbackHttpServer::Response release;
        release.body = QJsonDocument(
            QJsonObject { { "tag_name", tag }, { "body", "Notes" }, { "assets", assets } })
                           .toJson();
        release.delayMs = delayMs;
        // The routes capture copies of the responses, so they keep answering after serveRelease
        // returns. Calling serveRelease again replaces them.
        tools.server.route(releasePath, [release](const auto &) { return release; });
        LoopbackHttpServer::Response file;
        file.body = binary;
        file.delayMs = delayMs;
        tools.server.route(binaryRoute, [file](const auto &) { return file; });
        // Without a given digest list, a correct one is built from the binary's SHA-256 digest,
        // two spaces and the file name. Passing a list lets a test serve a digest that does not
        // match.
        if (sums.isNull())
            sums = ToolFixture::sha256(binary) + "  yt-dlp_linux\n";
        tools.server.routeBody(sumsRoute, sums, 200, "text/plain");
    }

    // Puts an error on the screen the way a user would: by choosing a folder that is not there.
    void showAnError()
    {
        // The picker's answer is swapped only for this call and then restored, so the test's own
        // picker setup is unaffected.
        const std::optional<QString> saved = picker.answer;
        picker.answer = tools.root.filePath("not-there");
        TaskRunner::run(model->chooseDownloadLocation());
        picker.answer = saved;
    }
    QString shownError() const
    {
        // Must match the error that showAnError causes, because tests compare errorMessage with it
        // to see whether an error was kept.
        return "Invalid download location: Directory does not exist: "
            + tools.root.filePath("not-there");
    }

    // Waits for the start-up task to end.
    bool startupFinished(QSignalSpy &finished) const
    {
        // Returns at once if the signal already fired; otherwise it waits up to 30 seconds for it.
        return finished.count() > 0 || finished.wait(30000);
    }

    ToolFixture tools;
    QString downloads;
    QString log;
    std::unique_ptr<ConfigurationService> config;
    // The model is declared last, so it is destroyed first. It holds config, the updater and
    // picker, and those outlive it.
    FakeFolderPicker picker;
    std::unique_ptr<SettingsViewModel> model;
};

// Notes what the store holds under a key at the moment a property's change signal arrives.
class StoreProbe : public QObject
{
    Q_OBJECT
public:
    // Records the stored text under m_key each time changed() runs, or "(absent)" when the key is
    // missing.
    StoreProbe(QSettings *store, QString key)
        : m_store(store)
        , m_key(std::move(key))
    {
    }
    QStringList seen;

public slots:
    void changed()
    {
        seen.append(m_store->contains(m_key) ? m_store->value(m_key).toString() : "(absent)");
    }

private:
    QSettings *m_store;
    QString m_key;
};

// Appends read() to values at each emission of the signal.
void record(SettingsViewModel &model, void (SettingsViewModel::*signal)(), QStringList *values,
    std::function<QString()> read)
{
    // The connection's context is the model, so the lambda is disconnected when the model is
    // destroyed.
    QObject::connect(
        &model, signal, &model, [values, read = std::move(read)] { values->append(read()); });
}

} // namespace

class SettingsViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Browsers are looked for in the home folder; use an empty one of our own.
        m_savedHome = qgetenv("HOME");
        // m_home is created with the test object. HOME is restored in cleanupTestCase.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }
    void cleanupTestCase() { qputenv("HOME", m_savedHome); }

    // Stored values are strings, as the INI file keeps them between launches. Wrongly cased or
    // unknown values fall back to the defaults chrome and srt, and "yes" does not count as true.
    // The subtitle language is kept exactly as typed, empty or padded.
    void valuesAfterCreation_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("location"); // empty: the Downloads folder
        QTest::addColumn<bool>("cookies");
        QTest::addColumn<CookieBrowser>("browser");
        QTest::addColumn<bool>("subtitles");
        QTest::addColumn<SubtitleFormat>("format");
        QTest::addColumn<QString>("language");

        QTest::newRow("nothing stored") << QVariantMap {} << "" << false << CookieBrowser::chrome
                                        << false << SubtitleFormat::srt << "en";
        QTest::newRow("all stored")
            << QVariantMap { { SettingsKeys::downloadLocation, "/srv/media" },
                   { SettingsKeys::cookiesEnabled, "true" },
                   { SettingsKeys::selectedCookieBrowser, "firefox" },
                   { SettingsKeys::subtitlesEnabled, "true" },
                   { SettingsKeys::subtitleFormat, "vtt" },
                   { SettingsKeys::subtitleLanguage, "de" } }
            << "/srv/media" << true << CookieBrowser::firefox << true << SubtitleFormat::vtt
            << "de";
        QTest::newRow("brave") << QVariantMap { { SettingsKeys::selectedCookieBrowser, "brave" } }
                               << "" << false << CookieBrowser::brave << false
                               << SubtitleFormat::srt << "en";
        QTest::newRow("raw values are case-sensitive")
            << QVariantMap { { SettingsKeys::selectedCookieBrowser, "Firefox" },
                   { SettingsKeys::subtitleFormat, "VTT" } }
            << "" << false << CookieBrowser::chrome << false << SubtitleFormat::srt << "en";
        QTest::newRow("unknown values")
            << QVariantMap { { SettingsKeys::selectedCookieBrowser, "safari" },
                   { SettingsKeys::subtitleFormat, "ass" },
                   { SettingsKeys::cookiesEnabled, "yes" } }
            << "" << false << CookieBrowser::chrome << false << SubtitleFormat::srt << "en";
        QTest::newRow("empty language stays empty")
            << QVariantMap { { SettingsKeys::subtitleLanguage, "" } } << "" << false
            << CookieBrowser::chrome << false << SubtitleFormat::srt << "";
        QTest::newRow("language as typed")
            << QVariantMap { { SettingsKeys::subtitleLanguage, " pt-BR " } } << "" << false
            << CookieBrowser::chrome << false << SubtitleFormat::srt << " pt-BR ";
    }
    void valuesAfterCreation()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, location);
        QFETCH(bool, cookies);
        QFETCH(CookieBrowser, browser);
        QFETCH(bool, subtitles);
        QFETCH(SubtitleFormat, format);
        QFETCH(QString, language);
        Scene scene;
        {
            // Written as text to the file, the way the store keeps them between launches.
            QSettings file(scene.tools.settings->fileName(), QSettings::IniFormat);
            // A second QSettings on the same file writes the values as text. The sync that follows
            // makes the fixture's settings object reread that file before the model is built.
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                file.setValue(it.key(), it.value());
        }
        scene.tools.settings->sync();

        const SettingsViewModel &model = scene.make();
        QCOMPARE(model.downloadLocation(),
            QUrl::fromLocalFile(location.isEmpty() ? scene.downloads : location));
        // "Checking..." stays shown until a version query completes, and with the quiet timings
        // none runs here.
        QCOMPARE(model.currentYtdlpVersion(), "Checking...");
        QCOMPARE(model.availableYtdlpUpdate(), std::nullopt);
        QVERIFY(!model.isCheckingForUpdates());
        QVERIFY(!model.isUpdatingYtdlp());
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(model.cookiesEnabled(), cookies);
        QCOMPARE(model.selectedCookieBrowser(), browser);
        QCOMPARE(model.cookieBrowserWarning(), std::nullopt);
        QCOMPARE(model.subtitlesEnabled(), subtitles);
        QCOMPARE(model.subtitleFormat(), format);
        QCOMPARE(model.subtitleLanguage(), language);
        // Reading writes nothing back.
        QCOMPARE(scene.tools.settings->allKeys().size(), stored.size());
    }

    // Each row gives the setter, its argument, the key, what is stored before creation (empty
    // means nothing), the expected stored text and the property to watch. Rows such as "cookies
    // off" store the opposite value first, so the setter makes a real change.
    void setterWritesTheStoreBeforeTheProperty_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("before"); // stored before creation; empty: nothing
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<QByteArray>("property");

        const auto row = [](const char *name, const QString &setter, const QVariant &argument,
                             const QString &key, const QString &before, const QString &stored,
                             const QByteArray &property) {
            QTest::newRow(name) << setter << argument << key << before << stored << property;
        };
        row("cookies on", "setCookiesEnabled", true, SettingsKeys::cookiesEnabled, "", "true",
            "cookiesEnabled");
        row("cookies off", "setCookiesEnabled", false, SettingsKeys::cookiesEnabled, "true",
            "false", "cookiesEnabled");
        row("browser firefox", "setCookieBrowser", QVariant::fromValue(CookieBrowser::firefox),
            SettingsKeys::selectedCookieBrowser, "", "firefox", "selectedCookieBrowser");
        row("browser brave", "setCookieBrowser", QVariant::fromValue(CookieBrowser::brave),
            SettingsKeys::selectedCookieBrowser, "", "brave", "selectedCookieBrowser");
        row("browser chrome", "setCookieBrowser", QVariant::fromValue(CookieBrowser::chrome),
            SettingsKeys::selectedCookieBrowser, "brave", "chrome", "selectedCookieBrowser");
        row("subtitles on", "setSubtitlesEnabled", true, SettingsKeys::subtitlesEnabled, "", "true",
            "subtitlesEnabled");
        row("subtitles off", "setSubtitlesEnabled", false, SettingsKeys::subtitlesEnabled, "true",
            "false", "subtitlesEnabled");
        row("format vtt", "setSubtitleFormat", QVariant::fromValue(SubtitleFormat::vtt),
            SettingsKeys::subtitleFormat, "", "vtt", "subtitleFormat");
        row("format srt", "setSubtitleFormat", QVariant::fromValue(SubtitleFormat::srt),
            SettingsKeys::subtitleFormat, "vtt", "srt", "subtitleFormat");
        row("language", "setSubtitleLanguage", "de", SettingsKeys::subtitleLanguage, "", "de",
            "subtitleLanguage");
        row("language untrimmed", "setSubtitleLanguage", "  fr ", SettingsKeys::subtitleLanguage,
            "", "  fr ", "subtitleLanguage");
        row("language empty", "setSubtitleLanguage", "", SettingsKeys::subtitleLanguage, "", "",
            "subtitleLanguage");
    }
    void setterWritesTheStoreBeforeTheProperty()
    {
        QFETCH(QString, setter);
        QFETCH(QVariant, argument);
        QFETCH(QString, key);
        QFETCH(QString, before);
        QFETCH(QString, storedText);
        QFETCH(QByteArray, property);
        Scene scene;
        if (!before.isEmpty())
            scene.tools.settings->setValue(key, before);
        SettingsViewModel &model = scene.make();

        StoreProbe probe(scene.tools.settings.get(), key);
        // Finds the property through the meta-object, so one probe can connect to whichever notify
        // signal the row names.
        const QMetaProperty meta
            = model.metaObject()->property(model.metaObject()->indexOfProperty(property));
        QVERIFY(meta.isValid() && meta.hasNotifySignal());
        // Both ends are QMetaMethods here. changed() is found by its signature among StoreProbe's
        // slots.
        QVERIFY(QObject::connect(&model, meta.notifySignal(), &probe,
            probe.metaObject()->method(probe.metaObject()->indexOfSlot("changed()"))));

        if (setter == "setCookiesEnabled")
            model.setCookiesEnabled(argument.toBool());
        else if (setter == "setCookieBrowser")
            model.setCookieBrowser(argument.value<CookieBrowser>());
        else if (setter == "setSubtitlesEnabled")
            model.setSubtitlesEnabled(argument.toBool());
        else if (setter == "setSubtitleFormat")
            model.setSubtitleFormat(argument.value<SubtitleFormat>());
        else
            model.setSubtitleLanguage(argument.toString());

        // One change, and the store already held the new value when it was announced.
        QCOMPARE(probe.seen, QStringList { storedText });
        // The property read back through QMetaProperty must equal the argument as a QVariant.
        QCOMPARE(meta.read(&model), argument);

        // Flushes to disk. The second QSettings then reads the file itself, not the fixture
        // object's cache.
        scene.tools.settings->sync();
        QSettings file(scene.tools.settings->fileName(), QSettings::IniFormat);
        QVERIFY(file.contains(key));
        QCOMPARE(file.value(key).toString(), storedText);

        // The next launch reads the same value back.
        scene.model.reset();
        SettingsViewModel &again = scene.make();
        QCOMPARE(meta.read(&again), argument);
    }

    void cookieWarningFollowsTheSetters()
    {
        // Creates a Firefox profile folder in the temporary home, so Firefox counts as installed
        // while Chrome and Brave do not.
        QDir().mkpath(m_home.filePath(".mozilla/firefox"));
        Scene scene;
        scene.tools.settings->setValue(SettingsKeys::cookiesEnabled, true);
        SettingsViewModel &model = scene.make();
        QCOMPARE(model.cookieBrowserWarning(), std::nullopt); // not checked at creation
        QSignalSpy changes(&model, &SettingsViewModel::cookieBrowserWarningChanged);

        const QString tail = " is not installed. Please install it or select a different browser.";
        model.setCookiesEnabled(true); // no change of the flag, still checked
        QCOMPARE(model.cookieBrowserWarning(), "Chrome" + tail);
        QCOMPARE(model.cookieBrowserWarningText(), "Chrome" + tail);
        model.setCookieBrowser(CookieBrowser::firefox);
        QCOMPARE(model.cookieBrowserWarning(), std::nullopt);
        model.setCookieBrowser(CookieBrowser::brave);
        QCOMPARE(model.cookieBrowserWarning(), "Brave" + tail);
        model.setCookiesEnabled(false);
        QCOMPARE(model.cookieBrowserWarning(), std::nullopt);
        model.setCookieBrowser(CookieBrowser::chrome); // cookies off: never a warning
        QCOMPARE(model.cookieBrowserWarning(), std::nullopt);
        model.setCookiesEnabled(true);
        QCOMPARE(model.cookieBrowserWarning(), "Chrome" + tail);
        // Five changes: none to Chrome, Chrome to none, none to Brave, Brave to none when cookies
        // go off, and none to Chrome at the end. Choosing Chrome with cookies off kept the warning
        // at none and emitted nothing.
        QCOMPARE(changes.count(), 5);

        // The subtitle setters leave the warning alone.
        model.setSubtitlesEnabled(true);
        model.setSubtitleLanguage("de");
        QCOMPARE(model.cookieBrowserWarning(), "Chrome" + tail);
        // Removes the profile so later tests see an empty home again.
        QDir(m_home.filePath(".mozilla")).removeRecursively();
    }

    // In the error column, %1 stands for the chosen path and "kept" means the error shown
    // beforehand. Only a usable folder is stored.
    void chooseDownloadLocation_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error"); // %1: the chosen path; "kept": the earlier error
        QTest::addColumn<bool>("stored");
        QTest::newRow("usable folder") << "usable"
                                       << "" << true;
        QTest::newRow("cancelled") << "cancelled"
                                   << "kept" << false;
        QTest::newRow("no address") << "empty"
                                    << "kept" << false;
        QTest::newRow("missing") << "missing"
                                 << "Invalid download location: Directory does not exist: %1"
                                 << false;
        QTest::newRow("regular file")
            << "file"
            << "Invalid download location: Path is not a directory: %1" << false;
        QTest::newRow("read-only folder")
            << "readonly"
            << "Invalid download location: Directory is not writable: %1" << false;
    }
    void chooseDownloadLocation()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        QFETCH(bool, stored);
        Scene scene;
        const QString previous = scene.tools.root.filePath("previous");
        scene.tools.settings->setValue(SettingsKeys::downloadLocation, previous);
        SettingsViewModel &model = scene.make();
        // An error is shown first, so each row can check whether choosing clears it, keeps it or
        // replaces it.
        scene.showAnError();
        QCOMPARE(model.errorMessage(), scene.shownError());

        QString path = scene.tools.root.filePath("chosen folder");
        // The path contains a space. It is created as a folder for the usable and read-only rows,
        // as a file for the file row, and left absent for the missing row.
        if (situation == "usable" || situation == "readonly")
            QVERIFY(QDir().mkpath(path));
        if (situation == "file")
            QVERIFY(ToolFixture::writeFile(path, "x", 0644));
        if (situation == "cancelled")
            scene.picker.answer = std::nullopt;
        else if (situation == "empty")
            scene.picker.answer = QString();
        else
            scene.picker.answer = path;

        QSignalSpy locationChanges(&model, &SettingsViewModel::downloadLocationChanged);
        if (situation == "readonly") {
            ::chmod(QFile::encodeName(path).constData(), 0555);
            RunUnprivileged unprivileged;
            if (!unprivileged.permissionsApply())
                QSKIP("running as root without the right to act as \"nobody\"");
            TaskRunner::run(model.chooseDownloadLocation());
        } else {
            TaskRunner::run(model.chooseDownloadLocation());
        }
        ::chmod(QFile::encodeName(path).constData(), 0755);

        // The picker is asked twice: once by showAnError and once by the call under test, each
        // time with the same title.
        QCOMPARE(scene.picker.titles,
            QStringList({ "Select Download Location", "Select Download Location" }));
        if (error.isEmpty())
            QCOMPARE(model.errorMessage(), std::nullopt);
        else if (error == "kept")
            QCOMPARE(model.errorMessage(), scene.shownError());
        else
            QCOMPARE(model.errorMessage(), error.arg(path));
        // errorMessageText mirrors errorMessage, with an empty string when there is no error.
        QCOMPARE(model.errorMessageText(), model.errorMessage().value_or(QString()));

        const QString expected = stored ? path : previous;
        QCOMPARE(scene.tools.settings->value(SettingsKeys::downloadLocation).toString(), expected);
        QCOMPARE(model.downloadLocation(), QUrl::fromLocalFile(expected));
        QCOMPARE(locationChanges.count(), stored ? 1 : 0);
        // The configuration service reports the same location, so choosing goes through it and the
        // model holds no copy of its own.
        QCOMPARE(scene.config->downloadLocation(), QUrl::fromLocalFile(expected));
    }

    void firstRunSheetSetsTheShownFolderOnly()
    {
        Scene scene;
        SettingsViewModel &model = scene.make();
        QSignalSpy changes(&model, &SettingsViewModel::downloadLocationChanged);
        // Writing the property directly changes the shown folder and emits once, but nothing is
        // stored.
        QVERIFY(model.setProperty("downloadLocation", QUrl::fromLocalFile("/srv/other")));
        QCOMPARE(model.downloadLocation(), QUrl::fromLocalFile("/srv/other"));
        QCOMPARE(changes.count(), 1);
        QVERIFY(!scene.tools.settings->contains(SettingsKeys::downloadLocation));
    }

    void checkFindsAReleaseThenEqualVersions()
    {
        Scene scene;
        SettingsViewModel &model = scene.make();
        const QString versionFile = scene.tools.root.filePath("version");
        QVERIFY(ToolFixture::writeFile(versionFile, "2024.01.01\n", 0644));
        // The installed script prints the version file, so the reported version can change without
        // reinstalling.
        QVERIFY(scene.install("cat '" + versionFile + "'"));
        scene.serveRelease("v2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        QStringList checking;
        record(model, &SettingsViewModel::isCheckingForUpdatesChanged, &checking,
            [&] { return model.isCheckingForUpdates() ? "on" : "off"; });
        scene.showAnError();

        // The release tag is "v2024.08.06", while latestVersion is compared without the leading
        // "v". The check makes one version query and clears the error shown before it.
        TaskRunner::run(model.checkForUpdates());
        QVERIFY(model.availableYtdlpUpdate());
        QCOMPARE(model.availableYtdlpUpdate()->currentVersion, "2024.01.01");
        QCOMPARE(model.availableYtdlpUpdate()->latestVersion, "2024.08.06");
        QCOMPARE(model.property("availableYtdlpUpdate").value<std::optional<UpdateInfo>>(),
            model.availableYtdlpUpdate());
        QCOMPARE(model.currentYtdlpVersion(), "2024.01.01");
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(scene.versionQueries(), 1);

        // Now installed elsewhere: the check finds nothing newer and asks for the version again.
        QVERIFY(ToolFixture::writeFile(versionFile, "2024.08.06\n", 0644));
        TaskRunner::run(model.checkForUpdates());
        QCOMPARE(model.availableYtdlpUpdate(), std::nullopt);
        QCOMPARE(model.currentYtdlpVersion(), "2024.08.06");
        // Three queries in all: the second check made one to compare versions and another to
        // refresh the shown version once nothing newer was found.
        QCOMPARE(scene.versionQueries(), 3);
        QCOMPARE(checking, QStringList({ "on", "off", "on", "off" }));
        // Checking never downloads the binary.
        QCOMPARE(scene.tools.server.requestCount(binaryRoute), 0);
    }

    void failedCheckKeepsTheRelease_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepsRelease");
        QTest::newRow("yt-dlp missing") << "missing" << checkFailed + notFound << true;
        QTest::newRow("release refused")
            << "refused" << checkFailed + "HTTP error 403: Forbidden" << true;
        // The check itself answered "nothing newer", which is stored before the second query.
        QTest::newRow("follow-up version query fails")
            << "followUp" << checkFailed + executionFailed << false;
    }
    // A first check finds the release. The second check then fails in the row's way and shows
    // "Error" as the version.
    void failedCheckKeepsTheRelease()
    {
        QFETCH(QString, failure);
        QFETCH(QString, text);
        QFETCH(bool, keepsRelease);
        Scene scene;
        SettingsViewModel &model = scene.make();
        QVERIFY(scene.install("echo 2024.01.01"));
        scene.serveRelease("v2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        TaskRunner::run(model.checkForUpdates());
        const std::optional<UpdateInfo> found = model.availableYtdlpUpdate();
        QVERIFY(found);

        if (failure == "missing") {
            QVERIFY(QFile::remove(scene.tools.updater->binaryPath()));
        } else if (failure == "refused") {
            // The 403 answer replaces the release route.
            scene.tools.server.routeBody(releasePath, "{}", 403);
        } else {
            // Answers the check's query with the latest version, then fails.
            const QString once = scene.tools.root.filePath("answered");
            // The first run leaves a marker file and prints the latest version, so the check finds
            // nothing newer. Every later run fails, so the follow-up query fails.
            QVERIFY(scene.install("if [ -e '" + once
                + "' ]; then echo boom >&2; exit 1; fi\ntouch '" + once + "'\necho 2024.08.06"));
        }
        TaskRunner::run(model.checkForUpdates());
        QCOMPARE(model.errorMessage(), text);
        QCOMPARE(model.currentYtdlpVersion(), "Error");
        QCOMPARE(model.availableYtdlpUpdate(), keepsRelease ? found : std::nullopt);
        QVERIFY(!model.isCheckingForUpdates());
    }

    // With no release found, installing returns at once: no flag change, no error change, no
    // version change and no request.
    void installWithoutAReleaseChangesNothing()
    {
        Scene scene;
        SettingsViewModel &model = scene.make();
        scene.showAnError();
        QSignalSpy updating(&model, &SettingsViewModel::isUpdatingYtdlpChanged);
        QSignalSpy errors(&model, &SettingsViewModel::errorMessageChanged);
        QSignalSpy versions(&model, &SettingsViewModel::currentYtdlpVersionChanged);

        TaskRunner::run(model.installYtdlpUpdate());
        QCOMPARE(updating.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(versions.count(), 0);
        QCOMPARE(model.errorMessage(), scene.shownError());
        QCOMPARE(scene.tools.server.requests().size(), 0);
    }

    void installFailsThenSucceedsWithTheRealRelease()
    {
        const QByteArray debian = debianYtDlp();
        if (debian.isEmpty())
            QSKIP("Debian's yt-dlp is not installed");
        Scene scene;
        SettingsViewModel &model = scene.make();
        QVERIFY(scene.install("echo 2022.01.01"));
        // The digest list names the digest of other content, so the download fails checksum
        // verification. The tag here has no leading "v".
        scene.serveRelease("2023.03.04", debian, ToolFixture::sha256("other") + "  yt-dlp_linux\n");
        TaskRunner::run(model.checkForUpdates());
        const std::optional<UpdateInfo> found = model.availableYtdlpUpdate();
        QVERIFY(found);
        QStringList updating;
        record(model, &SettingsViewModel::isUpdatingYtdlpChanged, &updating,
            [&] { return model.isUpdatingYtdlp() ? "on" : "off"; });
        scene.showAnError();

        TaskRunner::run(model.installYtdlpUpdate());
        QCOMPARE(model.errorMessage(),
            "Failed to install update: Failed to download yt-dlp: Checksum verification failed. "
            "Please check your internet connection.");
        QCOMPARE(model.availableYtdlpUpdate(), found);
        QCOMPARE(model.currentYtdlpVersion(), "2022.01.01");
        QCOMPARE(updating, QStringList({ "on", "off" }));

        // The release stays, so trying again works once the digest list is right.
        scene.serveRelease("2023.03.04", debian);
        // With a correct digest list, the same found release installs. The installed file then
        // equals the served binary, and running it reports the release version.
        TaskRunner::run(model.installYtdlpUpdate());
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(model.availableYtdlpUpdate(), std::nullopt);
        QCOMPARE(model.currentYtdlpVersion(), "2023.03.04");
        QCOMPARE(updating, QStringList({ "on", "off", "on", "off" }));
        QFile installed(scene.tools.updater->binaryPath());
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), debian);
        QCOMPARE(TaskRunner::run(scene.tools.updater->getCurrentVersion()), "2023.03.04");
    }

    // Each row gives the versions shown in order, the number of version queries and release
    // requests, and whether the binary was downloaded. When the last check is recent, the release
    // is not asked for. A failing version query shows "Downloading..." and is retried once after
    // versionRetryDelay. An interval of 0 makes any earlier check too old, so that row behaves
    // like "never checked".
    void startupCheck_data()
    {
        QTest::addColumn<bool>("checkedBefore");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QString>("installed"); // script body; empty: no yt-dlp
        QTest::addColumn<QStringList>("versions"); // the version texts shown, in order
        QTest::addColumn<QString>("error"); // "kept": the error shown before
        QTest::addColumn<int>("versionQueries");
        QTest::addColumn<int>("releaseRequests");
        QTest::addColumn<bool>("installs");

        const int day = 86400 * 1000;
        // $0 is the script's own path. The first run creates "$0.ok" and exits 1, and later runs
        // print the version.
        const QString failOnce = "if [ -e \"$0.ok\" ]; then echo 2024.08.06; else touch \"$0.ok\"; "
                                 "exit 1; fi";
        QTest::newRow("never checked: release installed")
            << false << day << "echo 2022.01.01" << QStringList { "2022.01.01", "2023.03.04" } << ""
            << 1 << 1 << true;
        QTest::newRow("never checked: yt-dlp missing")
            << false << day << "" << QStringList { "Error" } << checkFailed + notFound << 0 << 0
            << false;
        QTest::newRow("never checked: up to date")
            << false << day << "echo 2023.03.04" << QStringList { "2023.03.04" } << "" << 2 << 1
            << false;
        QTest::newRow("checked recently")
            << true << day << "echo 2024.08.06" << QStringList { "2024.08.06" } << "kept" << 1 << 0
            << false;
        QTest::newRow("checked recently, version retried")
            << true << day << failOnce << QStringList { "Downloading...", "2024.08.06" } << "" << 2
            << 0 << false;
        QTest::newRow("checked recently, version fails twice")
            << true << day << "exit 1" << QStringList { "Downloading..." } << "kept" << 2 << 0
            << false;
        QTest::newRow("check too old")
            << true << 0 << "echo 2022.01.01" << QStringList { "2022.01.01", "2023.03.04" } << ""
            << 1 << 1 << true;
    }
    void startupCheck()
    {
        QFETCH(bool, checkedBefore);
        QFETCH(int, intervalMs);
        QFETCH(QString, installed);
        QFETCH(QStringList, versions);
        QFETCH(QString, error);
        QFETCH(int, versionQueries);
        QFETCH(int, releaseRequests);
        QFETCH(bool, installs);
        const QByteArray debian = debianYtDlp();
        if (debian.isEmpty())
            QSKIP("Debian's yt-dlp is not installed");
        Scene scene;
        // A real check done beforehand records lastUpdateCheck in the updater. The log is then
        // removed, so those queries are not counted.
        if (checkedBefore) {
            scene.serveRelease("2024.08.06", debian);
            QVERIFY(scene.install("echo 2024.08.06"));
            QCOMPARE(TaskRunner::run(scene.tools.updater->checkForUpdates()), std::nullopt);
            QVERIFY(QFile::remove(scene.log));
        }
        scene.serveRelease("2023.03.04", debian);
        // Only requests made from here on are counted.
        scene.tools.server.clearRequests();
        if (installed.isEmpty())
            QFile::remove(scene.tools.updater->binaryPath());
        else
            QVERIFY(scene.install(installed));

        SettingsViewModel::Timings timings = Scene::quick();
        timings.updateCheckInterval = std::chrono::milliseconds(intervalMs);
        SettingsViewModel &model = scene.make(timings);
        QSignalSpy finished(&model, &SettingsViewModel::startupUpdateCheckFinished);
        QStringList shown;
        record(model, &SettingsViewModel::currentYtdlpVersionChanged, &shown,
            [&] { return model.currentYtdlpVersion(); });
        QStringList updating;
        record(model, &SettingsViewModel::isUpdatingYtdlpChanged, &updating,
            [&] { return model.isUpdatingYtdlp() ? "on" : "off"; });
        // The error is shown before the start-up task runs, so the rows can check whether the task
        // clears it.
        scene.showAnError();
        // Right after creation the 50 ms start-up delay has not passed, so no version has been
        // read yet.
        QCOMPARE(model.currentYtdlpVersion(), "Checking...");

        QVERIFY(scene.startupFinished(finished));
        QCOMPARE(shown, versions);
        QCOMPARE(model.errorMessage(),
            error == "kept"       ? std::optional(scene.shownError())
                : error.isEmpty() ? std::nullopt
                                  : std::optional(error));
        QCOMPARE(scene.versionQueries(), versionQueries);
        QCOMPARE(scene.tools.server.requestCount(releasePath), releaseRequests);
        QCOMPARE(scene.tools.server.requestCount(binaryRoute), installs ? 1 : 0);
        QCOMPARE(updating, installs ? QStringList({ "on", "off" }) : QStringList());
        QCOMPARE(model.availableYtdlpUpdate(), std::nullopt);
        QVERIFY(!model.isCheckingForUpdates());
        if (installs) {
            QFile file(scene.tools.updater->binaryPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), debian);
        }

        // It runs once.
        QTest::qWait(200);
        // startupUpdateCheckFinished fired once, and no further queries came during the 200 ms
        // wait.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(scene.versionQueries(), versionQueries);
    }

    void startupWaitsForItsDelay()
    {
        Scene scene;
        QVERIFY(scene.install("echo 2024.08.06"));
        scene.serveRelease("2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        SettingsViewModel::Timings timings;
        timings.startupDelay = 400ms;
        SettingsViewModel &model = scene.make(timings);
        QSignalSpy finished(&model, &SettingsViewModel::startupUpdateCheckFinished);
        QElapsedTimer clock;
        clock.start();
        // At 250 ms the 400 ms delay is still running. The later elapsed-time check allows 50 ms
        // of timer slack.
        QTest::qWait(250);
        QCOMPARE(scene.versionQueries(), 0);
        QCOMPARE(model.currentYtdlpVersion(), "Checking...");
        QVERIFY(scene.startupFinished(finished));
        QVERIFY2(clock.elapsed() >= 350, qPrintable(QString::number(clock.elapsed())));
        // The installed and released versions are equal, so the check's query is followed by a
        // refresh query.
        QCOMPARE(scene.versionQueries(), 2); // the check's query and the follow-up
    }

    void destroyedWhileWorkIsPending_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("before the start-up task begins") << "queued";
        QTest::newRow("during the start-up sleep") << "sleeping";
        QTest::newRow("during the release check") << "checking";
        QTest::newRow("during the installation") << "installing";
        QTest::newRow("before the version retry") << "retrying";
    }
    void destroyedWhileWorkIsPending()
    {
        QFETCH(QString, moment);
        Scene scene;
        // The "retrying" row needs a yt-dlp that fails, so the start-up version query goes to its
        // retry.
        QVERIFY(scene.install(moment == "retrying" ? "exit 1" : "echo 2022.01.01"));
        // Slow answers keep the updater's work pending while the view model goes away.
        scene.serveRelease("2023.03.04", "#!/bin/sh\necho 2023.03.04\n", {}, 300);
        if (moment == "retrying") {
            // Makes the last check recent without a working yt-dlp.
            QVERIFY(scene.install("echo 2023.03.04"));
            TaskRunner::run(scene.tools.updater->checkForUpdates());
            QVERIFY(scene.install("exit 1"));
        }

        SettingsViewModel::Timings timings = Scene::quick();
        // Only the "sleeping" row gets a delay; the 50 ms wait below lands inside its 200 ms
        // sleep.
        timings.startupDelay = moment == "sleeping" ? 200ms : 0ms;
        timings.versionRetryDelay = 300ms;
        SettingsViewModel &model = scene.make(timings);
        // For "queued" the model is destroyed right after creation, before the event loop has
        // started the start-up task.
        bool reached = moment == "queued";
        if (moment == "sleeping") {
            QTest::qWait(50);
            reached = true;
        } else if (moment == "checking") {
            reached = QTest::qWaitFor([&] { return model.isCheckingForUpdates(); }, 10000);
        } else if (moment == "installing") {
            reached = QTest::qWaitFor([&] { return model.isUpdatingYtdlp(); }, 10000);
        } else if (moment == "retrying") {
            reached
                = QTest::qWaitFor([&] { return model.currentYtdlpVersion() == "Downloading..."; });
        }
        QVERIFY(reached);
        // Counted before destruction, so the "retrying" row can show that the 300 ms retry never
        // ran.
        const int queriesBefore = scene.versionQueries();
        scene.model.reset();

        // Let every pending piece of work end; none of it may touch the destroyed view model.
        if (moment == "checking")
            QVERIFY(QTest::qWaitFor(
                [&] { return scene.tools.updater->lastUpdateCheck().has_value(); }));
        if (moment == "installing")
            QVERIFY(QTest::qWaitFor(
                [&] { return scene.tools.settings->contains("com.zelp.ytdlpVersion"); }));
        // 500 ms is longer than the 300 ms delays, so any pending work has had time to run.
        QTest::qWait(500);
        if (moment == "queued" || moment == "sleeping")
            QCOMPARE(scene.versionQueries(), 0);
        if (moment == "retrying")
            QCOMPARE(scene.versionQueries(), queriesBefore);
    }

    // Quitting while the start-up check waits for a yt-dlp that never answers: the application
    // ends the updater's version queries, then tears down the view model and the updater. The
    // query's child goes, and no frame of the check is left suspended (under the sanitizers: left
    // allocated).
    void quitWhileTheStartupVersionQueryWaits_data()
    {
        QTest::addColumn<bool>("stopQueries");
        QTest::newRow("queries ended at quit, then teardown") << true;
        QTest::newRow("teardown only") << false;
    }
    void quitWhileTheStartupVersionQueryWaits()
    {
        QFETCH(bool, stopQueries);
        Scene scene;
        const QString pidFile = scene.tools.root.filePath("query.pid");
        // The script writes its process id and then execs sleep, so that id belongs to the process
        // that keeps the query waiting.
        QVERIFY(scene.install("echo $$ > '" + pidFile + "'; exec sleep 600"));
        SettingsViewModel::Timings timings = Scene::quick();
        timings.startupDelay = 0ms;
        SettingsViewModel &model = scene.make(timings);
        QSignalSpy finished(&model, &SettingsViewModel::startupUpdateCheckFinished);
        // Waits until the start-up query's child has started.
        QTRY_VERIFY(ProcessTable::readPid(pidFile) > 0);
        const qint64 query = ProcessTable::readPid(pidFile);

        if (stopQueries) {
            // Stopping the queries fails the waiting query at once. The model shows "Error" with
            // the execution message, and the start-up task finishes exactly once.
            scene.tools.updater->stopVersionQueries();
            QCOMPARE(model.currentYtdlpVersion(), "Error");
            QCOMPARE(model.errorMessageText(),
                "Failed to check for updates: Failed to execute yt-dlp. Please check the "
                "installation.");
            QCOMPARE(finished.size(), 1);
        }
        // The view model goes before the updater, in the order the application uses at quit.
        scene.model.reset();
        scene.tools.updater.reset();
        // The query's child must have ended within three seconds of the teardown.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isAlive(query), 3000);
    }

private:
    // The temporary home used as HOME for the whole test run.
    QTemporaryDir m_home;
    QByteArray m_savedHome;
};

// Runs the tests under a QCoreApplication without a GUI. The moc include is needed because
// StoreProbe and the test class are Q_OBJECT classes declared in this file.
QTEST_GUILESS_MAIN(SettingsViewModelTest)
#include "tst_settingsviewmodel.moc"
