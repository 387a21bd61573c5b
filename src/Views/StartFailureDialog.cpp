#include "Views/StartFailureDialog.h"

#include <QGuiApplication>
#include <QPushButton>

StartFailureDialog::StartFailureDialog(const QString &reason, QWidget *parent)
    : QMessageBox(QMessageBox::Critical, titleText(), headingText(), QMessageBox::NoButton, parent)
{
    setObjectName(QStringLiteral("startFailureDialog"));
    setInformativeText(reason);
    QPushButton *quit = addButton(tr("Quit"), QMessageBox::AcceptRole);
    setDefaultButton(quit);
    setEscapeButton(quit);
}

QString StartFailureDialog::titleText()
{
    return tr("Zelp Could Not Start");
}

QString StartFailureDialog::headingText()
{
    return tr("Zelp could not open its download history and has to quit.");
}

bool StartFailureDialog::platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void StartFailureDialog::present(const QString &reason)
{
    if (!platformShowsWindows())
        return;
    StartFailureDialog dialog(reason);
    dialog.exec();
}
