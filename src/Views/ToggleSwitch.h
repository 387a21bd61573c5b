#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// An on/off switch: a capsule track, filled with the accent colour while on, and a round knob
// that slides to the on side. It is a checkable button, so clicks, the space bar and
// assistive technologies treat it as one.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    ~ToggleSwitch() override;

    QSize sizeHint() const override;

protected:
    void checkStateSet() override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The knob's position, 0 (off side) to 1 (on side).
    qreal m_position = 0;
    bool m_hovered = false;
    QVariantAnimation *m_slide;
};
