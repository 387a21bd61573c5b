/*
 * Tests the settings screen as a whole widget over real parts. Each test builds a Screen, which
 * writes the given values into an INI-backed store, wires a configuration service and a view model
 * with a scripted folder picker and a loopback release server, and then shows the view. The tests
 * drive the real controls by accessible name or object name, and check what lands on disk, which
 * rows are visible, the Tab order, the yt-dlp check and install flow with its spinners, and the
 * About section. They also render every named state in light and dark palettes. HOME points at an
 * empty temporary folder for the whole run, so browser detection sees only folders a test creates.
 */
#include "Services/ConfigurationService.h"
#include "Services/SettingsKeys.h"
#include "Services/UpdaterManager.h"
#include "ViewModels/FolderPicker.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/ActivityIndicator.h"
#include "Views/SettingsForm.h"
#include "Views/SettingsSections.h"
#include "Views/SettingsView.h"
#include "Views/ToggleSwitch.h"

#include "ToolFixture.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The route where the loopback server answers with the latest-release JSON; showingStartsNothing
// counts requests made to exactly this path.
const QString releasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
// Asset routes; serveRelease names each asset by the last path section, e.g. "yt-dlp_linux" and
// "SHA2-256SUMS".
const QString binaryRoute = "/download/v/yt-dlp_linux";
const QString sumsRoute = "/download/v/SHA2-256SUMS";

// Stands in for the folder dialog: chooseFolder completes at once with whatever answer holds and
// ignores the caption it is given.
class FakeFolderPicker : public FolderPicker
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &) override
    {
        // answer is read when the coroutine body runs, so a test must set it before the click that
        // starts the choice.
        std::optional<QString> chosen = answer;
        co_return chosen;
    }
    std::optional<QString> answer;
};

// Receives the addresses handed to the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL the handler received, in order; about() expects exactly one entry, the configured
    // website.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler invokes this slot by its name "open", so the name and the
    // QUrl parameter must stay as they are.
    void open(const QUrl &url) { opened.append(url); }
};

// Counts what is asked of the application's self-update framework.
class CountingController final : public UpdaterController
{
public:
    // asked points at a counter owned by the test, which must outlive the controller.
    explicit CountingController(int *asked)
        : m_asked(asked)
    {
    }
    // Starting the updater counts as asking, just as querying it does below.
    void startUpdater() override { ++*m_asked; }
    // The query also bumps the counter, so any call into the application's own updater after the
    // baseline shows up in showingStartsNothing.
    bool canCheckForUpdates() const override
    {
        ++*m_asked;
        return true;
    }

private:
    int *m_asked;
};

// The settings screen over real parts: the settings store is an INI file, the view model's
// updater talks to a loopback release API and runs a yt-dlp script; only the folder dialog is
// replaced.
struct Screen
{
    // The stored values go into the store before the ConfigurationService is built, so the service
    // and the model start from them. The default About carries both a version and a website.
    explicit Screen(const QVariantMap &stored = {},
        SettingsView::About about = { QStringLiteral("2.4.1"), QUrl("https://www.zelp.example") })
    {
        // This folder is the default download location that the lambda below returns. The "missing
        // folder" case expects its name, "Downloads", to stay shown.
        downloads = tools.root.filePath("Downloads");
        QDir().mkpath(downloads);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            tools.settings->setValue(it.key(), it.value());
        // The lambda supplies the default download folder; it captures the path by value, so it
        // does not depend on the Screen's member.
        config = std::make_unique<ConfigurationService>(
            tools.settings.get(), [folder = downloads] { return folder; });
        // With a start-up delay of 24 hours, nothing scheduled behind it can happen during a test.
        // showingStartsNothing relies on no request reaching the server after show.
        SettingsViewModel::Timings quiet;
        quiet.startupDelay = 24h;
        // The model keeps references to config, the updater and picker. Members are destroyed in
        // reverse order of declaration, so view goes first, then model, then picker and config,
        // and tools goes last.
        model = std::make_unique<SettingsViewModel>(*config, *tools.updater, picker, quiet);
        // No application updater manager here; showingStartsNothing builds its own view with one.
        view = std::make_unique<SettingsView>(*model, nullptr, about);
        view->resize(640, 900);
    }

    // Returns false if the window was never exposed; callers wrap it in QVERIFY.
    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    // Only candidates of type T are compared, so a QLabel sharing a name with a button does not
    // clash with it. With zero matches, or with two, the result is nullptr and the test fails at
    // its check rather than acting on the wrong widget.
    template <typename T> T *control(const QString &name) const
    {
        T *found = nullptr;
        for (T *candidate : view->findChildren<T *>()) {
            if (candidate->accessibleName() != name)
                continue;
            if (found)
                return nullptr; // two controls with one name: neither can be found by it
            found = candidate;
        }
        return found;
    }
    // Looks up by objectName and returns the first match, or nullptr when there is none.
    template <typename T = QWidget> T *part(const QString &objectName) const
    {
        return view->findChild<T *>(objectName);
    }
    // isVisibleTo(view) asks whether the part would show while the view shows, regardless of its
    // ancestors inside the view. It is false for a part that does not exist.
    bool shown(const QString &objectName) const
    {
        QWidget *widget = part(objectName);
        return widget && widget->isVisibleTo(view.get());
    }

    // What the settings file on disk holds under the key, read by a store of its own from a
    // copy of the file; invalid when the key is absent.
    QVariant onDisk(const QString &key) const
    {
        // sync flushes pending writes to the file first, so the copy sees every value the model
        // has just set.
        tools.settings->sync();
        // Each call copies to a new name because QFile::copy does not overwrite an existing file.
        // A fresh QSettings on a fresh path reads only the file, with no cached values.
        const QString copy = tools.root.filePath("copy-%1.conf").arg(++copies);
        if (!QFile::copy(tools.settings->fileName(), copy))
            return QVariant(); // nothing was ever stored
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

    // Writes an executable shell script at the updater's binary path; for example, "echo
    // 2024.01.01" yields a tool that reports that version.
    bool install(const QString &body)
    {
        return ToolFixture::writeFile(tools.updater->binaryPath(), ToolFixture::script(body));
    }

    // Publishes a release: JSON with tag_name, body and two assets whose download URLs point back
    // at this server, the binary itself, and a checksum file in sha256sum's "hash  name" format.
    void serveRelease(const QString &tag, const QByteArray &binary)
    {
        QJsonArray assets;
        // route.section('/', -1) keeps the text after the last slash as the asset name.
        for (const QString &route : { binaryRoute, sumsRoute })
            assets.append(QJsonObject { { "name", route.section('/', -1) },
                { "browser_download_url", tools.server.url(route).toString() } });
        tools.server.routeBody(releasePath,
            QJsonDocument(
                QJsonObject { { "tag_name", tag }, { "body", "Notes" }, { "assets", assets } })
                .toJson(),
            200, "application/json");
        tools.server.routeBody(binaryRoute, binary);
        tools.server.routeBody(
            sumsRoute, ToolFixture::sha256(binary) + "  yt-dlp_linux\n", 200, "text/plain");
    }

    // Owns the temporary root, the settings store, the updater and the loopback server. Declared
    // first, so it is destroyed after everything that refers to it.
    ToolFixture tools;
    QString downloads;
    std::unique_ptr<ConfigurationService> config;
    FakeFolderPicker picker;
    std::unique_ptr<SettingsViewModel> model;
    std::unique_ptr<SettingsView> view;
    // mutable because onDisk is const but must number each copy it makes.
    mutable int copies = 0;
};

// A dark palette of the kind desktop themes give, for the dark renderings.
QPalette darkPalette()
{
    // renderStates checks the pixel at (2,2) against this palette's Window colour, so Window is
    // what the page background must paint.
    QPalette p;
    const QColor text(236, 236, 240);
    p.setColor(QPalette::Window, QColor(32, 32, 34));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(24, 24, 26));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 43));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(66, 66, 70));
    p.setColor(QPalette::Mid, QColor(44, 44, 48));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(50, 50, 54));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(236, 236, 240, 110));
    p.setColor(QPalette::Link, QColor(10, 132, 255));
    // Disabled text in all three text roles uses the light text colour at alpha 90, so disabled
    // controls look faded on the dark background.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, QColor(236, 236, 240, 90));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 52));
    return p;
}

} // namespace

class SettingsViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The Fusion style keeps the look and the focus frames independent
    // of the platform's style, which everyTabStopShowsItsFocus and renderStates compare pixel by
    // pixel.
    void initTestCase()
    {
        // Browsers are looked for in the home folder; start from an empty one.
        m_savedHome = qgetenv("HOME");
        // The temporary folder may fail to be created; then no test can rely on an empty HOME.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }
    // Puts the saved HOME back after the last test.
    void cleanupTestCase() { qputenv("HOME", m_savedHome); }

    // The form's sections in order, each with its header; the error section has none and is
    // shown only with an error.
    void sectionsInOrder()
    {
        // The screen is checked right after show, before any version query can finish, hence
        // "Checking...".
        Screen screen;
        QVERIFY(screen.show());
        QCOMPARE(screen.view->windowTitle(), "Settings");
        QCOMPARE(screen.view->minimumSize(), QSize(500, 400));
        QStringList headers;
        for (FormSection *section :
            screen.view->findChild<QWidget *>("settingsForm")->findChildren<FormSection *>())
            headers.append(section->header());
        QCOMPARE(headers,
            QStringList({ "Downloads", "Download Engine", "Advanced", "Subtitles", "About", "" }));
        QVERIFY(!screen.shown("errorSection"));
        QCOMPARE(screen.part<QLabel>("ytdlpVersion")->text(), "Checking...");
        QVERIFY(screen.control<QPushButton>("Check for Updates")->isEnabled());
    }

    // Each row gives the stored values, the control's accessible name, the presses, the key to
    // watch, and what the file holds after every single press.
    void controlsWriteTheirKeyAtOnce_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("presses"); // "click", or keys pressed on the control
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("written"); // on disk after each press
        const QVariantMap cookiesOn { { SettingsKeys::cookiesEnabled, true } };
        const QVariantMap subtitlesOn { { SettingsKeys::subtitlesEnabled, true } };
        QVariantMap vttStored = subtitlesOn;
        vttStored.insert(SettingsKeys::subtitleFormat, "vtt");
        QVariantMap germanStored = subtitlesOn;
        germanStored.insert(SettingsKeys::subtitleLanguage, "de");
        const QString cookies = SettingsKeys::cookiesEnabled;
        const QString browser = SettingsKeys::selectedCookieBrowser;
        const QString subtitles = SettingsKeys::subtitlesEnabled;
        const QString format = SettingsKeys::subtitleFormat;
        const QString language = SettingsKeys::subtitleLanguage;

        // Starting from nothing stored, one click stores true; from stored true, one click stores
        // false.
        QTest::newRow("cookies on") << QVariantMap() << "Use browser cookies"
                                    << "click" << cookies << QStringList { "true" };
        QTest::newRow("cookies off") << cookiesOn << "Use browser cookies"
                                     << "click" << cookies << QStringList { "false" };
        // Down from the default gives firefox, End gives brave and Home gives chrome. So the list
        // starts with chrome, has firefox second and ends with brave, and chrome is the initial
        // choice.
        QTest::newRow("browser") << cookiesOn << "Browser"
                                 << "down end home" << browser
                                 << QStringList { "firefox", "brave", "chrome" };
        QTest::newRow("subtitles on") << QVariantMap() << "Download subtitles with video"
                                      << "click" << subtitles << QStringList { "true" };
        QTest::newRow("subtitles off") << subtitlesOn << "Download subtitles with video"
                                       << "click" << subtitles << QStringList { "false" };
        // Down from the default SRT selects WebVTT, and Up from a stored "vtt" goes back to "srt".
        QTest::newRow("format WebVTT") << subtitlesOn << "Format"
                                       << "down" << format << QStringList { "vtt" };
        QTest::newRow("format back to SRT") << vttStored << "Format"
                                            << "up" << format << QStringList { "srt" };
        // The default "en" is not stored until the field is edited; then every keystroke is.
        QTest::newRow("language, every keystroke") << subtitlesOn << "e.g. en, fr, auto"
                                                   << "backspace backspace f r space" << language
                                                   << QStringList { "e", "", "f", "fr", "fr " };
        // From a stored "de", two backspaces store "d" and then "".
        QTest::newRow("language emptied")
            << germanStored << "e.g. en, fr, auto"
            << "backspace backspace" << language << QStringList { "d", "" };
    }
    void controlsWriteTheirKeyAtOnce()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, control);
        QFETCH(QString, presses);
        QFETCH(QString, key);
        QFETCH(QStringList, written);
        // Each row gets a fresh Screen, so rows share nothing but the HOME folder.
        Screen screen(stored);
        QVERIFY(screen.show());
        QWidget *target = screen.control<QWidget>(control);
        QVERIFY2(target, qPrintable("no control named " + control));
        // A line edit needs the focus and the cursor at its end, so that Backspace deletes from
        // the end; end(false) moves without selecting.
        if (auto *field = qobject_cast<QLineEdit *>(target)) {
            field->setFocus();
            field->end(false);
        }
        // Before any press the file holds only what was stored.
        QCOMPARE(screen.onDisk(key).isValid(), stored.contains(key));

        // Each press is checked before the event loop runs again.
        const QHash<QString, Qt::Key> keys { { "down", Qt::Key_Down }, { "up", Qt::Key_Up },
            { "end", Qt::Key_End }, { "home", Qt::Key_Home }, { "backspace", Qt::Key_Backspace },
            { "space", Qt::Key_Space }, { "f", Qt::Key_F }, { "r", Qt::Key_R } };
        QStringList seen;
        // Presses are separated by single spaces; "click" is a left mouse click on the control.
        for (const QString &press : presses.split(' ')) {
            if (press == "click")
                QTest::mouseClick(target, Qt::LeftButton);
            else
                QTest::keyClick(target, keys.value(press));
            // An absent key reads as an invalid QVariant, whose toString is empty, so an expected
            // "" matches either an empty stored value or no value at all.
            seen.append(screen.onDisk(key).toString());
        }
        QCOMPARE(seen, written);
        // After the presses, the model's language must equal what the field shows.
        if (auto *field = qobject_cast<QLineEdit *>(target))
            QCOMPARE(screen.model->subtitleLanguage(), field->text());
        // The switch's final position must agree with the last value written.
        if (auto *toggle = qobject_cast<ToggleSwitch *>(target))
            QCOMPARE(toggle->isChecked(), written.constLast() == "true");
    }

    // "Change..." goes through the view model's folder check: a usable folder is stored and its
    // name shown, a missing one only shows the error.
    void changeFolder_data()
    {
        // Whether the chosen folder is created before it is picked.
        QTest::addColumn<bool>("exists");
        QTest::newRow("usable folder") << true;
        QTest::newRow("missing folder") << false;
    }
    void changeFolder()
    {
        QFETCH(bool, exists);
        Screen screen;
        QVERIFY(screen.show());
        // A name with a space shows that the label displays the whole last path component.
        const QString chosen = screen.tools.root.filePath("Clips 2024");
        if (exists)
            QVERIFY(QDir().mkpath(chosen));
        // Set before the click, because the picker answers as soon as it is asked.
        screen.picker.answer = chosen;
        QTest::mouseClick(screen.control<QPushButton>("Change..."), Qt::LeftButton);
        QTRY_VERIFY(screen.onDisk(SettingsKeys::downloadLocation).isValid() || !exists);
        auto *name = screen.part<ElidedLabel>("downloadFolderName");
        if (exists) {
            QCOMPARE(screen.onDisk(SettingsKeys::downloadLocation).toString(), chosen);
            QCOMPARE(name->text(), "Clips 2024");
            QVERIFY(!screen.shown("errorSection"));
        } else {
            QTRY_VERIFY(screen.shown("errorSection"));
            QCOMPARE(screen.part<QLabel>("errorText")->text(),
                "Invalid download location: Directory does not exist: " + chosen);
            // A rejected folder leaves the key absent, and the row keeps the default folder's
            // name.
            QVERIFY(!screen.onDisk(SettingsKeys::downloadLocation).isValid());
            QCOMPARE(name->text(), "Downloads");
        }
    }

    void folderRowShowsTheNameOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // Only the last component is shown: a trailing slash still gives "media", and the root
        // gives "/" itself.
        QTest::newRow("plain") << "/srv/media/My Videos"
                               << "My Videos";
        QTest::newRow("trailing slash") << "/srv/media/"
                                        << "media";
        QTest::newRow("root") << "/"
                              << "/";
        // A name far too long for a 500-pixel-wide row, used to force elision.
        QTest::newRow("long name") << "/srv/A very long folder name that cannot fit in the row "
                                      "of the settings form at all, ending here"
                                   << "A very long folder name that cannot fit in the row of the "
                                      "settings form at all, ending here";
    }
    void folderRowShowsTheNameOnly()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        Screen screen({ { SettingsKeys::downloadLocation, path } });
        // A narrower window than Screen's default, so the long name cannot fit.
        screen.view->resize(500, 600);
        QVERIFY(screen.show());
        auto *label = screen.part<ElidedLabel>("downloadFolderName");
        QCOMPARE(label->text(), name);
        const QString shown = label->displayedText();
        // The 40-character threshold only tells the long row apart from the others here; the label
        // itself elides by width.
        if (name.size() > 40) {
            // Truncated in its middle: both ends stay.
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.startsWith("A very"));
            QVERIFY(shown.endsWith("here"));
            // The label stays narrower than the full name would need, and the button next to it
            // must still be visible.
            QVERIFY(label->width() < label->fontMetrics().horizontalAdvance(name));
            QVERIFY(screen.control<QPushButton>("Change...")->isVisible());
        } else {
            QCOMPARE(shown, name);
        }
    }

    void cookieAndSubtitleRows_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("rows"); // the conditional rows shown afterwards
        QTest::addColumn<QString>("warning");
        // The default browser, Chrome, is reported missing because HOME starts empty.
        const QString chromeMissing
            = "Chrome is not installed. Please install it or select a different browser.";
        const QVariantMap cookiesOn { { SettingsKeys::cookiesEnabled, true } };
        const QVariantMap subtitlesOn { { SettingsKeys::subtitlesEnabled, true },
            { SettingsKeys::subtitleLanguage, "pt-BR" } };

        QTest::newRow("nothing stored") << QVariantMap() << "" << QStringList() << "";
        // The stored browser is checked only by the switch and the picker.
        QTest::newRow("cookies stored on, browser missing")
            << cookiesOn << "" << QStringList { "cookieNoteRow", "cookieBrowserRow" } << "";
        QTest::newRow("cookies turned on, browser missing")
            << QVariantMap() << "toggle cookies"
            << QStringList { "cookieNoteRow", "cookieBrowserRow", "cookieWarningRow" }
            << chromeMissing;
        // Down selects Firefox, the item after Chrome, and the check reports it missing.
        QTest::newRow("browser picked, missing")
            << cookiesOn << "pick firefox"
            << QStringList { "cookieNoteRow", "cookieBrowserRow", "cookieWarningRow" }
            << "Firefox is not installed. Please install it or select a different browser.";
        // The Firefox profile folder is created under the test HOME before the pick, so the check
        // finds it and no warning row shows.
        QTest::newRow("browser picked, installed")
            << cookiesOn << "install firefox, pick firefox"
            << QStringList { "cookieNoteRow", "cookieBrowserRow" } << "";
        // Turning cookies off hides every cookie row, the warning included.
        QTest::newRow("cookies turned off with a warning")
            << cookiesOn << "pick firefox, toggle cookies" << QStringList() << "";
        // A stored language of "pt-BR" must appear in the field and survive hiding the subtitle
        // options.
        QTest::newRow("subtitles stored on")
            << subtitlesOn << "" << QStringList { "subtitleFormatRow", "subtitleLanguageRow" }
            << "";
        QTest::newRow("subtitles turned on")
            << QVariantMap() << "toggle subtitles"
            << QStringList { "subtitleFormatRow", "subtitleLanguageRow" } << "";
        QTest::newRow("subtitles turned off")
            << subtitlesOn << "toggle subtitles" << QStringList() << "";
    }
    void cookieAndSubtitleRows()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, action);
        QFETCH(QStringList, rows);
        QFETCH(QString, warning);
        Screen screen(stored);
        QVERIFY(screen.show());
        // Steps are separated by ", "; SkipEmptyParts turns an empty action into no steps.
        for (const QString &step : action.split(", ", Qt::SkipEmptyParts)) {
            if (step == "toggle cookies")
                QTest::mouseClick(
                    screen.control<ToggleSwitch>("Use browser cookies"), Qt::LeftButton);
            else if (step == "toggle subtitles")
                QTest::mouseClick(
                    screen.control<ToggleSwitch>("Download subtitles with video"), Qt::LeftButton);
            else if (step == "pick firefox")
                QTest::keyClick(screen.control<QComboBox>("Browser"), Qt::Key_Down);
            else if (step == "install firefox")
                QVERIFY(QDir().mkpath(m_home.filePath(".mozilla/firefox")));
        }

        QStringList shown;
        // Rows are probed in a fixed order, so shown and rows compare as ordered lists.
        for (const char *row : { "cookieNoteRow", "cookieBrowserRow", "cookieWarningRow",
                 "subtitleFormatRow", "subtitleLanguageRow" }) {
            if (screen.shown(row))
                shown.append(row);
        }
        QCOMPARE(shown, rows);
        if (!warning.isEmpty())
            QCOMPARE(screen.part<QLabel>("cookieWarning")->text(), warning);
        if (rows.contains("cookieNoteRow"))
            QCOMPARE(screen.part<QLabel>("cookieNote")->text(),
                QString::fromUtf8("Enter your keyring password if prompted — required to use "
                                  "your browser cookies for seamless downloads."));
        if (rows.contains("subtitleLanguageRow")) {
            auto *field = screen.control<QLineEdit>("e.g. en, fr, auto");
            QCOMPARE(field->placeholderText(), "e.g. en, fr, auto");
            // With nothing stored, the field shows "en".
            QCOMPARE(field->text(), stored.value(SettingsKeys::subtitleLanguage, "en").toString());
        }
        // Hiding the options keeps their stored values.
        if (action == "toggle subtitles" && rows.isEmpty())
            QCOMPARE(screen.onDisk(SettingsKeys::subtitleLanguage).toString(), "pt-BR");
        // HOME is shared by all rows, so the Firefox folder is removed to keep later rows free of
        // an installed browser.
        QDir(m_home.filePath(".mozilla")).removeRecursively();
    }

    // The keyboard's way through the form: every Tab stop is a named control that shows it has
    // the focus (the screen looks different with it than without it), they come in their
    // order on screen, and the page that scrolls them is none of them.
    void everyTabStopShowsItsFocus()
    {
        // Both switches stored on, so the browser, format and language controls are present among
        // the Tab stops.
        Screen screen(
            { { SettingsKeys::cookiesEnabled, true }, { SettingsKeys::subtitlesEnabled, true } });
        QVERIFY(screen.show());
        // Focus goes only to an active window, so the view is activated and awaited.
        screen.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.view.get()));

        // The window gives its first Tab stop the focus.
        QList<QWidget *> stops;
        QTRY_VERIFY(QApplication::focusWidget());
        // At most 40 presses of Tab. The walk stops when the focus returns to the first stop;
        // meeting any other stop twice fails the test.
        for (int tab = 0; tab < 40; ++tab) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (!stops.isEmpty() && focused == stops.first())
                break;
            QVERIFY2(!stops.contains(focused), qPrintable(focused->accessibleName()));
            stops.append(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // At least eight stops must be found in the cycle.
        QVERIFY(stops.size() >= 8);
        QCOMPARE(stops.first()->accessibleName(), QStringLiteral("Change..."));

        // The top edge of a widget in view coordinates, used to check that the Tab order runs down
        // the screen.
        const auto top = [&screen](QWidget *widget) {
            return widget->mapTo(screen.view.get(), QPoint(0, 0)).y();
        };
        QStringList names;
        for (int i = 0; i < stops.size(); ++i) {
            QWidget *stop = stops.at(i);
            QVERIFY2(
                !qobject_cast<QAbstractScrollArea *>(stop), qPrintable(stop->accessibleName()));
            // An unnamed stop fails with its class name as the message.
            QVERIFY2(!stop->accessibleName().isEmpty(), stop->metaObject()->className());
            names << stop->accessibleName();
            // Each stop's top edge must be no higher than the previous stop's; equal tops are
            // allowed for controls on one row.
            if (i > 0)
                QVERIFY2(top(stop) >= top(stops.at(i - 1)), qPrintable(names.join(" / ")));

            // The focus reason is Tab because some styles draw the focus frame only for keyboard
            // focus. The view is grabbed with and without the focus, and the two images must
            // differ.
            stop->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(stop->hasFocus());
            const QImage focused = screen.view->grab().toImage();
            stop->clearFocus();
            QTRY_VERIFY(!stop->hasFocus());
            const QImage unfocused = screen.view->grab().toImage();
            QVERIFY2(focused != unfocused, qPrintable(stop->accessibleName()));
        }
    }

    // Check, find an update, install it: the button's disabled rule, the spinners and the
    // check mark that keeps its place, with the real updater behind the view model.
    void checkAndInstall()
    {
        Screen screen;
        QVERIFY(screen.show());
        // The installed tool reports 2024.01.01, and the server offers tag v2024.08.06 with a
        // binary that reports 2024.08.06.
        QVERIFY(screen.install("echo 2024.01.01"));
        screen.serveRelease("v2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        auto *check = screen.control<QPushButton>("Check for Updates");
        auto *mark = screen.part<FadingSymbol>("upToDateMark");
        auto *checking = screen.part<ActivityIndicator>("checkingIndicator");
        QVERIFY(check && mark && checking);
        QVERIFY(!checking->isVisible());
        // Before a check, the mark is fully opaque; its geometry is saved to compare its place
        // later.
        QCOMPARE(mark->opacity(), 1.0);
        const QRect markPlace = mark->geometry();

        // The state right after the click is checked before the event loop runs again, so the
        // button, spinner and mark must change as soon as the click is handled.
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(screen.model->isCheckingForUpdates());
        QVERIFY(!check->isEnabled());
        QVERIFY(checking->isVisible());
        QVERIFY(checking->isAnimating());
        QCOMPARE(mark->opacity(), 0.0);
        QVERIFY(mark->isVisible());
        QVERIFY(!screen.shown("updateRow"));

        // Waits for the check to finish over the loopback server and the tool.
        QTRY_VERIFY(!screen.model->isCheckingForUpdates());
        QVERIFY(check->isEnabled());
        QVERIFY(!checking->isVisible());
        QVERIFY(!checking->isAnimating());
        QVERIFY(screen.shown("updateRow"));
        // The tag's leading "v" is not part of the version shown.
        QCOMPARE(screen.part<QLabel>("updateAvailable")->text(), "Update available: 2024.08.06");
        QCOMPARE(screen.part<QLabel>("ytdlpVersion")->text(), "2024.01.01");
        // Hidden by opacity only: the mark keeps its place in the row.
        QCOMPARE(mark->opacity(), 0.0);
        QVERIFY(mark->isVisible());
        // QTRY because the layout may settle after the row below appears.
        QTRY_COMPARE(mark->geometry().right(), markPlace.right());

        auto *install = screen.control<QPushButton>("Install Update");
        auto *installing = screen.part<ActivityIndicator>("installingIndicator");
        QVERIFY(install->isVisible());
        QVERIFY(!installing->isVisible());
        // Installing swaps the button for its spinner and keeps Check disabled until the
        // installation ends.
        QTest::mouseClick(install, Qt::LeftButton);
        QVERIFY(screen.model->isUpdatingYtdlp());
        QVERIFY(!install->isVisible());
        QVERIFY(installing->isVisible());
        QVERIFY(installing->isAnimating());
        QVERIFY(!check->isEnabled());

        QTRY_VERIFY(!screen.model->isUpdatingYtdlp());
        QVERIFY(!screen.shown("updateRow"));
        // The version now shown is the new binary's output, and the mark is opaque again.
        QCOMPARE(screen.part<QLabel>("ytdlpVersion")->text(), "2024.08.06");
        QCOMPARE(mark->opacity(), 1.0);
        QVERIFY(check->isEnabled());
        QVERIFY(!screen.shown("errorSection"));
    }

    // A failed check ends in the red row, and every control stays usable.
    void failedCheckShowsTheErrorRow()
    {
        Screen screen;
        QVERIFY(screen.show());
        // No tool is installed here, so the check fails on the missing binary even though a
        // release is served.
        screen.serveRelease("v2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        auto *check = screen.control<QPushButton>("Check for Updates");
        QTest::mouseClick(check, Qt::LeftButton);
        QTRY_VERIFY(!screen.model->isCheckingForUpdates());
        QVERIFY(screen.shown("errorSection"));
        QCOMPARE(screen.part<QLabel>("errorText")->text(),
            "Failed to check for updates: yt-dlp not found. Zelp will attempt to download it "
            "automatically.");
        QCOMPARE(screen.part<QLabel>("ytdlpVersion")->text(), "Error");
        QVERIFY(check->isEnabled());
        QVERIFY(screen.control<QPushButton>("Change...")->isEnabled());
        // The error section closes the form.
        QWidget *form = screen.view->findChild<QWidget *>("settingsForm");
        // The error section must be the last FormSection inside the form.
        QCOMPARE(form->findChildren<FormSection *>().constLast(), screen.part("errorSection"));

        // The next check clears it.
        QVERIFY(screen.install("echo 2024.08.06"));
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(!screen.shown("errorSection"));
        QTRY_VERIFY(!screen.model->isCheckingForUpdates());
        QVERIFY(!screen.shown("errorSection"));
        QCOMPARE(screen.part<QLabel>("ytdlpVersion")->text(), "2024.08.06");
    }

    void about_data()
    {
        QTest::addColumn<QVariant>("version"); // null: the build has none
        QTest::addColumn<QUrl>("website");
        QTest::addColumn<QString>("shownVersion");
        QTest::addColumn<QString>("link"); // empty: no link
        QTest::newRow("version and site")
            << QVariant("2.4.1") << QUrl("https://www.zelp.example/") << "2.4.1"
            << "Visit zelp.example";
        QTest::newRow("no version string")
            << QVariant() << QUrl("https://zelp.example/about") << "1.0.0"
            << "Visit zelp.example";
        QTest::newRow("no web-site address") << QVariant("2.4.1") << QUrl() << "2.4.1"
                                             << "";
        QTest::newRow("not a web address")
            << QVariant("2.4.1") << QUrl("file:///etc/passwd") << "2.4.1"
            << "";
    }
    void about()
    {
        QFETCH(QVariant, version);
        QFETCH(QUrl, website);
        QFETCH(QString, shownVersion);
        QFETCH(QString, link);
        SettingsView::About about;
        // A null version leaves appVersion at its default value.
        if (version.isValid())
            about.appVersion = version.toString();
        about.websiteURL = website;
        Screen screen({}, about);
        QVERIFY(screen.show());
        QCOMPARE(screen.part<QLabel>("appVersion")->text(), shownVersion);
        bool credit = false;
        // The credit line can be any label in the view.
        for (QLabel *label : screen.view->findChildren<QLabel *>())
            credit = credit || label->text() == "Powered by yt-dlp";
        QVERIFY(credit);

        // No LinkButton may exist when no link is expected.
        auto *button = screen.view->findChild<LinkButton *>();
        QCOMPARE(screen.shown("websiteRow"), !link.isEmpty());
        if (link.isEmpty()) {
            QVERIFY(!button);
            return;
        }
        QCOMPARE(button->text(), link);
        QCOMPARE(button->accessibleName(), link);
        UrlCatcher catcher;
        // https URLs go to the catcher's open slot, so no browser starts; the handler is removed
        // right after the click so later tests use the default again.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QTest::mouseClick(button, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened, QList<QUrl> { website });
    }

    // The screen starts nothing when shown, and "Check for Updates" concerns yt-dlp: the
    // application's own updater is never asked anything.
    void showingStartsNothing()
    {
        Screen screen;
        // The controller counts every call made on it, and the baseline is taken after the manager
        // is built, since building it may already ask something.
        int asked = 0;
        UpdaterManager manager(std::make_unique<CountingController>(&asked));
        const int askedByTheManager = asked;
        // A second view over the Screen's model, this one given the application's updater manager.
        SettingsView view(*screen.model, &manager, SettingsView::About {});
        QCOMPARE(view.updaterManager(), &manager);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Showing the view must send no request to the release server.
        QCOMPARE(screen.tools.server.requests().size(), 0);
        QVERIFY(!screen.model->isCheckingForUpdates());

        screen.serveRelease("v2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        QVERIFY(screen.install("echo 2024.08.06"));
        QList<QPushButton *> checks;
        for (QPushButton *button : view.findChildren<QPushButton *>())
            if (button->accessibleName() == "Check for Updates")
                checks.append(button);
        // Exactly one "Check for Updates" button, so this check cannot be confused with one for
        // the application itself.
        QCOMPARE(checks.size(), 1);
        QTest::mouseClick(checks.first(), Qt::LeftButton);
        QTRY_VERIFY(!screen.model->isCheckingForUpdates());
        // One release request for yt-dlp, and no call on the application's updater beyond the
        // baseline.
        QCOMPARE(screen.tools.server.requestCount(releasePath), 1);
        QCOMPARE(asked, askedByTheManager);
    }

    void spinnerTurnsOnlyOnScreen()
    {
        QWidget parent;
        // Without its own layout, the 16-pixel spinner is a plain child of parent.
        auto *spinner = new ActivityIndicator(16, &parent);
        QCOMPARE(spinner->sizeHint(), QSize(16, 16));
        QVERIFY(!spinner->isAnimating());
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The spinner turns only while it is actually visible: not before the parent is shown, not
        // while it is hidden itself, and not once the parent is hidden.
        QVERIFY(spinner->isAnimating());
        spinner->hide();
        QVERIFY(!spinner->isAnimating());
        spinner->show();
        QVERIFY(spinner->isAnimating());
        parent.hide();
        QVERIFY(!spinner->isAnimating());
    }

    // Every state the screen's edge cases name, light and dark, at 1x and 2x. The images are
    // written to $ZELP_RENDER_DIR when it is set.
    void renderStates_data()
    {
        // One row per state; each row is rendered in two palettes at two pixel ratios.
        QTest::addColumn<QString>("state");
        for (const char *state : { "default", "no-version-no-website", "long-folder", "checking",
                 "update-available", "installing", "cookies-warning", "cookies-stored-on",
                 "subtitles-empty-language", "error", "everything" })
            QTest::newRow(state) << QString::fromLatin1(state);
    }
    void renderStates()
    {
        QFETCH(QString, state);
        QVariantMap stored;
        SettingsView::About about { QStringLiteral("2.4.1"), QUrl("https://www.zelp.example") };
        // Empty About: no version and no website.
        if (state == "no-version-no-website")
            about = {};
        if (state == "long-folder")
            stored.insert(SettingsKeys::downloadLocation,
                "/home/alex/Videos/Lectures and conference talks recorded during the autumn "
                "semester 2024 (unsorted)");
        if (state == "cookies-stored-on")
            stored.insert(SettingsKeys::cookiesEnabled, true);
        if (state == "subtitles-empty-language" || state == "everything") {
            stored.insert(SettingsKeys::subtitlesEnabled, true);
            // "everything" stores "en"; the other state stores an empty language.
            stored.insert(SettingsKeys::subtitleLanguage, state == "everything" ? "en" : "");
        }
        Screen screen(stored, about);
        QVERIFY(screen.show());

        // The version query waits for the gate, so a running check can be caught on screen.
        const QString gate = screen.tools.root.filePath("gate");
        // In every state except "checking", the gate exists at once, so the tool answers straight
        // away. In "checking" it is written only after the images, so the check is still running
        // while they are made.
        if (state != "checking")
            QVERIFY(ToolFixture::writeFile(gate, "", 0644));
        QVERIFY(
            screen.install("while [ ! -e '" + gate + "' ]; do sleep 0.02; done\necho 2024.07.16"));
        screen.serveRelease("v2024.08.06", "#!/bin/sh\necho 2024.08.06\n");
        // These states show the quiet look after start-up, so the check is served a release tagged
        // with the installed version.
        if (state == "default" || state == "no-version-no-website" || state == "long-folder"
            || state.startsWith("cookies") || state.startsWith("subtitles")) {
            // The version as it reads after the start-up check found nothing newer.
            screen.serveRelease("v2024.07.16", "#!/bin/sh\necho 2024.07.16\n");
            TaskRunner::run(screen.model->checkForUpdates());
        }
        // These states need the offer of 2024.08.06; "installing" then starts its installation on
        // top of it.
        if (state == "update-available" || state == "installing" || state == "everything")
            TaskRunner::run(screen.model->checkForUpdates());
        if (state == "cookies-warning" || state == "everything")
            screen.model->setCookiesEnabled(true);
        if (state == "everything") {
            screen.picker.answer = "/media/usb-stick/Downloads";
            TaskRunner::run(screen.model->chooseDownloadLocation());
        }
        if (state == "error") {
            // A long nested text that has to wrap: the release file is gone.
            TaskRunner::run(screen.model->checkForUpdates());
            // After the check finds the update, the binary route answers 404, so the installation
            // fails with an error long enough to wrap.
            screen.tools.server.routeBody(binaryRoute, "Not Found", 404);
            TaskRunner::run(screen.model->installYtdlpUpdate());
            QVERIFY(screen.model->errorMessageText().startsWith("Failed to install update: "));
        }
        // These two are caught while they run; the work is finished after the images.
        std::optional<QCoro::Task<void>> running;
        if (state == "checking")
            running.emplace(screen.model->checkForUpdates());
        if (state == "installing")
            running.emplace(screen.model->installYtdlpUpdate());

        // Images are saved only when ZELP_RENDER_DIR is set; the pixel checks run either way.
        const QString folder = qEnvironmentVariable("ZELP_RENDER_DIR");
        if (!folder.isEmpty())
            QVERIFY(QDir().mkpath(folder));
        const QPalette light = QApplication::style()->standardPalette();
        for (const auto &[paletteName, palette] : { std::pair { QStringLiteral("light"), light },
                 std::pair { QStringLiteral("dark"), darkPalette() } }) {
            screen.view->setPalette(palette);
            QWidget *page = screen.view->scrollArea()->widget();
            // The height follows the page's size hint, with 400 as the minimum, so the whole page
            // fits without scrolling.
            screen.view->resize(640, std::max(400, page->sizeHint().height()));
            // Layouts and paints catch up; the running work (a child process, a download) waits.
            QCoreApplication::processEvents(
                QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
            for (qreal ratio : { 1.0, 2.0 }) {
                // The image holds the physical pixels; setDevicePixelRatio lets render draw in
                // logical coordinates, scaled up at 2x.
                QImage image(screen.view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                screen.view->render(&image);
                // The page is painted edge to edge in the window colour, with cards on it.
                QCOMPARE(image.pixelColor(2, 2), palette.color(QPalette::Window));
                QVERIFY(image.pixelColor(image.width() / 2, int(60 * ratio))
                    != palette.color(QPalette::Window));
                if (!folder.isEmpty())
                    QVERIFY(image.save(QStringLiteral("%1/settings-%2-%3@%4x.png")
                                           .arg(folder, state, paletteName)
                                           .arg(int(ratio))));
            }
        }
        // Releases a tool still waiting for the gate, so the held task can finish before the
        // Screen is destroyed.
        QVERIFY(ToolFixture::writeFile(gate, "", 0644));
        if (running)
            TaskRunner::run(std::move(*running));
    }

private:
    // HOME as it was before the run; cleanupTestCase restores it.
    QByteArray m_savedHome;
    // The empty home folder shared by every test; cookieAndSubtitleRows creates and removes a
    // browser folder in it.
    QTemporaryDir m_home;
};

// QTEST_MAIN creates the QApplication the widgets need, and the moc include supplies the
// meta-object code for the Q_OBJECT classes in this file.
QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
