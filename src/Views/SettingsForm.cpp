/*
 * Lays out and paints the parts of the settings form. A FormSection holds an optional header label
 * and one FormCard. Its addRow makes a FormRow parented to the card and passes it to
 * FormCard::addRow, which stacks the row and watches its show, hide, move and resize events so the
 * card repaints. The card paints its own rounded fill and outline, then a hairline at the top of
 * each visible row after the first, so callers can hide rows freely. The label, link and symbol
 * classes size themselves from font metrics and paint their own content, with FormCard::tint as
 * the background their colours must stay readable over.
 */
#include "Views/SettingsForm.h"

#include "Views/DesignTokens.h"
#include "Views/HeadingAccessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Room around a row's contents; rows with a control are never lower than minimumRowHeight.
constexpr int rowHorizontalMargin = 14;
constexpr int rowVerticalMargin = 7;
// With 7 pixels above and below, a row at the 40-pixel minimum leaves 26 pixels for its controls.
constexpr int minimumRowHeight = 40;

QColor cardFill(const QPalette &palette)
{
    // A light card on a grey window in light mode; in dark mode a card slightly lighter than the
    // window, as the base colour of a dark palette is often darker than its window.
    return Design::isDark(palette) ? FormCard::tint(palette) : Design::textBackground(palette);
}

QColor hairline(const QPalette &palette)
{
    // The same colour draws the card's outline and the lines between rows, a little stronger over
    // a dark palette (0.11 against 0.09).
    return Design::primary(palette, Design::isDark(palette) ? 0.11 : 0.09);
}

} // namespace

FormRow::FormRow(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(
        rowHorizontalMargin, rowVerticalMargin, rowHorizontalMargin, rowVerticalMargin);
    m_layout->setSpacing(static_cast<int>(DesignTokens::spacingSmall));
    // The floor is set on the row itself, so a caption row can lower it again after construction.
    setMinimumHeight(minimumRowHeight);
}

StyledLabel *FormRow::addTitle(const QString &title)
{
    auto *label = new StyledLabel(
        title, Design::font(Design::TextStyle::body),
        [](const QPalette &palette) { return Design::primary(palette); }, this);
    // Appended at the layout's current end, so calling addTitle before anything else puts the
    // title at the leading edge.
    m_layout->addWidget(label);
    return label;
}

void FormRow::addStretch()
{
    // A stretch of factor 1 takes the spare width and pushes whatever is added after it to the
    // trailing end.
    m_layout->addStretch(1);
}

void FormRow::addWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

FormCard::FormCard(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    // No margins or spacing: rows touch each other, so the row margins give the padding and the
    // hairlines are the only separation.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void FormCard::addRow(QWidget *row)
{
    m_layout->addWidget(row);
    // The card watches the row only in order to repaint.
    row->installEventFilter(this);
}

// Rows appear and disappear with their conditions; the hairlines between them follow.
bool FormCard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        update();
        break;
    default:
        break;
    }
    // The base implementation decides the result, so the row still receives every event the card
    // watched.
    return QWidget::eventFilter(watched, event);
}

QColor FormCard::tint(const QPalette &palette)
{
    return Design::primary(palette, 0.055);
}

void FormCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();

    // Inset by half a pixel so the 1-pixel outline, centred on the path, lies wholly inside the
    // widget; on a 300 by 100 card the path runs from 0.5 to 299.5.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape
        = Design::continuousRoundedRect(outline, DesignTokens::cornerRadius + 2);
    painter.fillPath(shape, cardFill(pal));
    painter.setPen(QPen(hairline(pal), 1));
    painter.drawPath(shape);

    // A hairline above every shown row but the first.
    painter.setRenderHint(QPainter::Antialiasing, false);
    bool first = true;
    for (int i = 0; i < m_layout->count(); ++i) {
        // Only widget items count: a spacer or a nested layout gives null and is skipped.
        QWidget *row = m_layout->itemAt(i)->widget();
        if (!row || row->isHidden())
            continue;
        // first tracks the first visible row, not index 0, so hiding the top row leaves the next
        // shown row without a line.
        if (!first) {
            const int y = row->geometry().top();
            // Antialiasing is off, so this 1-pixel rectangle at the row's integer top fills
            // exactly one pixel row; it is inset by the row margin, from 14 to 286 on a 300-wide
            // card.
            painter.fillRect(QRectF(rowHorizontalMargin, y, width() - 2 * rowHorizontalMargin, 1),
                hairline(pal));
        }
        first = false;
    }
}

FormSection::FormSection(const QString &header, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Assistive technologies read a widget's children in the order they were made: the header
    // is made before the card, so that it is read before the rows it heads.
    if (!header.isEmpty()) {
        m_header = new StyledLabel(
            header, Design::font(Design::TextStyle::headline),
            [](const QPalette &palette) { return Design::primary(palette, 0.85); }, this);
        m_header->setContentsMargins(4, 0, 0, 0);
        m_header->setAccessibleName(header);
        announceAsHeading(m_header);
        layout->addWidget(m_header);
    }
    m_card = new FormCard(this);
    layout->addWidget(m_card);
}

FormRow *FormSection::addRow()
{
    // Parented to the card, whose layout and paint use the row's geometry.
    auto *row = new FormRow(m_card);
    m_card->addRow(row);
    return row;
}

ElidedLabel::ElidedLabel(const QFont &font, ColourRule colour, QWidget *parent)
    : StyledLabel(QString(), font, std::move(colour), parent)
{
    // Preferred lets the layout shrink the label below its size hint, down to its minimum, and
    // that shrinking is when eliding begins.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ElidedLabel::displayedText() const
{
    // Computed at each call from the current contents width, so the text follows every resize;
    // text that fits comes back unchanged.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The width of the whole text plus one pixel: what the label asks for when nothing needs
    // shortening.
    return QSize(metrics.horizontalAdvance(text()) + 1, metrics.height());
}

// As narrow as a few letters and the ellipsis: the rest of the row decides how much it gets.
QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // std::min keeps a text shorter than the sample from asking for more than its own width.
    return QSize(std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Ab…yz"))),
        metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn here instead of by the base label, which would paint the full text; the pen is the
    // palette's WindowText.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeading, displayedText());
}

LinkButton::LinkButton(const QString &text, const QUrl &url, QWidget *parent)
    : QAbstractButton(parent)
    , m_url(url)
{
    setText(text);
    setFont(Design::font(Design::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click does not give focus, which would otherwise keep the underline after
    // the pointer leaves.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(url.toString());
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The 2 extra pixels of width match the 1-pixel inset on each side that paintEvent uses.
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 2);
}

void LinkButton::enterEvent(QEnterEvent *event)
{
    // paintEvent reads this field to decide the underline; update schedules that repaint.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(m_hovered || hasFocus());
    painter.setFont(f);
    // A pressed link dims the blue to 0.7, and the result is adjusted to stay readable over the
    // card tint.
    painter.setPen(Design::legible(Design::systemBlue(palette(), isDown() ? 0.7 : 1), palette(),
        Design::textContrast, FormCard::tint(palette())));
    painter.drawText(rect().adjusted(1, 0, -1, 0), Qt::AlignVCenter | Qt::AlignLeading, text());
}

FadingSymbol::FadingSymbol(
    const QString &name, qreal size, StyledLabel::ColourRule colour, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_colour(std::move(colour))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FadingSymbol::setOpacity(qreal opacity)
{
    // No repaint when the opacity is unchanged.
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

QSize FadingSymbol::sizeHint() const
{
    // Rounded up so a fractional size is never clipped: a 15.6 size asks for 16 by 16.
    const int side = static_cast<int>(std::ceil(m_size));
    return QSize(side, side);
}

void FadingSymbol::paintEvent(QPaintEvent *)
{
    // At zero nothing is drawn, but the size hint stays, so the layout around the symbol does not
    // move.
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // Centred at exactly m_size in whatever room the layout gives: a 20-wide widget with size 16
    // places the box at x 2.
    const QRectF box(
        QPointF((width() - m_size) / 2, (height() - m_size) / 2), QSizeF(m_size, m_size));
    Design::paintSymbol(painter, m_name, box, m_colour(palette()));
}

#include "moc_SettingsForm.cpp"
