#include "Views/ScenePresenter.h"

#include "AppDelegate.h"
#include "Views/AppWindow.h"
#include "Views/WindowSheets.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The title reads as the alert's heading, and the message gets room to run in lines of a
// readable length rather than a narrow column.
void giveRoom(QMessageBox *box)
{
    if (auto *heading = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
    }
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

ScenePresenter::ScenePresenter(
    AppDelegate &delegate, AppWindow &window, UpdateRequiredView::OpenURL openURL, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_window(window)
    , m_openURL(std::move(openURL))
{
    connect(&m_delegate, &AppDelegate::binaryErrorChanged, this,
        [this] { setShowBinaryErrorAlert(m_delegate.binaryError().has_value()); });
    connect(&m_delegate, &AppDelegate::requiredUpdateURLChanged, this,
        [this] { setRequiredUpdateURL(m_delegate.requiredUpdateURL()); });
    setRequiredUpdateURL(m_delegate.requiredUpdateURL());
    setShowBinaryErrorAlert(m_delegate.binaryError().has_value());
}

ScenePresenter::~ScenePresenter()
{
    delete m_alert;
    delete m_updateView;
}

QString ScenePresenter::binaryErrorAlertTitle()
{
    return tr("yt-dlp Binary Not Available");
}

QString ScenePresenter::binaryErrorFallbackText()
{
    return tr("Failed to verify yt-dlp binary. Downloads may not work until the binary is "
              "available.");
}

QString ScenePresenter::binaryErrorAlertMessage() const
{
    return m_delegate.binaryError().value_or(binaryErrorFallbackText());
}

void ScenePresenter::setShowBinaryErrorAlert(bool show)
{
    if (show == m_showBinaryErrorAlert)
        return;
    m_showBinaryErrorAlert = show;
    emit showBinaryErrorAlertChanged(show);
    if (show) {
        presentAlert();
    } else if (QMessageBox *alert = m_alert) {
        m_alert = nullptr;
        alert->disconnect(this);
        alert->done(QMessageBox::Ok);
        alert->deleteLater();
    }
}

void ScenePresenter::presentAlert()
{
    // A sheet of the window: over the update-required dialog when that is up, so it can be read
    // and acknowledged there.
    auto *alert = new QMessageBox(&m_window);
    m_alert = alert;
    alert->setObjectName(QStringLiteral("binaryErrorAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(binaryErrorAlertTitle());
    alert->setText(binaryErrorAlertTitle());
    alert->setInformativeText(binaryErrorAlertMessage());
    QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    giveRoom(alert);
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_alert == alert)
            setShowBinaryErrorAlert(false);
    });
    WindowSheets::of(&m_window).present(alert);
}

QMessageBox *ScenePresenter::presentNotice(const QString &title, const QString &message)
{
    auto *notice
        = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, &m_window);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setInformativeText(message);
    QPushButton *ok = notice->addButton(tr("OK"), QMessageBox::AcceptRole);
    notice->setDefaultButton(ok);
    notice->setEscapeButton(ok);
    giveRoom(notice);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    WindowSheets::of(&m_window).present(notice);
    return notice;
}

void ScenePresenter::setRequiredUpdateURL(std::optional<QUrl> url)
{
    if (!url || url == m_requiredUpdateURL)
        return;
    m_requiredUpdateURL = std::move(url);
    presentUpdateRequired();
}

void ScenePresenter::presentUpdateRequired()
{
    if (m_updateView)
        return;
    // Every sheet over the window gives way, newest first, and so does any modal dialog: a window
    // blocked by one would no longer receive the window system's close requests.
    WindowSheets::of(&m_window).dismissAll();
    for (int remaining = 16; remaining > 0; --remaining) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    auto *view = new UpdateRequiredView(*m_requiredUpdateURL, m_openURL, &m_window);
    m_updateView = view;
    WindowSheets::of(&m_window).present(view);
}
