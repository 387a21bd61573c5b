#include "Views/PageFade.h"

#include <QPainter>

#include <algorithm>

PageFade::PageFade(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_fade.setStartValue(1.0);
    m_fade.setEndValue(0.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        hide();
        m_picture = QPixmap();
    });
}

void PageFade::setDuration(int milliseconds)
{
    m_fade.setDuration(std::max(1, milliseconds));
}

void PageFade::start(const QPixmap &picture, const QRect &area, const QEasingCurve &curve)
{
    m_fade.stop();
    m_picture = picture;
    m_opacity = 1;
    setGeometry(area);
    raise();
    show();
    m_fade.setEasingCurve(curve);
    m_fade.start();
}

bool PageFade::isRunning() const
{
    return m_fade.state() == QAbstractAnimation::Running;
}

void PageFade::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}
