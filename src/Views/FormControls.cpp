#include "Views/FormControls.h"

#include "Views/Design.h"
#include "Views/PopUpAccessibility.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int controlHeight = 26;
constexpr qreal bezelRadius = 6;
constexpr int textPadding = 12;
constexpr int chevronArea = 22;

struct BezelState
{
    bool enabled = true;
    bool pressed = false;
    bool focused = false;
};

// A raised bezel: a light face with a hairline edge and a faint shadow in light palettes, a
// translucent face with a lit top edge in dark ones.
void paintBezel(QPainter &painter, const QRectF &area, const QPalette &palette, BezelState state)
{
    const bool dark = Design::isDark(palette);
    const QRectF face = area.adjusted(0.5, 0.5, -0.5, -1.5);
    const QPainterPath shape = Design::continuousRoundedRect(face, bezelRadius);
    const qreal fade = state.enabled ? 1 : 0.55;

    if (!dark)
        painter.fillPath(shape.translated(0, 1), Design::primary(palette, 0.07 * fade));
    QColor fill = dark ? Design::primary(palette, 0.13) : Design::textBackground(palette);
    painter.fillPath(shape, Design::withOpacity(fill, dark ? fade : 1));
    if (state.pressed)
        painter.fillPath(shape, Design::primary(palette, dark ? 0.08 : 0.06));
    painter.setPen(QPen(Design::primary(palette, (dark ? 0.09 : 0.17) * fade), 1));
    painter.drawPath(shape);
    if (dark) {
        // The lit top edge.
        painter.setPen(QPen(Design::primary(palette, 0.10 * fade), 1));
        painter.drawLine(QPointF(face.left() + bezelRadius, face.top() + 1),
            QPointF(face.right() - bezelRadius, face.top() + 1));
    }
    if (state.focused) {
        painter.setPen(QPen(Design::focusRing(palette), 2.5));
        painter.drawPath(
            Design::continuousRoundedRect(face.adjusted(-1.5, -1.5, 1.5, 1.5), bezelRadius + 1.5));
    }
}

// The active colours, faded here for a disabled control: the disabled group of many palettes
// greys the face into the window colour and the label into near invisibility.
QPalette activeColours(const QPalette &palette)
{
    QPalette active = palette;
    active.setCurrentColorGroup(QPalette::Active);
    return active;
}

QColor labelColour(const QPalette &palette, bool enabled)
{
    return Design::primary(palette, enabled ? 0.92 : 0.32);
}

} // namespace

FormButton::FormButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFont(Design::font(Design::TextStyle::body));
    setAutoDefault(false);
    // The ring shows for keyboard use only: a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FormButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 2 * textPadding + 2, controlHeight + 1);
}

QSize FormButton::minimumSizeHint() const
{
    return sizeHint();
}

void FormButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = activeColours(palette());
    paintBezel(painter, rect(), pal, { isEnabled(), isDown(), hasFocus() });
    painter.setPen(labelColour(pal, isEnabled()));
    painter.setFont(font());
    painter.drawText(QRectF(rect()).adjusted(0, 0, 0, -1), Qt::AlignCenter, text());
}

FormPicker::FormPicker(QWidget *parent)
    : QComboBox(parent)
{
    setFont(Design::font(Design::TextStyle::body));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Read by the title beside it ("Browser"), the chosen item ("Chrome") being its value.
    nameByLabel(this);
}

QSize FormPicker::sizeHint() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    return QSize(std::max(widest + textPadding - 2 + chevronArea, 120), controlHeight + 1);
}

QSize FormPicker::minimumSizeHint() const
{
    return sizeHint();
}

void FormPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = activeColours(palette());
    paintBezel(painter, rect(), pal, { isEnabled(), false, hasFocus() });

    const QRectF inner = QRectF(rect()).adjusted(textPadding - 2, 0, -chevronArea, -1);
    painter.setPen(labelColour(pal, isEnabled()));
    painter.setFont(font());
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeading,
        fontMetrics().elidedText(currentText(), Qt::ElideRight, int(inner.width())));

    // Up and down chevrons: the choices pop up around the current one.
    const QPointF centre(width() - chevronArea / 2.0 - 1, (height() - 1) / 2.0);
    QPen pen(Design::primary(pal, isEnabled() ? 0.7 : 0.3), 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal w = 3.2, h = 2.6, gap = 2;
    QPainterPath up;
    up.moveTo(centre + QPointF(-w, -gap));
    up.lineTo(centre + QPointF(0, -gap - h));
    up.lineTo(centre + QPointF(w, -gap));
    QPainterPath down;
    down.moveTo(centre + QPointF(-w, gap));
    down.lineTo(centre + QPointF(0, gap + h));
    down.lineTo(centre + QPointF(w, gap));
    painter.drawPath(up);
    painter.drawPath(down);
}

FormTextField::FormTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFont(Design::font(Design::TextStyle::body));
    setFrame(false);
    setTextMargins(8, 0, 8, 0);
    clearOwnBackground();
}

QSize FormTextField::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), controlHeight + 2);
}

// The field paints its own rounded ground; Qt's square one would cover the corners.
void FormTextField::clearOwnBackground()
{
    QPalette own = palette();
    if (own.color(QPalette::Base) == QColor(Qt::transparent))
        return;
    own.setColor(QPalette::Base, Qt::transparent);
    setPalette(own);
}

void FormTextField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        clearOwnBackground();
}

void FormTextField::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette ground = parentWidget() ? parentWidget()->palette() : QPalette();
        const bool dark = Design::isDark(ground);
        const QRectF face = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QPainterPath shape = Design::continuousRoundedRect(face, bezelRadius);
        painter.fillPath(shape,
            dark ? Design::withOpacity(Design::textBackground(ground), 0.9)
                 : Design::textBackground(ground));
        if (hasFocus()) {
            painter.setPen(QPen(Design::focusRing(ground), 2.5));
            painter.drawPath(
                Design::continuousRoundedRect(face.adjusted(-0.5, -0.5, 0.5, 0.5), bezelRadius));
        } else {
            painter.setPen(QPen(Design::primary(ground, dark ? 0.12 : 0.18), 1));
            painter.drawPath(shape);
        }
    }
    QLineEdit::paintEvent(event);
}

#include "moc_FormControls.cpp"
