#pragma once

#include <QMessageBox>
#include <QString>

// Tells the user why the application stopped while starting (its download history cannot be
// opened), before the process ends: started from a desktop there is no terminal to read the
// reason in.
class StartFailureDialog : public QMessageBox
{
    Q_OBJECT
public:
    // reason: the error's own text.
    explicit StartFailureDialog(const QString &reason, QWidget *parent = nullptr);

    static QString titleText();
    static QString headingText();

    // Whether the platform shows windows to anyone: not the offscreen or minimal ones of
    // headless runs, where a dialog would wait for a click that never comes.
    static bool platformShowsWindows();
    // Shows the dialog and returns once it has been closed; returns at once where no one could
    // see it.
    static void present(const QString &reason);
};
