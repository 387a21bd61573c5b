#pragma once

#include "ViewModels/NavigationSection.h"

#include <QObject>
#include <QUrl>

#include <functional>

class ContentView;
class QAction;
class QMenuBar;

// The application's menu commands: File (New Download, Quit), View (the three section commands)
// and Help (Zelp Help, GitHub Repository). They hold no window: each command looks up the root
// of the active window when it runs, and does nothing when there is none or while that window is
// blocked by a dialog.
class AppCommands : public QObject
{
    Q_OBJECT

public:
    using OpenURL = std::function<void(const QUrl &)>;

    // Adds the three menus to menuBar. repositoryURL may be empty (the command then does
    // nothing); openURL defaults to the desktop's handler for web addresses.
    AppCommands(QMenuBar *menuBar, const QUrl &repositoryURL, OpenURL openURL = {},
        QObject *parent = nullptr);

    QAction *newDownloadAction() const { return m_newDownload; }
    QAction *quitAction() const { return m_quit; }
    QAction *showDownloadsAction() const { return m_showDownloads; }
    QAction *showHistoryAction() const { return m_showHistory; }
    QAction *showSettingsAction() const { return m_showSettings; }
    QAction *helpAction() const { return m_help; }
    QAction *repositoryAction() const { return m_repository; }

    // The root of the active window, when that window has one and accepts input.
    static ContentView *focusedContent();

public slots:
    void triggerNewDownload();
    void showSection(NavigationSection section);
    void openRepository();

private:
    QUrl m_repositoryURL;
    OpenURL m_openURL;
    QAction *m_newDownload = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_showDownloads = nullptr;
    QAction *m_showHistory = nullptr;
    QAction *m_showSettings = nullptr;
    QAction *m_help = nullptr;
    QAction *m_repository = nullptr;
};
