#pragma once

#include <QPushButton>

class QVariantAnimation;

// A large button filled with the accent colour, white symbol and text on it. While busy, a small
// spinner turns where the symbol stands.
class ProminentButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy WRITE setBusy)

public:
    ProminentButton(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // The spinner is turning (busy and on screen).
    bool isSpinning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int buttonHeight = 32;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateSpinner();
    void paintSpinner(QPainter &painter, const QRectF &rect, const QColor &colour) const;

    QString m_symbol;
    bool m_busy = false;
    int m_spinnerStep = 0;
    QVariantAnimation *m_spin = nullptr;
};
