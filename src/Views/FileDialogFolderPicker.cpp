#include "Views/FileDialogFolderPicker.h"

#include "Views/WindowSheets.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>

FileDialogFolderPicker::FileDialogFolderPicker(QWidget *window)
    : m_window(window)
{
}

FileDialogFolderPicker::~FileDialogFolderPicker()
{
    delete m_dialog;
}

QCoro::Task<std::optional<QString>> FileDialogFolderPicker::chooseFolder(const QString &title)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_window, title, QDir::homePath());
    m_dialog = dialog;
    dialog->setObjectName(QStringLiteral("folderPicker"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QFileDialog::tr("Select"));
    if (m_window)
        WindowSheets::of(m_window).present(dialog);
    else
        dialog->open();

    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> chosen;
    if (dialog) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            chosen = QDir::cleanPath(files.first());
        dialog->deleteLater();
    }
    co_return chosen;
}
