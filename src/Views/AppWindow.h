#pragma once

#include "Views/ContentView.h"

#include <QMainWindow>
#include <QPointer>

// The application's one window: the root view with the menu bar. Closing it quits the
// application (the quit path then stops running downloads), whatever sheet is shown over it
// (WindowSheets).
class AppWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    // The window takes the view; its title follows the view's navigation title.
    void setContent(ContentView *content);
    ContentView *content() const { return m_content; }

public slots:
    // Shows the window (restored when minimised), raises it and asks for the focus.
    void bringForward();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateTitle(const QString &navigationTitle);

    QPointer<ContentView> m_content;
};
