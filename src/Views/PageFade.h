#pragma once

#include <QEasingCurve>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

// A picture of what a stacked area showed, laid over it and faded out, so a switch to another
// page dissolves instead of cutting. It lets the mouse through and hides itself when done.
class PageFade : public QWidget
{
    Q_OBJECT

public:
    explicit PageFade(QWidget *parent);

    void setDuration(int milliseconds);
    // Lays `picture` over `area` (in the parent's coordinates) and fades it out.
    void start(const QPixmap &picture, const QRect &area, const QEasingCurve &curve);
    bool isRunning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation m_fade;
    QPixmap m_picture;
    qreal m_opacity = 0;
};
