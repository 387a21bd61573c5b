#pragma once

#include "Views/ContentView.h"
#include "Views/UpdateRequiredView.h"

#include <QObject>

#include <functional>
#include <memory>

class AppCommands;
class AppWindow;
class FileDialogFolderPicker;
class OnboardingViewModel;
class ScenePresenter;
class ThumbnailLoader;
class ZelpApp;

// The application's one window and what goes with it: the root view with the screens, the menu
// commands, the folder picker (which lives as long as the scene), and the presentation of the
// delegate's launch outcomes. Building it is the content's first appearance: the view models are
// made and the services handed to the delegate.
class ZelpScene : public QObject
{
    Q_OBJECT

public:
    using ScreensBuilder = std::function<ContentView::Screens(ZelpApp &, ThumbnailLoader &)>;

    // The application must outlive the scene. `screens` defaults to the application's screens;
    // `openURL` (the update address, the repository page) to the desktop's web handler.
    explicit ZelpScene(ZelpApp &app, ScreensBuilder screens = {},
        UpdateRequiredView::OpenURL openURL = {}, QObject *parent = nullptr);
    ~ZelpScene() override;

    AppWindow &window() { return *m_window; }
    ContentView &content() { return *m_content; }
    AppCommands &commands() { return *m_commands; }
    ScenePresenter &presenter() { return *m_presenter; }
    FileDialogFolderPicker &folderPicker() { return *m_folderPicker; }
    ThumbnailLoader &thumbnailLoader() { return *m_thumbnailLoader; }

    // The screens of the five sections over the application's view models.
    static ContentView::Screens standardScreens(ZelpApp &app, ThumbnailLoader &thumbnails);

private:
    ZelpApp &m_app;
    std::unique_ptr<ThumbnailLoader> m_thumbnailLoader;
    std::unique_ptr<FileDialogFolderPicker> m_folderPicker;
    std::unique_ptr<OnboardingViewModel> m_onboarding;
    std::unique_ptr<AppWindow> m_window;
    ContentView *m_content = nullptr;
    AppCommands *m_commands = nullptr;
    std::unique_ptr<ScenePresenter> m_presenter;
};
