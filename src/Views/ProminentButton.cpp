#include "Views/ProminentButton.h"

#include "Views/CardPainting.h"
#include "Views/Design.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

#include <cmath>

namespace {

constexpr int horizontalPadding = 16;
constexpr int labelSpacing = 6;
constexpr int symbolSize = 16;
constexpr int spinnerSize = 14;
constexpr qreal cornerRadius = 8;
constexpr int spinnerSpokes = 12;
constexpr qreal sheenDepth = 0.3;

QFont labelFont()
{
    return Design::font(Design::TextStyle::body, QFont::DemiBold);
}

} // namespace

ProminentButton::ProminentButton(const QString &symbol, const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_symbol(symbol)
    , m_spin(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // One turn a second in twelve steps, like the platform's small spinner.
    m_spin->setStartValue(0);
    m_spin->setEndValue(spinnerSpokes);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const int step = value.toInt() % spinnerSpokes;
        if (step != m_spinnerStep) {
            m_spinnerStep = step;
            update();
        }
    });
}

void ProminentButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    updateSpinner();
    update();
}

bool ProminentButton::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void ProminentButton::updateSpinner()
{
    if (m_busy && isVisible()) {
        if (m_spin->state() != QAbstractAnimation::Running) {
            m_spinnerStep = 0;
            m_spin->start();
        }
    } else {
        m_spin->stop();
    }
}

void ProminentButton::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    updateSpinner();
}

void ProminentButton::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    updateSpinner();
}

bool ProminentButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        update();
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int label = symbolSize + labelSpacing + metrics.horizontalAdvance(text());
    return { label + 2 * horizontalPadding, buttonHeight };
}

QSize ProminentButton::minimumSizeHint() const
{
    return sizeHint();
}

void ProminentButton::paintSpinner(
    QPainter &painter, const QRectF &rect, const QColor &colour) const
{
    painter.save();
    painter.translate(rect.center());
    const qreal radius = rect.width() / 2;
    QPen pen(colour, std::max(1.5, radius / 4.5));
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
        // The spoke at the current step is the brightest; those behind it fade out.
        const int age = (m_spinnerStep - spoke + spinnerSpokes) % spinnerSpokes;
        QColor shade = colour;
        shade.setAlphaF(colour.alphaF() * (1.0 - 0.75 * age / (spinnerSpokes - 1)));
        pen.setColor(shade);
        painter.setPen(pen);
        const qreal angle = qDegreesToRadians(360.0 * spoke / spinnerSpokes - 90);
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(direction * radius * 0.5, direction * (radius - pen.widthF() / 2));
    }
    painter.restore();
}

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF bounds = QRectF(rect());

    // Disabled, the whole button fades; a busy button stays easier to read, its spinner moving.
    if (!isEnabled())
        painter.setOpacity(m_busy ? 0.6 : 0.45);

    // The accent, darkened where it is too light for the white label; hovering lightens it no
    // further than the label allows.
    QColor fill = Design::accentFill(pal);
    if (isEnabled() && isDown())
        fill = fill.darker(115);
    else if (isEnabled() && underMouse())
        fill = Design::darkenedForWhite(fill.lighter(108), Design::minimumLabelContrast);
    // Filling a shape this tall goes to the raster engine's thread pool; a kept drawing is copied.
    CardPainting::paintCached(painter, bounds.topLeft(), bounds.size(),
        QStringLiteral("prominent-button:%1:%2").arg(fill.rgba()).arg(cornerRadius),
        [&](QPainter &p) {
            const QRectF local(QPointF(0, 0), bounds.size());
            const QPainterPath shape = Design::continuousRoundedRect(local, cornerRadius);
            p.fillPath(shape, fill);
            // A faint light edge on top gives the fill some body in light and dark palettes alike;
            // it fades out above the label, which it would otherwise lighten the ground of.
            QLinearGradient sheen(local.topLeft(), QPointF(0, local.height() * sheenDepth));
            sheen.setColorAt(0, QColor(255, 255, 255, 28));
            sheen.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillPath(shape, sheen);
        });

    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            Design::continuousRoundedRect(bounds.adjusted(2, 2, -2, -2), cornerRadius - 2));
    }

    const QColor foreground(Qt::white);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    // Until a drawing of the symbol is at hand, the text stands alone in the middle.
    const bool symbolShown = m_busy || Design::hasSymbol(m_symbol);
    const qreal symbolSpace = symbolShown ? symbolSize + labelSpacing : 0;
    const qreal labelWidth = symbolSpace + textWidth;
    const qreal left = (bounds.width() - labelWidth) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal symbolX = rtl ? bounds.width() - left - symbolSize : left;
    const qreal textX = rtl ? left : left + symbolSpace;
    const QRectF symbolRect(symbolX, (bounds.height() - symbolSize) / 2, symbolSize, symbolSize);

    if (m_busy) {
        const qreal inset = (symbolSize - spinnerSize) / 2.0;
        paintSpinner(painter, symbolRect.adjusted(inset, inset, -inset, -inset), foreground);
    } else {
        Design::paintSymbol(painter, m_symbol, symbolRect, foreground);
    }

    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRectF(textX, 0, textWidth + 1, bounds.height()),
        Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text());
}
