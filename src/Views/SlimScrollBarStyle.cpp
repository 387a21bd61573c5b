#include "Views/SlimScrollBarStyle.h"

#include "Views/Design.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

constexpr int extent = 14;
constexpr int endMargin = 2; // between the capsule and the ends of the bar
constexpr int minimumLength = 28;
constexpr qreal thinWidth = 6;
constexpr qreal wideWidth = 9;

bool isVertical(const QStyleOptionSlider &option)
{
    return option.orientation == Qt::Vertical;
}

// The stretch the capsule travels, along the bar.
QRect travel(const QStyleOptionSlider &option)
{
    const QRect bar = option.rect;
    return isVertical(option) ? bar.adjusted(0, endMargin, 0, -endMargin)
                              : bar.adjusted(endMargin, 0, -endMargin, 0);
}

// The capsule's extent along the bar, across the full thickness of the bar (so it is easy to
// grab).
QRect slider(const QStyleOptionSlider &option)
{
    const QRect groove = travel(option);
    const int grooveLength = isVertical(option) ? groove.height() : groove.width();
    const qint64 span = qint64(option.maximum) - option.minimum;
    int length = grooveLength;
    if (span > 0) {
        const qint64 whole = span + std::max(1, option.pageStep);
        length = int(qint64(grooveLength) * std::max(1, option.pageStep) / whole);
    }
    length = std::clamp(length, std::min(minimumLength, grooveLength), grooveLength);
    const int offset = QStyle::sliderPositionFromValue(option.minimum, option.maximum,
        option.sliderPosition, grooveLength - length, option.upsideDown);
    return isVertical(option)
        ? QRect(groove.left(), groove.top() + offset, groove.width(), length)
        : QRect(groove.left() + offset, groove.top(), length, groove.height());
}

} // namespace

SlimScrollBarStyle::SlimScrollBarStyle() = default;

void SlimScrollBarStyle::install(QScrollBar *bar)
{
    auto *style = new SlimScrollBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
}

void SlimScrollBarStyle::install(QAbstractScrollArea *area)
{
    install(area->verticalScrollBar());
    install(area->horizontalScrollBar());
}

QRect SlimScrollBarStyle::knobRect(const QStyleOptionSlider &option, bool wide)
{
    const QRect hit = slider(option);
    const qreal width = wide ? wideWidth : thinWidth;
    if (isVertical(option)) {
        const qreal left = hit.left() + (hit.width() - width) / 2;
        return QRectF(left, hit.top(), width, hit.height()).toAlignedRect();
    }
    const qreal top = hit.top() + (hit.height() - width) / 2;
    return QRectF(hit.left(), top, hit.width(), width).toAlignedRect();
}

int SlimScrollBarStyle::pixelMetric(
    PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return minimumLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect SlimScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
    SubControl subControl, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    const QRect groove = travel(*bar);
    const QRect knob = slider(*bar);
    switch (subControl) {
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return knob;
    case SC_ScrollBarSubPage:
        return isVertical(*bar) ? QRect(groove.topLeft(), QPoint(groove.right(), knob.top() - 1))
                                : QRect(groove.topLeft(), QPoint(knob.left() - 1, groove.bottom()));
    case SC_ScrollBarAddPage:
        return isVertical(*bar)
            ? QRect(QPoint(groove.left(), knob.bottom() + 1), groove.bottomRight())
            : QRect(QPoint(knob.right() + 1, groove.top()), groove.bottomRight());
    default:
        // No arrows, and no first and last buttons.
        return {};
    }
}

void SlimScrollBarStyle::drawComplexControl(ComplexControl control,
    const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum == bar->minimum || !(bar->state & State_Enabled))
        return;
    const bool active = (bar->state & State_MouseOver) || (bar->state & State_Sunken);
    const bool grabbed = (bar->activeSubControls & SC_ScrollBarSlider)
        && (bar->state & (State_Sunken | State_MouseOver));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Design::primary(bar->palette, grabbed ? 0.55 : 0.35));
    painter->drawPath(Design::capsule(knobRect(*bar, active)));
    painter->restore();
}
