#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractButton;
class ContinuousTimer;

// The downloads screen's error banner: a warning symbol, the message (at most two lines) and a
// dismiss button on a light orange card. It asks to be dismissed by its button, and by itself
// once it has been on screen for the auto-dismiss interval (8 s unless changed); leaving the
// screen cancels that timer, coming back starts a new one. Assistive technologies read it as one
// text, "Error: " and the message, with the dismiss button inside it.
class ErrorBannerView : public QWidget
{
    Q_OBJECT

public:
    ErrorBannerView(
        const QString &message, std::function<void()> onDismiss, QWidget *parent = nullptr);
    ~ErrorBannerView() override;

    QString message() const { return m_message; }
    // Shows another text in the same banner; its timer goes on.
    void setMessage(const QString &message);

    // The timer that will call onDismiss is running.
    bool isAutoDismissPending() const;
    // Time left until that call (on the clock that counts through sleep); zero when not pending.
    std::chrono::milliseconds autoDismissRemaining() const;

    static std::chrono::milliseconds autoDismissInterval();
    // For banners that come on screen from now on.
    static void setAutoDismissInterval(std::chrono::milliseconds interval);

    QAbstractButton *dismissButton() const { return m_dismissButton; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct TextLines;
    TextLines layoutMessage(int width) const;
    int textWidth(int width) const;
    void placeDismissButton();
    void dismiss();

    QString m_message;
    std::function<void()> m_onDismiss;
    QAbstractButton *m_dismissButton = nullptr;
    std::unique_ptr<ContinuousTimer> m_timer;
};
