#include "Views/FormatPickerView.h"

#include "Views/CardPainting.h"
#include "Views/ChoiceButton.h"
#include "Views/Design.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// A segment of the switch. It takes clicks, the keyboard focus and the arrow keys; the switch
// draws it.
class FormatSegment : public ChoiceButton
{
public:
    FormatSegment(FormatPickerView *picker, DownloadFormat format)
        : ChoiceButton(picker)
        , m_picker(picker)
        , m_format(format)
    {
        setAttribute(Qt::WA_Hover);
        setText(displayName(format));
        setAccessibleName(displayName(format));
    }

    DownloadFormat format() const { return m_format; }

protected:
    void paintEvent(QPaintEvent *) override { }

    void keyPressEvent(QKeyEvent *event) override
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        switch (event->key()) {
        case Qt::Key_Left:
            m_picker->step(rtl ? 1 : -1);
            return;
        case Qt::Key_Right:
            m_picker->step(rtl ? -1 : 1);
            return;
        case Qt::Key_Up:
            m_picker->step(-1);
            return;
        case Qt::Key_Down:
            m_picker->step(1);
            return;
        default:
            ChoiceButton::keyPressEvent(event);
        }
    }

    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
            m_picker->update();
            break;
        default:
            break;
        }
        return ChoiceButton::event(event);
    }

private:
    FormatPickerView *m_picker;
    DownloadFormat m_format;
};

FormatPickerView::FormatPickerView(QWidget *parent)
    : QWidget(parent)
    , m_slide(new QVariantAnimation(this))
{
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (DownloadFormat format : allCases<DownloadFormat>()) {
        auto *segment = new FormatSegment(this, format);
        group->addButton(segment);
        m_segments.append(segment);
        connect(segment, &QAbstractButton::clicked, this, [this, format] { select(format); });
    }
    m_segments.first()->setChecked(true);
    setAccessibleName(tr("Output format selection"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_slide->setDuration(ViewAnimation::quickDuration);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pillPosition = value.toReal();
        update();
    });
}

QAbstractButton *FormatPickerView::segment(DownloadFormat format) const
{
    const auto index = allCases<DownloadFormat>().indexOf(format);
    return index < 0 ? nullptr : m_segments.value(index);
}

void FormatPickerView::setSelectedFormat(DownloadFormat format)
{
    const auto index = allCases<DownloadFormat>().indexOf(format);
    if (index < 0)
        return;
    m_segments.at(index)->setChecked(true);
    if (format == m_selected)
        return;
    m_selected = format;
    m_slide->stop();
    if (!ViewAnimation::enabled() || !isVisible()) {
        m_pillPosition = index;
        update();
        return;
    }
    m_slide->setStartValue(m_pillPosition);
    m_slide->setEndValue(qreal(index));
    m_slide->start();
}

void FormatPickerView::select(DownloadFormat format)
{
    setSelectedFormat(format);
    emit selectedFormatChanged(format);
}

void FormatPickerView::step(int direction)
{
    const auto &formats = allCases<DownloadFormat>();
    const auto index
        = std::clamp<qsizetype>(formats.indexOf(m_selected) + direction, 0, formats.size() - 1);
    select(formats.at(index));
    m_segments.at(index)->setFocus(Qt::TabFocusReason);
}

QRectF FormatPickerView::segmentRect(qreal position) const
{
    const qreal x = layoutDirection() == Qt::RightToLeft
        ? width() - trackPadding - (position + 1) * segmentWidth
        : trackPadding + position * segmentWidth;
    return { x, qreal(trackPadding), qreal(segmentWidth), qreal(segmentHeight) };
}

void FormatPickerView::placeSegments()
{
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        m_segments.at(i)->setGeometry(segmentRect(qreal(i)).toRect());
}

QSize FormatPickerView::sizeHint() const
{
    return { int(m_segments.size()) * segmentWidth + 2 * trackPadding,
        segmentHeight + 2 * trackPadding };
}

QSize FormatPickerView::minimumSizeHint() const
{
    return sizeHint();
}

void FormatPickerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSegments();
}

void FormatPickerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeSegments();
}

void FormatPickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();

    // Filled shapes go to the raster engine's thread pool; kept drawings are copied instead.
    const auto fillRounded = [&](const QRectF &area, qreal radius, const QColor &colour) {
        const qreal ratio = devicePixelRatioF();
        const QPointF device = area.topLeft() * ratio;
        if (device != device.toPoint()) {
            // Between whole pixels (the pill on its way) the shape is filled where it stands.
            painter.fillPath(Design::continuousRoundedRect(area, radius), colour);
            return;
        }
        CardPainting::paintCached(painter, area.topLeft(), area.size(),
            QStringLiteral("format-picker:%1:%2").arg(colour.rgba()).arg(radius), [&](QPainter &p) {
                p.fillPath(
                    Design::continuousRoundedRect(QRectF(QPointF(0, 0), area.size()), radius),
                    colour);
            });
    };
    // The track under the segments; the texts and rings off the pill are kept readable on it.
    const QColor track = Design::primary(pal, 0.08);
    fillRounded(QRectF(rect()), 7, track);

    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const QAbstractButton *segment = m_segments.at(i);
        if (segment->underMouse() && std::abs(m_pillPosition - qreal(i)) >= 1 && isEnabled())
            fillRounded(segmentRect(qreal(i)), 5, Design::primary(pal, 0.06));
    }

    const QRectF pill = segmentRect(m_pillPosition);
    fillRounded(pill, 5, Design::accentFill(pal));

    const QColor off = Design::secondaryText(pal, 1, track);
    const QColor on = QColor(Qt::white);
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const QAbstractButton *segment = m_segments.at(i);
        const QRectF area = segmentRect(qreal(i));
        // How much of the pill lies under this segment: the text turns white and semibold with it.
        const qreal cover = std::clamp(1 - std::abs(m_pillPosition - qreal(i)), 0.0, 1.0);
        QColor text;
        text.setRgbF(off.redF() + (on.redF() - off.redF()) * cover,
            off.greenF() + (on.greenF() - off.greenF()) * cover,
            off.blueF() + (on.blueF() - off.blueF()) * cover,
            off.alphaF() + (on.alphaF() - off.alphaF()) * cover);
        painter.setFont(Design::font(12, cover >= 0.5 ? QFont::DemiBold : QFont::Normal));
        painter.setPen(text);
        painter.drawText(area, Qt::AlignCenter, segment->text());

        if (segment->hasFocus()) {
            const QColor ring = cover >= 0.5 ? QColor(Qt::white) : Design::focusRing(pal, track);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(Design::continuousRoundedRect(area.adjusted(1, 1, -1, -1), 4));
        }
    }
}
