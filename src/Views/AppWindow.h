#pragma once

#include "Views/ContentView.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

// The application's one window: the root view with the menu bar. Closing it quits the
// application (the quit path then stops running downloads).
//
// A blocking sheet is a dialog that makes the window unusable without Qt's window modality: the
// root view is disabled and activating the window brings the sheet forward, but the window still
// receives the window system's close requests, which Qt would drop for a window blocked by a
// modal dialog.
class AppWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    // The window takes the view; its title follows the view's navigation title.
    void setContent(ContentView *content);
    ContentView *content() const { return m_content; }

    void setBlockingSheet(QDialog *sheet);
    QDialog *blockingSheet() const { return m_blockingSheet; }

public slots:
    // Shows the window (restored when minimised), raises it and asks for the focus.
    void bringForward();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateTitle(const QString &navigationTitle);
    void bringSheetForward();

    QPointer<ContentView> m_content;
    QPointer<QDialog> m_blockingSheet;
};
