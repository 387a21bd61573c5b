#include "Views/AppWindow.h"

#include "Views/ContentView.h"
#include "Views/WindowSheets.h"

#include <QCloseEvent>
#include <QCoreApplication>

AppWindow::AppWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("appWindow"));
    resize(1000, 680);
}

AppWindow::~AppWindow() = default;

void AppWindow::setContent(ContentView *content)
{
    m_content = content;
    setCentralWidget(content);
    connect(content, &ContentView::navigationTitleChanged, this, &AppWindow::updateTitle);
    updateTitle(content->navigationTitle());
}

void AppWindow::updateTitle(const QString &navigationTitle)
{
    // Qt adds the application's name for the window manager.
    setWindowTitle(navigationTitle);
}

void AppWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    WindowSheets::of(this).bringTopForward();
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // One window: closing it ends the application, whatever sheet is open over it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
