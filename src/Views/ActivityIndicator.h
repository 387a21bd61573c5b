#pragma once

#include <QWidget>

class QTimer;

// A small indeterminate progress indicator: spokes whose brightness runs round the circle. It
// turns only while it is on screen, so a hidden one costs nothing.
class ActivityIndicator : public QWidget
{
    Q_OBJECT

public:
    // `diameter` in logical pixels; 16 is the small control size.
    explicit ActivityIndicator(qreal diameter = 16, QWidget *parent = nullptr);
    ~ActivityIndicator() override;

    // True while the spokes are turning.
    bool isAnimating() const;
    // The leading spoke, 0 to 7.
    int step() const { return m_step; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_diameter;
    int m_step = 0;
    QTimer *m_timer;
};
