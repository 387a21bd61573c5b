#pragma once

#include <QProxyStyle>
#include <QStyleOptionSlider>

class QAbstractScrollArea;
class QScrollBar;

// The scroll bars of the screens' scrolling columns: a thin capsule over the window's own
// background, with no arrows and no groove, that widens a little under the pointer. Cheap to
// paint, which matters because a bar repaints on every scrolled frame; a full-height groove
// gradient is the most expensive thing in such a frame.
class SlimScrollBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // The style becomes the bar's own and goes with it.
    static void install(QScrollBar *bar);
    static void install(QAbstractScrollArea *area);

    // The capsule's place within the bar, for a bar of that orientation, range and value.
    static QRect knobRect(const QStyleOptionSlider &option, bool wide);

    int pixelMetric(
        PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
        SubControl subControl, const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget) const override;

private:
    SlimScrollBarStyle();
};
