#include "Views/ActivityIndicator.h"

#include "Views/Design.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {
constexpr int spokeCount = 12;
// One full turn a second, as the platform's indicator turns.
constexpr int stepInterval = 1000 / spokeCount;
} // namespace

ActivityIndicator::ActivityIndicator(qreal diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(stepInterval);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokeCount;
        update();
    });
}

ActivityIndicator::~ActivityIndicator() = default;

bool ActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

QSize ActivityIndicator::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_diameter));
    return QSize(side, side);
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());

    const qreal radius = m_diameter / 2;
    const qreal inner = radius * 0.45;
    const qreal width = std::max(1.5, m_diameter / 9);
    const QColor base = Design::primary(palette());
    QPen pen;
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The leading spoke is the darkest; the ones behind it fade towards a faint trail.
        const int behind = (m_step - spoke + spokeCount) % spokeCount;
        const qreal opacity = 0.85 - 0.65 * behind / (spokeCount - 1);
        pen.setColor(Design::withOpacity(base, opacity));
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spokeCount);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -(radius - width / 2)));
        painter.restore();
    }
}

#include "moc_ActivityIndicator.cpp"
