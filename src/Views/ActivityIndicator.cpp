/*
 * Drives a spinner widget from a timer that moves a step counter through eight positions and
 * repaints after each move. The painting is handed to DownloadRowView::paintSpinner, which
 * receives the step as a fraction of a turn. The timer runs only between showEvent and hideEvent.
 */
#include "Views/ActivityIndicator.h"

#include "Views/Design.h"
#include "Views/DownloadRowView.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {
constexpr int spokeCount = 8;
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
        // The modulo wraps 7 back to 0, which keeps step() in 0 to 7.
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

// The same spinner the download cards paint, so every busy state of the window looks alike.
void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The phase is the step as a fraction of a turn; step 3, for example, gives 3 / 8 = 0.375.
    DownloadRowView::paintSpinner(painter, QRectF(rect()).center(), m_diameter,
        qreal(m_step) / spokeCount, Design::secondary(palette()));
}

#include "moc_ActivityIndicator.cpp"
