#include "Views/AppWindow.h"

#include "Views/ContentView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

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

void AppWindow::setBlockingSheet(QDialog *sheet)
{
    m_blockingSheet = sheet;
    if (m_content)
        m_content->setEnabled(!sheet);
    if (sheet) {
        connect(sheet, &QObject::destroyed, this, [this] {
            if (m_content)
                m_content->setEnabled(true);
        });
        bringSheetForward();
    }
}

void AppWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    bringSheetForward();
}

void AppWindow::bringSheetForward()
{
    if (QDialog *sheet = m_blockingSheet; sheet && sheet->isVisible()) {
        sheet->raise();
        sheet->activateWindow();
    }
}

void AppWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_blockingSheet)
        QTimer::singleShot(0, this, &AppWindow::bringSheetForward);
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // One window: closing it ends the application, whatever dialog is open over it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
