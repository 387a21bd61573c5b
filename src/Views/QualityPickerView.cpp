#include "Views/QualityPickerView.h"

#include "Views/Design.h"
#include "Views/PopUpAccessibility.h"
#include "Views/ViewAnimation.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr qreal disabledOpacity = 0.5;
constexpr int popUpHeight = 24;
constexpr int textInset = 8;
constexpr int indicatorSize = 16;
constexpr int indicatorInset = 4;

// A pop-up button: a rounded bezel showing the chosen item, with an accent square of up and down
// chevrons at its trailing end. Disabled, it keeps its colours; the picker fades it instead.
class PopUpButton : public QComboBox
{
public:
    explicit PopUpButton(QWidget *parent);

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
        return { textInset + widest + textInset + indicatorSize + indicatorInset, popUpHeight };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPalette pal = palette();
        pal.setCurrentColorGroup(QPalette::Active);
        const bool dark = Design::isDark(pal);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
        constexpr qreal radius = 6;

        if (!dark) {
            // A soft shadow under the bezel.
            painter.fillPath(Design::continuousRoundedRect(bounds.translated(0, 1), radius),
                Design::primary(pal, 0.08));
        }
        QColor fill = dark ? Design::primary(pal, 0.12) : Design::textBackground(pal);
        if (isEnabled() && underMouse())
            fill = dark ? Design::primary(pal, 0.16) : fill.darker(103);
        const QPainterPath bezel = Design::continuousRoundedRect(bounds, radius);
        painter.fillPath(bezel, fill);
        painter.setPen(QPen(Design::primary(pal, dark ? 0.08 : 0.14), 1));
        painter.drawPath(bezel);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal indicatorX = rtl ? bounds.left() + indicatorInset
                                     : bounds.right() - indicatorInset - indicatorSize;
        const QRectF indicator(
            indicatorX, bounds.center().y() - indicatorSize / 2.0, indicatorSize, indicatorSize);
        painter.fillPath(Design::continuousRoundedRect(indicator, 4), Design::accentFill(pal));
        QPen chevron(Qt::white, 1.5);
        chevron.setCapStyle(Qt::RoundCap);
        chevron.setJoinStyle(Qt::RoundJoin);
        painter.setPen(chevron);
        const QPointF c = indicator.center();
        painter.drawPolyline(
            QPolygonF({ c + QPointF(-3, -1.5), c + QPointF(0, -4.5), c + QPointF(3, -1.5) }));
        painter.drawPolyline(
            QPolygonF({ c + QPointF(-3, 1.5), c + QPointF(0, 4.5), c + QPointF(3, 1.5) }));

        QRectF textArea = bounds.adjusted(textInset, 0, -(indicatorSize + indicatorInset + 4), 0);
        if (rtl)
            textArea = bounds.adjusted(indicatorSize + indicatorInset + 4, 0, -textInset, 0);
        painter.setPen(Design::primary(pal));
        painter.setFont(font());
        painter.drawText(textArea, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(font()).elidedText(currentText(), Qt::ElideRight, int(textArea.width())));

        if (hasFocus()) {
            painter.setPen(QPen(Design::focusRing(pal), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(
                Design::continuousRoundedRect(bounds.adjusted(1, 1, -1, -1), radius - 1));
        }
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QComboBox::event(event);
    }
};

PopUpButton::PopUpButton(QWidget *parent)
    : QComboBox(parent)
{
    setAttribute(Qt::WA_Hover);
    nameByLabel(this);
}

} // namespace

QualityPickerView::QualityPickerView(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(tr("Quality"), this))
    , m_combo(new PopUpButton(this))
    , m_effect(new QGraphicsOpacityEffect(this))
    , m_fade(new QVariantAnimation(this))
{
    const QFont font = Design::font(Design::TextStyle::body);
    m_label->setFont(font);
    keepLabelColour();
    m_label->setBuddy(m_combo);
    m_combo->setFont(font);
    m_combo->setAccessibleName(tr("Video quality selection"));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setMaxVisibleItems(int(allCases<VideoQuality>().size()));
    for (VideoQuality quality : allCases<VideoQuality>())
        m_combo->addItem(displayName(quality), QVariant::fromValue(int(quality)));
    setSelectedQuality(VideoQuality::standard720p);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_combo, 1);
    setMaximumWidth(maximumPickerWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(m_combo, &QComboBox::activated, this,
        [this] { emit selectedQualityChanged(selectedQuality()); });

    m_effect->setOpacity(1);
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);
    m_fade->setDuration(ViewAnimation::quickDuration);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setOpacity(value.toReal()); });
}

VideoQuality QualityPickerView::selectedQuality() const
{
    return VideoQuality(m_combo->currentData().toInt());
}

void QualityPickerView::setSelectedQuality(VideoQuality quality)
{
    m_combo->setCurrentIndex(m_combo->findData(QVariant::fromValue(int(quality))));
}

qreal QualityPickerView::opacity() const
{
    return m_effect->isEnabled() ? m_effect->opacity() : 1.0;
}

void QualityPickerView::setOpacity(qreal opacity)
{
    m_effect->setOpacity(opacity);
    // Fully opaque, the widget is drawn directly, without the effect's off-screen pass.
    m_effect->setEnabled(opacity < 1);
}

void QualityPickerView::keepLabelColour()
{
    // Disabled, the label keeps its colour: the whole picker fades instead.
    QPalette labelPalette = palette();
    labelPalette.setColor(QPalette::Disabled, QPalette::WindowText,
        labelPalette.color(QPalette::Active, QPalette::WindowText));
    m_label->setPalette(labelPalette);
}

void QualityPickerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        keepLabelColour();
    if (event->type() != QEvent::EnabledChange)
        return;
    const qreal target = isEnabled() ? 1.0 : disabledOpacity;
    m_fade->stop();
    if (!ViewAnimation::enabled() || !isVisible()) {
        setOpacity(target);
        return;
    }
    m_fade->setStartValue(opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}
