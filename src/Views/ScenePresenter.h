#pragma once

#include "Views/UpdateRequiredView.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class AppDelegate;
class AppWindow;

// Turns the application delegate's launch outcomes into what the window shows: the alert
// "yt-dlp Binary Not Available" while the yt-dlp check has failed and the alert was not yet
// acknowledged, and the update-required dialog for as long as an update address is known (which
// is until the process ends). Both observations start with the delegate's current values.
//
// The alerts and the update-required dialog are sheets of the window (WindowSheets), so closing
// the window and Ctrl+Q quit while they are up. The update-required dialog takes the window over:
// whatever sheet is open over the window (the first-run question, its folder picker, the alert)
// is closed as if dismissed. An alert that comes later opens over the update-required dialog.
class ScenePresenter : public QObject
{
    Q_OBJECT

public:
    // The delegate and the window must outlive the presenter.
    ScenePresenter(AppDelegate &delegate, AppWindow &window,
        UpdateRequiredView::OpenURL openURL = {}, QObject *parent = nullptr);
    ~ScenePresenter() override;

    bool showBinaryErrorAlert() const { return m_showBinaryErrorAlert; }
    QMessageBox *binaryErrorAlert() const { return m_alert; }
    std::optional<QUrl> requiredUpdateURL() const { return m_requiredUpdateURL; }
    UpdateRequiredView *updateRequiredView() const { return m_updateView; }

    // A one-time notice over the window (the history file found damaged at this start), with
    // "OK" to close it.
    QMessageBox *presentNotice(const QString &title, const QString &message);

    static QString binaryErrorAlertTitle();
    static QString binaryErrorFallbackText();
    // The delegate's error text, or the fallback when it holds none.
    QString binaryErrorAlertMessage() const;

signals:
    void showBinaryErrorAlertChanged(bool show);

private:
    void setShowBinaryErrorAlert(bool show);
    void setRequiredUpdateURL(std::optional<QUrl> url);
    void presentAlert();
    void presentUpdateRequired();

    AppDelegate &m_delegate;
    AppWindow &m_window;
    UpdateRequiredView::OpenURL m_openURL;
    bool m_showBinaryErrorAlert = false;
    std::optional<QUrl> m_requiredUpdateURL;
    QPointer<QMessageBox> m_alert;
    QPointer<UpdateRequiredView> m_updateView;
};
