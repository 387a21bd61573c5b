#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QAbstractButton;

// The blocking screen for a version that may no longer be used: it offers only to open the
// update address, and refuses every way of closing it (Escape, its close button, any close
// request). It stays until the process ends; quitting the application is not held up by it.
class UpdateRequiredView : public QDialog
{
    Q_OBJECT

public:
    using OpenURL = std::function<void(const QUrl &)>;

    // openURL defaults to the desktop's handler for web addresses.
    explicit UpdateRequiredView(
        const QUrl &updateURL, OpenURL openURL = {}, QWidget *parent = nullptr);

    static constexpr QSize fixedSize { 380, 340 };

    QUrl updateURL() const { return m_updateURL; }
    QAbstractButton *downloadButton() const { return m_downloadButton; }

    // The application's version, or "unknown" when it has none.
    static QString currentVersion();
    static QString titleText();
    static QString messageText();

public slots:
    void openUpdateURL();
    // Refused: the dialog stays.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QUrl m_updateURL;
    OpenURL m_openURL;
    QAbstractButton *m_downloadButton = nullptr;
    // The application is closing its windows to quit.
    bool m_quitting = false;
};
