// Every text of every screen reads against what is behind it (4.5:1), and every symbol (3:1),
// measured on the drawn pixels of the real window in the light palette, light with Breeze's
// accent, a dark one and Breeze Dark: the downloads screen with jobs in each state, empty with
// the supported sites, and with its error banner; History, Music and Videos; Settings with the
// cookie warning; the first-run sheet and the update dialog. Disabled controls are exempt.

#include "DrawnElements.h"
#include "JobFixtures.h"
#include "ScreenRenders.h"
#include "TaskRunner.h"
#include "WindowFixture.h"

#include "Models/DownloadJob.h"
#include "ViewModels/HistoryViewModel.h"
#include "Views/ContentView.h"
#include "Views/Design.h"
#include "Views/HistoryView.h"
#include "Views/MainView.h"
#include "Views/OnboardingPermissionView.h"
#include "Views/SettingsView.h"
#include "Views/UpdateRequiredView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractItemView>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

namespace {

enum class Screen {
    downloadsJobs,
    downloadsEmpty,
    downloadsBanner,
    history,
    music,
    videos,
    historyEmpty,
    settings,
    firstRun,
    updateRequired,
};

DownloadJob job(const QString &title, DownloadStatus status)
{
    DownloadJob j;
    j.id = QUuid::createUuid();
    j.url = QStringLiteral("https://www.youtube.com/watch?v=") + title.left(11);
    j.title = title;
    j.status = status;
    j.channelName = QStringLiteral("Chillhop Music");
    j.quality = VideoQuality::standard720p;
    return j;
}

} // namespace

Q_DECLARE_METATYPE(Screen)

class TextContrastTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<HistoryViewModel> m_history;
    std::unique_ptr<QTemporaryDir> m_files;

    void publish(const DownloadJob &j)
    {
        auto &stream = m_fixture->harness.manager().updateStream();
        stream.publish(j);
        QTRY_COMPARE(stream.pendingCount(), std::size_t(0));
        QCoreApplication::processEvents();
    }

    // A playlist of `entries` listed by the fake yt-dlp, whose runs all fail at once.
    PlaylistJobGroup submitPlaylist(const QString &title, int entries)
    {
        QStringList script;
        for (int i = 1; i <= entries; ++i)
            script << QStringLiteral("if-arg --flat-playlist out {\"url\":\"https://example.com/"
                                     "p/%1\",\"title\":\"Entry %1\",\"playlist_title\":\"%2\"}")
                          .arg(i)
                          .arg(title);
        script << QStringLiteral("if-arg --newline exit 1");
        m_fixture->harness.fake().setScript(script);
        m_fixture->downloadViewModel->setUrlInput(
            QStringLiteral("https://www.youtube.com/playlist?list=PLx"));
        TaskRunner::run(m_fixture->downloadViewModel->submit());
        return m_fixture->downloadViewModel->playlistGroups().cbegin().value();
    }

    // One job in each state, and a finished playlist with its header.
    void publishJobs()
    {
        const PlaylistJobGroup group = submitPlaylist(QStringLiteral("Lo-fi Study Mix"), 1);
        QTRY_VERIFY(m_fixture->downloadViewModel->playlistGroups().value(group.id).completedCount
                + m_fixture->downloadViewModel->playlistGroups().value(group.id).failedCount
            == 1);
        DownloadJob preparing = job(QStringLiteral("Morning Coffee"), DownloadStatus::active({}));
        DownloadJob running = job(QStringLiteral("Rainy Window"),
            DownloadStatus::active(
                JobFixtures::progress(0.456, 3400000, 83, qint64(0.456 * 48200000), 48200000)));
        running.fileSize = 48200000;
        DownloadJob waiting = job(QStringLiteral("Late Night Drive"), DownloadStatus::queued());
        DownloadJob completed = job(QStringLiteral("A finished video"),
            DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/tmp/done.mp4"))));
        completed.fileSize = 734003200;
        completed.duration = 3725;
        DownloadJob failed = job(QString(),
            DownloadStatus::failed(QStringLiteral("Video unavailable. This video may be private "
                                                  "or removed.")));
        failed.url = QStringLiteral("https://vimeo.com/76979871");
        DownloadJob cancelled
            = job(QStringLiteral("Cancelled upload"), DownloadStatus::cancelled());
        cancelled.format = DownloadFormat::mp3;
        cancelled.quality = VideoQuality::audio_only;
        for (const DownloadJob &j : { cancelled, failed, completed, preparing, running, waiting })
            publish(j);
    }

    // Finished downloads in the history: a video with its file, a song, a video whose file is gone.
    void saveHistory()
    {
        const auto file = [this](const QString &name) {
            const QString path = m_files->filePath(name);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(4096, 'x'));
            return path;
        };
        const auto saved = [this](const QString &title, const QString &path, DownloadFormat format,
                               VideoQuality quality) {
            DownloadJob j = job(title, DownloadStatus::completed(QUrl::fromLocalFile(path)));
            j.format = format;
            j.quality = quality;
            j.outputPath = QUrl::fromLocalFile(path);
            j.actualHeight = format == DownloadFormat::mp4 ? 720 : 0;
            j.completedAt = QDateTime::currentDateTime().addSecs(-600);
            m_fixture->harness.store().save(j);
        };
        saved(QStringLiteral("Big Buck Bunny"), file(QStringLiteral("bunny.mp4")),
            DownloadFormat::mp4, VideoQuality::standard720p);
        saved(QStringLiteral("Rain on a tin roof"), file(QStringLiteral("rain.mp3")),
            DownloadFormat::mp3, VideoQuality::audio_only);
        saved(QStringLiteral("Moved away"), m_files->filePath(QStringLiteral("gone.mp4")),
            DownloadFormat::mp4, VideoQuality::standard720p);
    }

    ContentView *makeWindow(QWidget *parent)
    {
        m_fixture->onboarding->completeOnboarding();
        m_history = std::make_unique<HistoryViewModel>(m_fixture->harness.store());
        ContentView::Screens screens;
        screens.downloads = [this](QWidget *p) -> QWidget * {
            return MainView::create(*m_fixture->downloadViewModel, m_fixture->thumbnails, p);
        };
        const auto history = [this](std::optional<QString> filter) {
            return [this, filter](QWidget *p) -> QWidget * {
                return new HistoryView(*m_history, filter, m_fixture->thumbnails, p);
            };
        };
        screens.history = history(std::nullopt);
        screens.music = history(QStringLiteral("MP3"));
        screens.videos = history(QStringLiteral("MP4"));
        screens.settings = [this](QWidget *p) -> QWidget * {
            return new SettingsView(*m_fixture->settingsViewModel, nullptr, p);
        };
        return new ContentView(
            *m_fixture->downloadViewModel, *m_fixture->onboarding, std::move(screens), parent);
    }

    // The screen, shown and settled. Owned by the caller.
    QWidget *show(Screen screen, const QPalette &palette)
    {
        QWidget *widget = nullptr;
        switch (screen) {
        case Screen::firstRun:
            widget = new OnboardingPermissionView(QStringLiteral("/home/someone/Downloads"));
            break;
        case Screen::updateRequired:
            widget = new UpdateRequiredView(
                QUrl(QStringLiteral("https://example.com/update")), [](const QUrl &) {});
            break;
        default: {
            if (screen == Screen::downloadsJobs)
                publishJobs();
            if (screen == Screen::history || screen == Screen::music || screen == Screen::videos)
                saveHistory();
            if (screen == Screen::settings)
                m_fixture->settingsViewModel->setCookiesEnabled(true);
            ContentView *view = makeWindow(nullptr);
            widget = view;
            NavigationSection section = NavigationSection::downloads;
            if (screen == Screen::history || screen == Screen::historyEmpty)
                section = NavigationSection::history;
            if (screen == Screen::music)
                section = NavigationSection::music;
            if (screen == Screen::videos)
                section = NavigationSection::videos;
            if (screen == Screen::settings)
                section = NavigationSection::settings;
            view->setSelectedSection(section);
            break;
        }
        }
        widget->setPalette(palette);
        widget->resize(widget->sizeHint().expandedTo(
            screen == Screen::downloadsJobs ? QSize(1000, 1240) : QSize(1000, 700)));
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget))
            qWarning("the screen was not exposed");
        if (screen == Screen::downloadsBanner) {
            m_fixture->downloadViewModel->setUrlInput(QStringLiteral(",,"));
            TaskRunner::run(m_fixture->downloadViewModel->submit());
        }
        if (auto *history = widget->findChild<HistoryView *>()) {
            if (!QTest::qWaitFor(
                    [history] { return history->state() != HistoryView::State::loading; }))
                qWarning("the history did not load");
        }
        QTest::qWait(50);
        return widget;
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ViewAnimation::setEnabled(false);
        Design::useApplicationFont();
    }

    void init()
    {
        m_fixture = std::make_unique<WindowFixture>();
        m_files = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        m_history.reset();
        m_fixture.reset();
    }

    void readable_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("runs");
        // The texts each screen must draw (those drawn as plain strings), and how many texts at
        // least it draws as shaped runs (the cards' lines, whose strings the drawing does not
        // carry).
        const std::tuple<Screen, const char *, QStringList, int> screens[] = {
            { Screen::downloadsJobs, "downloads with jobs",
                { QStringLiteral("Lo-fi Study Mix"), QStringLiteral("— 1 videos"),
                    QStringLiteral("0 of 1 done"), QStringLiteral("7 items"),
                    QStringLiteral("Paste video URL(s) here"), QStringLiteral("v1.0.0") },
                35 },
            { Screen::downloadsEmpty, "downloads, empty",
                { QStringLiteral("+ more sites"), QStringLiteral("Paste video URL(s) here"),
                    QStringLiteral("Paste a video URL above to start downloading") },
                0 },
            { Screen::downloadsBanner, "downloads, error banner",
                { QStringLiteral("Please enter a valid URL") }, 0 },
            { Screen::history, "History", { QStringLiteral("History") }, 12 },
            { Screen::music, "Music", { QStringLiteral("Music") }, 4 },
            { Screen::videos, "Videos", { QStringLiteral("Videos") }, 8 },
            { Screen::historyEmpty, "History, empty",
                { QStringLiteral("No download history"),
                    QStringLiteral("Completed and failed downloads will appear here") },
                0 },
            { Screen::settings, "Settings, cookie warning",
                { QStringLiteral("Powered by yt-dlp"), QStringLiteral("Zelp Version:") }, 0 },
            { Screen::firstRun, "first-run sheet",
                { QStringLiteral("Choose Folder"), QStringLiteral("/home/someone/Downloads") }, 0 },
            { Screen::updateRequired, "update dialog",
                { QStringLiteral("Latest"), QStringLiteral("Download Update"),
                    QStringLiteral("The app cannot be used until it is updated.") },
                0 },
        };
        for (const auto &[screen, name, expected, runs] : screens) {
            for (const ScreenRenders::NamedPalette &p : ScreenRenders::contrastPalettes())
                QTest::addRow("%s, %s", name, p.name) << screen << p.palette << expected << runs;
        }
    }

    void readable()
    {
        QFETCH(Screen, screen);
        QFETCH(QPalette, palette);
        QFETCH(QStringList, expected);
        QFETCH(int, runs);
        const std::unique_ptr<QWidget> widget(show(screen, palette));
        if (screen == Screen::settings)
            QVERIFY(!m_fixture->settingsViewModel->cookieBrowserWarningText().isEmpty());
        QStringList texts;
        const QStringList weak = DrawnElements::weakElements(
            widget.get(), 2, &texts, { QStringLiteral("SupportedSitesFooter") });
        if (qEnvironmentVariableIsSet("ZELP_LIST_TEXTS"))
            qInfo() << texts;
        for (const QString &text : std::as_const(expected))
            QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" was not drawn")));
        QVERIFY2(
            texts.count(QString()) >= runs, qPrintable(QString::number(texts.count(QString()))));
        // For a person to look at: build/tests/renders/textcontrast, 1x and 2x.
        QString name = QString::fromLatin1(QTest::currentDataTag());
        name.replace(QStringLiteral(", "), QStringLiteral("-"))
            .replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(!ScreenRenders::save(widget.get(), QStringLiteral("textcontrast"), name).isNull());
        QVERIFY2(weak.isEmpty(), qPrintable(QStringLiteral("\n") + weak.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TextContrastTest)
#include "tst_textcontrast.moc"
