#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Asks the user for one folder. The desktop implementation shows a modal directory dialog in
// which files cannot be chosen, a single folder can, and new folders can be made; tests supply
// their own answers.
class FolderPicker
{
public:
    virtual ~FolderPicker() = default;

    // The chosen folder's file-system path; none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(const QString &title) = 0;

protected:
    FolderPicker() = default;
    FolderPicker(const FolderPicker &) = default;
    FolderPicker &operator=(const FolderPicker &) = default;
};
