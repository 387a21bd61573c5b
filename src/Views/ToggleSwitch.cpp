#include "Views/ToggleSwitch.h"

#include "Views/Design.h"
#include "Views/SettingsForm.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
constexpr QSize trackSize(34, 20);
constexpr qreal knobInset = 2;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
    , m_slide(new QVariantAnimation(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click does not take the focus, so the ring shows only for keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide->setDuration(140);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
    // A click slides the knob; a state set from outside (the value it shows) is drawn at once.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        const qreal target = on ? 1 : 0;
        if (qFuzzyCompare(m_position + 1, target + 1))
            return;
        m_slide->stop();
        m_slide->setStartValue(m_position);
        m_slide->setEndValue(target);
        m_slide->start();
    });
}

ToggleSwitch::~ToggleSwitch() = default;

QSize ToggleSwitch::sizeHint() const
{
    // Room for the focus ring around the track.
    return trackSize + QSize(4, 4);
}

void ToggleSwitch::checkStateSet()
{
    m_slide->stop();
    m_position = isChecked() ? 1 : 0;
    update();
}

void ToggleSwitch::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleSwitch::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const bool dark = Design::isDark(pal);

    const QRectF track(
        QPointF((width() - trackSize.width()) / 2.0, (height() - trackSize.height()) / 2.0),
        QSizeF(trackSize));
    const QPainterPath trackPath = Design::capsule(track);

    // Off, the track still stands out from the settings card it stands on.
    const QColor off = Design::legible(Design::primary(pal, dark ? 0.22 : 0.14), pal,
        Design::graphicContrast, FormCard::tint(pal));
    const QColor on = Design::accent(pal);
    QColor fill = off;
    fill.setRedF(off.redF() + (on.redF() - off.redF()) * m_position);
    fill.setGreenF(off.greenF() + (on.greenF() - off.greenF()) * m_position);
    fill.setBlueF(off.blueF() + (on.blueF() - off.blueF()) * m_position);
    fill.setAlphaF(off.alphaF() + (on.alphaF() - off.alphaF()) * m_position);
    if (!isEnabled())
        fill = Design::withOpacity(fill, 0.5);
    else if (m_hovered || isDown())
        fill = fill.lighter(dark ? 115 : 105);
    painter.fillPath(trackPath, fill);

    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QPen ring(Design::focusRing(pal, FormCard::tint(pal)), 2);
        painter.setPen(ring);
        painter.drawPath(Design::capsule(track.adjusted(-1.5, -1.5, 1.5, 1.5)));
        painter.setPen(Qt::NoPen);
    }

    const qreal knob = track.height() - 2 * knobInset;
    const qreal travel = track.width() - 2 * knobInset - knob;
    const QRectF knobRect(
        track.left() + knobInset + travel * m_position, track.top() + knobInset, knob, knob);
    // A soft shadow under the knob lifts it off the track.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, dark ? 70 : 40));
    painter.drawEllipse(knobRect.translated(0, 0.75).adjusted(-0.25, -0.25, 0.25, 0.25));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235));
    painter.drawEllipse(knobRect);
}

#include "moc_ToggleSwitch.cpp"
