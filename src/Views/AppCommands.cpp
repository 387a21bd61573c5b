/*
 * Builds the File, View and Help menus on the given menu bar, keeps each QAction for callers and
 * wires the actions to slots. Every command aimed at a window goes through focusedContent. That
 * function resolves the active window's ContentView when the command fires, so the object holds no
 * window pointer. Quit reaches the application through a queued call. The repository command goes
 * through an opener function that the caller can supply.
 */
#include "Views/AppCommands.h"

#include "Views/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

AppCommands::AppCommands(
    QMenuBar *menuBar, const QUrl &repositoryURL, OpenURL openURL, QObject *parent)
    : QObject(parent)
    , m_repositoryURL(repositoryURL)
    , m_openURL(openURL ? std::move(openURL)
                        : OpenURL([](const QUrl &url) { QDesktopServices::openUrl(url); }))
{
    QMenu *file = menuBar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    m_newDownload = file->addAction(tr("New Download"));
    m_newDownload->setObjectName(QStringLiteral("newDownloadAction"));
    m_newDownload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    m_quit = file->addAction(tr("Quit"));
    m_quit->setObjectName(QStringLiteral("quitAction"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    // Quitting works from every window of the application, the blocking dialogs included.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);

    QMenu *view = menuBar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    m_showDownloads = view->addAction(tr("Show Downloads"));
    m_showDownloads->setObjectName(QStringLiteral("showDownloadsAction"));
    m_showDownloads->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    m_showHistory = view->addAction(tr("Show History"));
    m_showHistory->setObjectName(QStringLiteral("showHistoryAction"));
    m_showHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    m_showSettings = view->addAction(tr("Show Settings"));
    m_showSettings->setObjectName(QStringLiteral("showSettingsAction"));
    m_showSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QMenu *help = menuBar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    m_help = help->addAction(tr("Zelp Help"));
    m_help->setObjectName(QStringLiteral("helpAction"));
    help->addSeparator();
    m_repository = help->addAction(tr("GitHub Repository"));
    m_repository->setObjectName(QStringLiteral("repositoryAction"));

    // Only these four actions show their shortcut in context menus; Quit and the Help actions keep
    // the default.
    for (QAction *action : { m_newDownload, m_showDownloads, m_showHistory, m_showSettings })
        action->setShortcutVisibleInContextMenu(true);

    connect(m_newDownload, &QAction::triggered, this, &AppCommands::triggerNewDownload);
    // The connection is queued, so quit runs only after the triggering menu or shortcut event has
    // returned to the event loop.
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(m_showDownloads, &QAction::triggered, this,
        [this] { showSection(NavigationSection::downloads); });
    connect(m_showHistory, &QAction::triggered, this,
        [this] { showSection(NavigationSection::history); });
    connect(m_showSettings, &QAction::triggered, this,
        [this] { showSection(NavigationSection::settings); });
    connect(m_repository, &QAction::triggered, this, &AppCommands::openRepository);
}

ContentView *AppCommands::focusedContent()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return nullptr;
    // The active window counts as the view when it is a ContentView itself; otherwise its
    // descendants are searched for one.
    auto *content = qobject_cast<ContentView *>(window);
    if (!content)
        content = window->findChild<ContentView *>();
    // A disabled view is rejected, and so is one whose top-level window is not the active window.
    // While another window such as a dialog is active, every command does nothing.
    if (!content || !content->isEnabled() || content->window() != window)
        return nullptr;
    return content;
}

void AppCommands::triggerNewDownload()
{
    if (ContentView *content = focusedContent())
        content->setNewDownloadAction(true);
}

void AppCommands::showSection(NavigationSection section)
{
    if (ContentView *content = focusedContent())
        content->setSelectedSection(section);
}

void AppCommands::openRepository()
{
    // Only a valid, absolute URL is opened; an empty QUrl fails isValid, so the command then does
    // nothing.
    if (m_repositoryURL.isValid() && !m_repositoryURL.isRelative())
        m_openURL(m_repositoryURL);
}
