#pragma once

#include "ViewModels/FolderPicker.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

// Asks for a folder in a file dialog over the window: a sheet of that window (WindowSheets),
// folders only, with the confirm button "Select" and the request as the dialog's title. The picker
// outlives the window it was given; should the window be gone, the dialog stands alone.
class FileDialogFolderPicker : public FolderPicker
{
public:
    explicit FileDialogFolderPicker(QWidget *window = nullptr);
    ~FileDialogFolderPicker() override;

    void setWindow(QWidget *window) { m_window = window; }

    QCoro::Task<std::optional<QString>> chooseFolder(const QString &title) override;

    // The dialog on screen, or null.
    QFileDialog *currentDialog() const { return m_dialog; }

private:
    QPointer<QWidget> m_window;
    QPointer<QFileDialog> m_dialog;
};
