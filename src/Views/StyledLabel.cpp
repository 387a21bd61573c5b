#include "Views/StyledLabel.h"

#include <QEvent>
#include <QPainter>

StyledLabel::StyledLabel(const QString &text, const QFont &font, ColourRule colour, QWidget *parent)
    : QLabel(text, parent)
    , m_colour(std::move(colour))
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyColour();
}

void StyledLabel::setColourRule(ColourRule colour)
{
    m_colour = std::move(colour);
    applyColour();
}

void StyledLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColour();
}

// The rule reads the palette this label would have without its own text colour: the parent's.
void StyledLabel::applyColour()
{
    if (m_applying || !m_colour)
        return;
    m_applying = true;
    const QPalette base = parentWidget() ? parentWidget()->palette() : QPalette();
    QPalette own = palette();
    const QColor colour = m_colour(base);
    if (own.color(QPalette::WindowText) != colour) {
        own.setColor(QPalette::WindowText, colour);
        own.setColor(QPalette::Text, colour);
        setPalette(own);
    }
    m_applying = false;
}

SymbolView::SymbolView(
    const QString &name, qreal size, StyledLabel::ColourRule colour, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_colour(std::move(colour))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

QSize SymbolView::sizeHint() const
{
    return QSizeF(m_size, m_size).toSize();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(
        QPointF((width() - m_size) / 2, (height() - m_size) / 2), QSizeF(m_size, m_size));
    Design::paintSymbol(painter, m_name, box, m_colour(palette()));
}
