/*
 * Checks that ConfigurationService reads each setting from a QSettings INI store with typed
 * fallbacks, writes each setter's key at once and durably, and builds DownloadOptions from the
 * stored values. Each slot calls useStore to write a fresh numbered INI file in a temporary
 * folder. It then opens a QSettings on that file and a service whose downloads-folder lookup
 * returns a fixed fake path, so results do not depend on the machine. readProperty turns a
 * property name from a data row into a comparable QVariant, so one data-driven slot can cover
 * every property. initTestCase must run before any QSettings is made, because it points the user
 * configuration folder into the temporary directory.
 */
#include "Services/ConfigurationService.h"
#include "Services/SettingsKeys.h"

#include <QtTest>

// Registers these types with QVariant so QTest::addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(DownloadOptions)
Q_DECLARE_METATYPE(DownloadFormat)

namespace {

// Returned by the downloads-folder callback given to every service that useStore builds, so the
// default download location is this path on any machine.
const QString fakeDownloads = QStringLiteral("/fake/home/Downloads");

// One property of the service by name, in a comparable form (enumerations as raw values).
QVariant readProperty(const ConfigurationService &service, const QString &property)
{
    if (property == QLatin1String("downloadLocation"))
        return service.downloadLocation();
    if (property == QLatin1String("cookiesEnabled"))
        return service.cookiesEnabled();
    // rawValue turns the enumeration into its stored text, so rows can give expected values such
    // as "chrome" as plain strings.
    if (property == QLatin1String("selectedCookieBrowser"))
        return rawValue(service.selectedCookieBrowser());
    if (property == QLatin1String("subtitlesEnabled"))
        return service.subtitlesEnabled();
    if (property == QLatin1String("subtitleFormat"))
        return rawValue(service.subtitleFormat());
    if (property == QLatin1String("subtitleLanguage"))
        return service.subtitleLanguage();
    // qFatal aborts the whole run rather than failing one row, so a misspelt property name in a
    // data table cannot pass unnoticed.
    qFatal("unknown property %s", qPrintable(property));
}

// Renders options as text for the failure message in downloadOptions. An absent browser or
// language prints as none, and a present language is quoted, so an empty language shows as two
// quote marks and stays distinct from none.
QString describe(const DownloadOptions &options)
{
    return QStringLiteral("browser=%1 format=%2 language=%3")
        .arg(options.cookieBrowser ? rawValue(*options.cookieBrowser) : QStringLiteral("none"),
            rawValue(options.subtitleFormat),
            options.subtitleLanguage
                ? QLatin1Char('"') + *options.subtitleLanguage + QLatin1Char('"')
                : QStringLiteral("none"));
}

} // namespace

// The temporary folder lives as long as the test object, so every store file made by useStore sits
// in it and is removed with it at the end.
class ConfigurationServiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the store files so that each useStore call, including each data row, gets a file
    // that no earlier test has touched.
    int m_counter = 0;
    QString m_path;
    // The service is built with a raw pointer to this store, so the service must always be
    // released before the store.
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<ConfigurationService> m_service;

    // A fresh store file holding exactly these INI lines below [General].
    void useStore(const QByteArray &lines)
    {
        // Release the service before the store it was built on, and both before the new file is
        // made, so nothing outlives the QSettings it refers to.
        m_service.reset();
        m_store.reset();
        // Pre-incremented, so the first call writes store-1.conf and the third writes
        // store-3.conf.
        m_path = m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_counter));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The [General] header puts the given keys in the section QSettings uses for ungrouped
        // keys. The trailing newline ends the last line, and empty lines give a file that holds
        // only the header.
        file.write("[General]\n" + lines + "\n");
        file.close();
        // Opened only after the file is closed, so QSettings parses the bytes just written.
        m_store = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        // The lambda replaces the platform's downloads-folder lookup; downloadsFolderOfThePlatform
        // builds a service without one to check the real lookup.
        m_service
            = std::make_unique<ConfigurationService>(m_store.get(), [] { return fakeDownloads; });
    }

    // Reads the store file as it is on disk right now, or an empty array if it cannot be opened,
    // so callers can poll for the store's delayed write.
    QByteArray fileContent() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Every store file and the user configuration folder live under this folder, so it must
        // exist before any slot runs.
        QVERIFY(m_dir.isValid());
        // Before any QSettings exists: the user scope's folder is read once.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }

    // One row per property, each holding the value expected when the store file has no keys at
    // all.
    void defaultsWhenNothingIsStored_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("download folder")
            << "downloadLocation" << QVariant(QUrl::fromLocalFile(fakeDownloads));
        QTest::newRow("cookies") << "cookiesEnabled" << QVariant(false);
        QTest::newRow("browser") << "selectedCookieBrowser" << QVariant("chrome");
        QTest::newRow("subtitles") << "subtitlesEnabled" << QVariant(false);
        QTest::newRow("subtitle format") << "subtitleFormat" << QVariant("srt");
        QTest::newRow("subtitle language") << "subtitleLanguage" << QVariant("en");
    }

    void defaultsWhenNothingIsStored()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        useStore({});
        QCOMPARE(readProperty(*m_service, property), expected);
        // Reading a default must not write it back, so the store still holds no keys afterwards.
        QVERIFY(m_store->allKeys().isEmpty());
    }

    // Each row names the property, the key its setter must write, the QMetaType of the value
    // QSettings then holds, the exact INI line expected on disk, and the value passed in and read
    // back.
    void settersStoreTheirKeyAtOnce_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QByteArray>("iniLine");
        QTest::addColumn<QVariant>("readBack");
        // The folder is stored as a plain path under a prefixed key, not as a URL, and the INI
        // line carries the UTF-8 bytes of the ü in the read-back path.
        QTest::newRow("download folder")
            << "downloadLocation"
            << "com.zelp.downloadLocation" << int(QMetaType::QString)
            << QByteArray("com.zelp.downloadLocation=/data/My Videos/\xc3\xbc")
            << QVariant(QUrl::fromLocalFile(QStringLiteral("/data/My Videos/ü")));
        QTest::newRow("cookies on") << "cookiesEnabled"
                                    << "cookiesEnabled" << int(QMetaType::Bool)
                                    << QByteArray("cookiesEnabled=true") << QVariant(true);
        QTest::newRow("browser") << "selectedCookieBrowser"
                                 << "selectedCookieBrowser" << int(QMetaType::QString)
                                 << QByteArray("selectedCookieBrowser=brave") << QVariant("brave");
        QTest::newRow("subtitles off") << "subtitlesEnabled"
                                       << "subtitlesEnabled" << int(QMetaType::Bool)
                                       << QByteArray("subtitlesEnabled=false") << QVariant(false);
        QTest::newRow("subtitle format") << "subtitleFormat"
                                         << "subtitleFormat" << int(QMetaType::QString)
                                         << QByteArray("subtitleFormat=vtt") << QVariant("vtt");
        // QSettings quotes a value containing a comma, so that it is not read back as a list, so
        // the expected line holds the quoted text.
        QTest::newRow("language list")
            << "subtitleLanguage"
            << "subtitleLanguage" << int(QMetaType::QString)
            << QByteArray("subtitleLanguage=\"en,fr\"") << QVariant("en,fr");
        // An empty language is a real value: it is stored with nothing after the equals sign, not
        // dropped.
        QTest::newRow("empty language") << "subtitleLanguage"
                                        << "subtitleLanguage" << int(QMetaType::QString)
                                        << QByteArray("subtitleLanguage=") << QVariant("");
    }

    void settersStoreTheirKeyAtOnce()
    {
        QFETCH(QString, property);
        QFETCH(QString, key);
        QFETCH(int, storedType);
        QFETCH(QByteArray, iniLine);
        QFETCH(QVariant, readBack);
        // Start from the opposite of each value so that a setter that writes nothing shows.
        useStore("cookiesEnabled=false\nsubtitlesEnabled=true\nsubtitleLanguage=de");

        // Calls the setter for the row's property with the read-back value. Enumerations go
        // through fromRawValue, dereferenced because every row uses a valid text.
        if (property == QLatin1String("downloadLocation"))
            m_service->setDownloadLocation(readBack.toUrl());
        else if (property == QLatin1String("cookiesEnabled"))
            m_service->setCookiesEnabled(readBack.toBool());
        else if (property == QLatin1String("selectedCookieBrowser"))
            m_service->setSelectedCookieBrowser(*fromRawValue<CookieBrowser>(readBack.toString()));
        else if (property == QLatin1String("subtitlesEnabled"))
            m_service->setSubtitlesEnabled(readBack.toBool());
        else if (property == QLatin1String("subtitleFormat"))
            m_service->setSubtitleFormat(*fromRawValue<SubtitleFormat>(readBack.toString()));
        else
            m_service->setSubtitleLanguage(readBack.toString());

        // Right after the setter, the stored QVariant must already hold the row's type: Bool for
        // the flags and QString for the rest, including the folder, which is not stored as a QUrl.
        QCOMPARE(m_store->value(key).typeId(), storedType);
        QCOMPARE(readProperty(*m_service, property), readBack);
        // No save step: the store writes itself out on the next turn of the event loop.
        QTRY_VERIFY2(fileContent().contains(iniLine + '\n'), fileContent().constData());

        // Another run of the application reads the same value.
        m_service.reset();
        // Destroying the QSettings object writes out anything still pending, and the second
        // service is then built on a new store object for the same file.
        m_store.reset();
        QSettings reopened(m_path, QSettings::IniFormat);
        ConfigurationService again(&reopened, [] { return fakeDownloads; });
        QCOMPARE(readProperty(again, property), readBack);
    }

    // Rows pair a raw INI value with the property it feeds and the value the getter must return. A
    // value of the wrong form or the wrong text falls back to that property's default.
    void storedValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        const QVariant downloads(QUrl::fromLocalFile(fakeDownloads));

        QTest::newRow("folder") << QByteArray("com.zelp.downloadLocation=/x y/films")
                                << "downloadLocation"
                                << QVariant(QUrl::fromLocalFile(QStringLiteral("/x y/films")));
        // A stored path is returned even though no such folder exists here.
        QTest::newRow("folder that no longer exists")
            << QByteArray("com.zelp.downloadLocation=/gone/folder") << "downloadLocation"
            << QVariant(QUrl::fromLocalFile(QStringLiteral("/gone/folder")));
        // An empty path, a list, a byte array and a rectangle each fall back to the downloads
        // folder, so the folder has to be a non-empty plain string to count.
        QTest::newRow("folder: empty")
            << QByteArray("com.zelp.downloadLocation=") << "downloadLocation" << downloads;
        QTest::newRow("folder: list")
            << QByteArray("com.zelp.downloadLocation=/a, /b") << "downloadLocation" << downloads;
        QTest::newRow("folder: byte array")
            << QByteArray("com.zelp.downloadLocation=@ByteArray(/a)") << "downloadLocation"
            << downloads;
        QTest::newRow("folder: rectangle") << QByteArray("com.zelp.downloadLocation=@Rect(1 2 3 4)")
                                           << "downloadLocation" << downloads;

        QTest::newRow("flag: true")
            << QByteArray("cookiesEnabled=true") << "cookiesEnabled" << QVariant(true);
        // Both the text true and the row's stored Boolean read as true.
        QTest::newRow("flag: stored Boolean")
            << QByteArray("cookiesEnabled=@Variant(\\0\\0\\0\\x1\\x1)") << "cookiesEnabled"
            << QVariant(true);
        QTest::newRow("flag: false")
            << QByteArray("cookiesEnabled=false") << "cookiesEnabled" << QVariant(false);
        // No other spelling counts: a word, capitals, a number, a stored number, a list, an
        // invalid value and a byte array all read as false.
        QTest::newRow("flag: banana")
            << QByteArray("cookiesEnabled=banana") << "cookiesEnabled" << QVariant(false);
        QTest::newRow("flag: TRUE")
            << QByteArray("subtitlesEnabled=TRUE") << "subtitlesEnabled" << QVariant(false);
        QTest::newRow("flag: number")
            << QByteArray("subtitlesEnabled=1") << "subtitlesEnabled" << QVariant(false);
        QTest::newRow("flag: stored number")
            << QByteArray("subtitlesEnabled=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)")
            << "subtitlesEnabled" << QVariant(false);
        QTest::newRow("flag: list")
            << QByteArray("subtitlesEnabled=true, true") << "subtitlesEnabled" << QVariant(false);
        QTest::newRow("flag: invalid")
            << QByteArray("subtitlesEnabled=@Invalid()") << "subtitlesEnabled" << QVariant(false);
        QTest::newRow("flag: byte array")
            << QByteArray("cookiesEnabled=@ByteArray(true)") << "cookiesEnabled" << QVariant(false);

        QTest::newRow("browser: firefox") << QByteArray("selectedCookieBrowser=firefox")
                                          << "selectedCookieBrowser" << QVariant("firefox");
        // The browser text must match exactly; a capital letter, padding, empty text or a list
        // gives the default chrome.
        QTest::newRow("browser: Firefox") << QByteArray("selectedCookieBrowser=Firefox")
                                          << "selectedCookieBrowser" << QVariant("chrome");
        QTest::newRow("browser: padded") << QByteArray("selectedCookieBrowser=\" brave\"")
                                         << "selectedCookieBrowser" << QVariant("chrome");
        QTest::newRow("browser: empty") << QByteArray("selectedCookieBrowser=")
                                        << "selectedCookieBrowser" << QVariant("chrome");
        QTest::newRow("browser: list") << QByteArray("selectedCookieBrowser=brave, firefox")
                                       << "selectedCookieBrowser" << QVariant("chrome");

        QTest::newRow("format: vtt")
            << QByteArray("subtitleFormat=vtt") << "subtitleFormat" << QVariant("vtt");
        // Formats follow the same rule: anything but an exact lower-case name, a byte array or a
        // list included, gives srt.
        QTest::newRow("format: VTT")
            << QByteArray("subtitleFormat=VTT") << "subtitleFormat" << QVariant("srt");
        QTest::newRow("format: srt")
            << QByteArray("subtitleFormat=srt") << "subtitleFormat" << QVariant("srt");
        QTest::newRow("format: byte array")
            << QByteArray("subtitleFormat=@ByteArray(vtt)") << "subtitleFormat" << QVariant("srt");
        QTest::newRow("format: list")
            << QByteArray("subtitleFormat=vtt, vtt") << "subtitleFormat" << QVariant("srt");

        // Language text is kept as typed: padded, empty, or looking like a number. The list,
        // invalid and stored-number rows fall back to en.
        QTest::newRow("language: as typed") << QByteArray("subtitleLanguage=\" pt-BR \"")
                                            << "subtitleLanguage" << QVariant(" pt-BR ");
        QTest::newRow("language: empty")
            << QByteArray("subtitleLanguage=") << "subtitleLanguage" << QVariant("");
        QTest::newRow("language: number text")
            << QByteArray("subtitleLanguage=5") << "subtitleLanguage" << QVariant("5");
        QTest::newRow("language: list")
            << QByteArray("subtitleLanguage=en, fr") << "subtitleLanguage" << QVariant("en");
        QTest::newRow("language: invalid")
            << QByteArray("subtitleLanguage=@Invalid()") << "subtitleLanguage" << QVariant("en");
        QTest::newRow("language: stored number")
            << QByteArray("subtitleLanguage=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)")
            << "subtitleLanguage" << QVariant("en");

        // The length comes from the array, so the embedded NUL is kept and nothing past the
        // literal is read.
        static constexpr char junk[] = "\x01\xff\xfe=\x80\x81\n\x00\x02[[[";
        // Unparseable bytes must not stop the store from loading; the flag simply reads as its
        // default false.
        QTest::newRow("binary junk")
            << QByteArray(junk, sizeof(junk) - 1) << "cookiesEnabled" << QVariant(false);
        // In QSettings a key under another section is a different key, so cookiesEnabled in
        // [General] is still absent.
        QTest::newRow("other section")
            << QByteArray("[Other]\ncookiesEnabled=true") << "cookiesEnabled" << QVariant(false);
    }

    // Each row gets its own file through useStore, so a value from one row never leaks into the
    // next.
    void storedValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        useStore(ini);
        QCOMPARE(readProperty(*m_service, property), expected);
    }

    // Rows give the stored settings, the download format and the options the service must build. A
    // browser appears only when cookies read as on, and a language only when subtitles are on and
    // the format is mp4.
    void downloadOptions_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<DownloadFormat>("format");
        QTest::addColumn<DownloadOptions>("expected");
        // The value-initialised structure; rows that expect nothing to be passed on compare
        // against exactly it.
        const DownloadOptions none {};
        // Builds the expected structure in field order: browser, subtitle format, language.
        const auto opts = [](std::optional<CookieBrowser> browser, SubtitleFormat format,
                              std::optional<QString> language) {
            return DownloadOptions { browser, format, language };
        };
        QTest::newRow("nothing stored, mp4") << QByteArray() << DownloadFormat::mp4 << none;
        QTest::newRow("nothing stored, mp3") << QByteArray() << DownloadFormat::mp3 << none;
        QTest::newRow("cookies, no browser stored")
            << QByteArray("cookiesEnabled=true") << DownloadFormat::mp4
            << opts(CookieBrowser::chrome, SubtitleFormat::srt, std::nullopt);
        // With cookies on, a browser text that does not match falls back to chrome rather than to
        // no browser.
        QTest::newRow("cookies, Firefox")
            << QByteArray("cookiesEnabled=true\nselectedCookieBrowser=Firefox")
            << DownloadFormat::mp4
            << opts(CookieBrowser::chrome, SubtitleFormat::srt, std::nullopt);
        QTest::newRow("cookies, firefox, mp3")
            << QByteArray("cookiesEnabled=true\nselectedCookieBrowser=firefox")
            << DownloadFormat::mp3
            << opts(CookieBrowser::firefox, SubtitleFormat::srt, std::nullopt);
        QTest::newRow("cookies off, brave")
            << QByteArray("cookiesEnabled=false\nselectedCookieBrowser=brave")
            << DownloadFormat::mp4 << none;
        // A flag turns its part on only when it reads as true; banana counts as off even with a
        // valid browser stored.
        QTest::newRow("cookies banana, brave")
            << QByteArray("cookiesEnabled=banana\nselectedCookieBrowser=brave")
            << DownloadFormat::mp4 << none;
        QTest::newRow("subtitles only, mp4")
            << QByteArray("subtitlesEnabled=true") << DownloadFormat::mp4
            << opts(std::nullopt, SubtitleFormat::srt, "en");
        // Subtitles are dropped for mp3 whatever is stored, while the firefox row shows that
        // cookies still apply to mp3.
        QTest::newRow("subtitles only, mp3")
            << QByteArray("subtitlesEnabled=true") << DownloadFormat::mp3 << none;
        QTest::newRow("subtitles, VTT")
            << QByteArray("subtitlesEnabled=true\nsubtitleFormat=VTT") << DownloadFormat::mp4
            << opts(std::nullopt, SubtitleFormat::srt, "en");
        QTest::newRow("subtitles, vtt, de")
            << QByteArray("subtitlesEnabled=true\nsubtitleFormat=vtt\nsubtitleLanguage=de")
            << DownloadFormat::mp4 << opts(std::nullopt, SubtitleFormat::vtt, "de");
        QTest::newRow("subtitles, vtt, mp3")
            << QByteArray("subtitlesEnabled=true\nsubtitleFormat=vtt\nsubtitleLanguage=de")
            << DownloadFormat::mp3 << none;
        // An empty stored language is passed on as an empty string, which differs from no
        // language.
        QTest::newRow("subtitles, empty language")
            << QByteArray("subtitlesEnabled=true\nsubtitleLanguage=") << DownloadFormat::mp4
            << opts(std::nullopt, SubtitleFormat::srt, "");
        QTest::newRow("subtitles off, vtt, de")
            << QByteArray("subtitlesEnabled=false\nsubtitleFormat=vtt\nsubtitleLanguage=de")
            << DownloadFormat::mp4 << none;
        QTest::newRow("everything on")
            << QByteArray(
                   "cookiesEnabled=true\nselectedCookieBrowser=brave\nsubtitlesEnabled=true\n"
                   "subtitleFormat=vtt\nsubtitleLanguage=auto")
            << DownloadFormat::mp4 << opts(CookieBrowser::brave, SubtitleFormat::vtt, "auto");
    }

    void downloadOptions()
    {
        QFETCH(QByteArray, ini);
        QFETCH(DownloadFormat, format);
        QFETCH(DownloadOptions, expected);
        useStore(ini);
        const DownloadOptions options = m_service->downloadOptions(format);
        // Uses describe, so a failure prints both structures as text.
        QVERIFY2(options == expected,
            qPrintable(describe(options) + QStringLiteral(" != ") + describe(expected)));
    }

    // The service reads the store on each call: a key set on the same QSettings after the service
    // was built shows up at once.
    void changesMadeInTheStoreAreSeen()
    {
        useStore({});
        QCOMPARE(m_service->downloadOptions(DownloadFormat::mp4), DownloadOptions {});
        // With only the flag set, the browser comes from the default, chrome.
        m_store->setValue(SettingsKeys::cookiesEnabled, true);
        QCOMPARE(m_service->downloadOptions(DownloadFormat::mp4).cookieBrowser,
            std::optional(CookieBrowser::chrome));

        // Written through a store object of its own, as another part may do.
        {
            QSettings other(m_path, QSettings::IniFormat);
            other.setValue(SettingsKeys::selectedCookieBrowser, QStringLiteral("brave"));
        }
        // Leaving the block destroys the other store object, which writes its value out before the
        // service reads the browser.
        QCOMPARE(m_service->selectedCookieBrowser(), CookieBrowser::brave);
    }

    // The static readBool and readString helpers apply the same strict rules to keys outside the
    // service's properties: only the text true is true, and a byte array is not a string.
    void applicationKeysUseTheSameRules_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("pinged");
        QTest::addColumn<std::optional<QString>>("version");
        // For an absent key, readString gives no value rather than an empty string.
        QTest::newRow("absent") << QByteArray() << false << false << std::optional<QString>();
        QTest::newRow("set") << QByteArray(
            "com.zelp.hasCompletedOnboarding=true\ncom.zelp.ping.hasInstalled=true\n"
            "com.zelp.ytdlpVersion=2024.12.13")
                             << true << true << std::optional<QString>("2024.12.13");
        QTest::newRow("garbage") << QByteArray("com.zelp.hasCompletedOnboarding=yes\n"
                                               "com.zelp.ping.hasInstalled=1\n"
                                               "com.zelp.ytdlpVersion=@ByteArray(1)")
                                 << false << false << std::optional<QString>();
    }

    void applicationKeysUseTheSameRules()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, onboarded);
        QFETCH(bool, pinged);
        QFETCH(std::optional<QString>, version);
        useStore(ini);
        QCOMPARE(ConfigurationService::readBool(*m_store, SettingsKeys::hasCompletedOnboarding),
            onboarded);
        QCOMPARE(ConfigurationService::readBool(*m_store, SettingsKeys::pingHasInstalled), pinged);
        QCOMPARE(ConfigurationService::readString(*m_store, SettingsKeys::ytdlpVersion), version);
    }

    // Built without a lookup, the service takes the first folder QStandardPaths reports for
    // downloads.
    void downloadsFolderOfThePlatform()
    {
        useStore({});
        ConfigurationService service(m_store.get());
        const QStringList reported
            = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
        QVERIFY(!reported.isEmpty());
        QCOMPARE(service.downloadLocation(), QUrl::fromLocalFile(reported.first()));
    }

    // When the lookup returns an empty string, the default becomes the home folder, and a stored
    // choice still wins over that fallback.
    void homeFolderWhenNoDownloadsFolderIsReported()
    {
        useStore({});
        ConfigurationService service(m_store.get(), [] { return QString(); });
        QCOMPARE(service.downloadLocation(), QUrl::fromLocalFile(QDir::homePath()));
        service.setDownloadLocation(QUrl::fromLocalFile(QStringLiteral("/chosen")));
        QCOMPARE(service.downloadLocation(), QUrl::fromLocalFile(QStringLiteral("/chosen")));
    }

    // The service built with no arguments makes its own INI store, named after the application, in
    // the user configuration folder that initTestCase redirected.
    void standardStoreIsTheUsersZelpConf()
    {
        const QString expected = m_dir.filePath(QStringLiteral("config/Zelp/Zelp.conf"));
        {
            // defaults() exposes the service's own QSettings, so its format and file name can be
            // checked.
            ConfigurationService service;
            QCOMPARE(service.defaults()->format(), QSettings::IniFormat);
            QCOMPARE(service.defaults()->fileName(), expected);
            service.setSubtitleLanguage(QStringLiteral("sv"));
        }
        // The file is read only after the service has gone out of scope, by which point the
        // setting must be on disk.
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("subtitleLanguage=sv\n"));
    }
};

QTEST_GUILESS_MAIN(ConfigurationServiceTest)
#include "tst_configurationservice.moc"
