#include "ZelpScene.h"

#include "AppDelegate.h"
#include "Services/Endpoints.h"
#include "Services/NetworkAccess.h"
#include "ViewModels/OnboardingViewModel.h"
#include "Views/AppCommands.h"
#include "Views/AppWindow.h"
#include "Views/Design.h"
#include "Views/FileDialogFolderPicker.h"
#include "Views/FirstFrame.h"
#include "Views/HistoryView.h"
#include "Views/MainView.h"
#include "Views/ScenePresenter.h"
#include "Views/SettingsView.h"
#include "Views/ThumbnailLoader.h"
#include "ZelpApp.h"

#include <QMenuBar>

ZelpScene::ZelpScene(
    ZelpApp &app, ScreensBuilder screens, UpdateRequiredView::OpenURL openURL, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    Design::useApplicationFont();
    m_thumbnailLoader = std::make_unique<ThumbnailLoader>(
        *NetworkAccess::shared(), ThumbnailLoader::defaultDiskCacheFolder());
    m_window = std::make_unique<AppWindow>();
    m_folderPicker = std::make_unique<FileDialogFolderPicker>(m_window.get());

    m_app.contentAppeared(*m_folderPicker);
    m_onboarding = std::make_unique<OnboardingViewModel>(
        m_app.configService(), *m_app.settingsViewModel(), *m_folderPicker);

    if (!screens)
        screens = &ZelpScene::standardScreens;
    m_content = new ContentView(
        *m_app.downloadViewModel(), *m_onboarding, screens(m_app, *m_thumbnailLoader));
    m_window->setContent(m_content);
    m_commands = new AppCommands(
        m_window->menuBar(), Endpoints::fromEnvironment().repositoryURL, openURL, this);
    m_presenter = std::make_unique<ScenePresenter>(m_app.appDelegate(), *m_window, openURL);

    // A history found damaged at this start is told once, when the window is on screen.
    if (std::optional<ZelpApp::HistoryRecoveryNotice> notice = m_app.takeHistoryRecoveryNotice()) {
        FirstFrame::whenShown(m_window.get(), m_window.get(),
            [this, notice] { m_presenter->presentNotice(notice->title, notice->message); });
    }
}

ZelpScene::~ZelpScene()
{
    m_presenter.reset();
    m_window.reset();
}

ContentView::Screens ZelpScene::standardScreens(ZelpApp &app, ThumbnailLoader &thumbnails)
{
    ContentView::Screens screens;
    screens.downloads = [&app, &thumbnails](QWidget *parent) -> QWidget * {
        return MainView::create(*app.downloadViewModel(), thumbnails, parent);
    };
    const auto history = [&app, &thumbnails](std::optional<QString> format) {
        return [&app, &thumbnails, format](QWidget *parent) -> QWidget * {
            return new HistoryView(*app.historyViewModel(), format, thumbnails, parent);
        };
    };
    screens.history = history(std::nullopt);
    screens.music = history(QStringLiteral("MP3"));
    screens.videos = history(QStringLiteral("MP4"));
    screens.settings = [&app](QWidget *parent) -> QWidget * {
        return new SettingsView(*app.settingsViewModel(), app.updaterManager(), parent);
    };
    return screens;
}
