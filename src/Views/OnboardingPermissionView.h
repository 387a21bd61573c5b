#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

// The first-run question, shown over the window: where downloads are to be saved. It shows the
// current download folder and offers two answers; the window runs the chosen one and then closes
// the dialog. Closed any other way (Escape, the window manager), it answers nothing.
class OnboardingPermissionView : public QDialog
{
    Q_OBJECT

public:
    OnboardingPermissionView(const QString &downloadFolderPath, QWidget *parent = nullptr);

    static constexpr QSize fixedSize { 420, 440 };

    QString downloadFolderPath() const { return m_downloadFolderPath; }
    QPushButton *chooseFolderButton() const { return m_chooseFolder; }
    QPushButton *useDefaultButton() const { return m_useDefault; }

    static QString titleText();
    static QString explanationText();

signals:
    // "Choose Folder" was pressed.
    void grantAccessRequested();
    // "Use Default (Downloads)" was pressed.
    void skipRequested();

private:
    QString m_downloadFolderPath;
    QPushButton *m_chooseFolder = nullptr;
    QPushButton *m_useDefault = nullptr;
};
