#include "Views/URLInputView.h"

#include "Views/Design.h"
#include "Views/DesignTokens.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The placeholder stands 5 pixels in from the editor's leading and trailing edges and 8 from its
// top; typed text starts at the same place.
constexpr int textInsetX = 5;
constexpr int textInsetY = 8;
// Of the 8 pixels above the text, the part outside the scrolling area: lines that scroll away
// are cut here rather than at the text's own edge.
constexpr int scrollInsetY = 3;

} // namespace

// The editor inside the field: frameless and see-through, text inset like the placeholder, and
// the placeholder painted over its text area.
class URLEditor : public QPlainTextEdit
{
public:
    explicit URLEditor(QWidget *parent)
        : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setBackgroundVisible(false);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Links have no blanks to break at.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTabChangesFocus(true);
        document()->setDocumentMargin(textInsetY - scrollInsetY);
        setViewportMargins(textInsetX - (textInsetY - scrollInsetY), scrollInsetY,
            textInsetX - (textInsetY - scrollInsetY), scrollInsetY);
    }

    std::function<void(bool focused, Qt::FocusReason reason)> onFocusChange;
    QString placeholder;
    bool placeholderShown = false;

    // Pixel height of the text with its insets, or more than `limit` (counting stops there).
    int contentHeight(int limit) const
    {
        auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
        // The editor scrolls unless one pixel is left over below the text.
        qreal height = 2 * scrollInsetY + document()->documentMargin() + 1;
        for (QTextBlock block = document()->firstBlock(); block.isValid() && height <= limit;
             block = block.next())
            height += layout ? layout->blockBoundingRect(block).height() : 0;
        return int(std::ceil(height));
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusInEvent(event);
        if (onFocusChange)
            onFocusChange(true, event->reason());
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        if (onFocusChange)
            onFocusChange(false, event->reason());
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPlainTextEdit::paintEvent(event);
        if (!placeholderShown)
            return;
        QPainter painter(viewport());
        painter.setFont(font());
        painter.setPen(Design::secondary(palette(), 0.6));
        const int margin = int(document()->documentMargin());
        const QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
        painter.drawText(area, Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, placeholder);
    }
};

URLInputView::URLInputView(QWidget *parent)
    : QWidget(parent)
    , m_editor(new URLEditor(this))
{
    const int padding = int(DesignTokens::spacingSmall);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(m_editor);

    m_editor->setFont(Design::monospaced(Design::font(Design::TextStyle::body)));
    m_editor->placeholder = tr("Paste video URL(s) here");
    m_editor->placeholderShown = true;
    m_editor->setAccessibleName(tr("Video URL input"));
    m_editor->setAccessibleDescription(
        tr("Paste one or more video URLs, one per line, for batch downloading"));
    m_editor->onFocusChange = [this](bool focused, Qt::FocusReason reason) {
        // A context menu takes the focus only for as long as it is open.
        if (!focused && reason == Qt::PopupFocusReason)
            return;
        setFocused(focused);
    };
    setFocusProxy(m_editor);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &URLInputView::editorTextChanged);
    connect(m_editor->document()->documentLayout(),
        &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { updateGeometry(); });

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(minimumFieldHeight);
    setMaximumHeight(maximumFieldHeight);
}

URLInputView::~URLInputView()
{
    m_editor->onFocusChange = nullptr;
}

void URLInputView::setUrlInput(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_editor->toPlainText() != text) {
        m_settingText = true;
        m_editor->setPlainText(text);
        m_settingText = false;
    }
    m_editor->placeholderShown = isPlaceholderShown();
    m_editor->viewport()->update();
    updateGeometry();
}

void URLInputView::editorTextChanged()
{
    if (m_settingText)
        return;
    const QString text = m_editor->toPlainText();
    if (text == m_text)
        return;
    const bool wasEmpty = m_text.isEmpty();
    m_text = text;
    if (wasEmpty != text.isEmpty()) {
        m_editor->placeholderShown = isPlaceholderShown();
        m_editor->viewport()->update();
    }
    updateGeometry();
    emit urlInputChanged(m_text);
}

void URLInputView::setFocusRequested(bool requested)
{
    if (m_focusRequested == requested)
        return;
    m_focusRequested = requested;
    emit focusRequestedChanged(requested);
    if (requested && isVisible())
        consumeFocusRequest();
}

void URLInputView::consumeFocusRequest()
{
    m_editor->setFocus(Qt::OtherFocusReason);
    // A new link goes after the ones already there.
    m_editor->moveCursor(QTextCursor::End);
    m_focusRequested = false;
    emit focusRequestedChanged(false);
}

void URLInputView::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    m_editor->placeholderShown = isPlaceholderShown();
    m_editor->viewport()->update();
    update();
}

bool URLInputView::isPlaceholderShown() const
{
    return m_text.isEmpty() && !m_focused;
}

QColor URLInputView::borderColour() const
{
    return m_focused ? Design::accent(palette()) : Design::secondary(palette(), 0.3);
}

void URLInputView::setReadOnly(bool readOnly)
{
    m_editor->setReadOnly(readOnly);
}

bool URLInputView::isReadOnly() const
{
    return m_editor->isReadOnly();
}

QPlainTextEdit *URLInputView::editor() const
{
    return m_editor;
}

int URLInputView::fieldHeight() const
{
    const int padding = 2 * int(DesignTokens::spacingSmall);
    const int content = m_editor->contentHeight(maximumFieldHeight - padding);
    return std::clamp(content + padding, minimumFieldHeight, maximumFieldHeight);
}

QSize URLInputView::sizeHint() const
{
    return { 240, fieldHeight() };
}

QSize URLInputView::minimumSizeHint() const
{
    return { 120, minimumFieldHeight };
}

void URLInputView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF field = QRectF(rect());
    painter.fillPath(Design::continuousRoundedRect(field, DesignTokens::cornerRadius),
        Design::textBackground(palette()));
    // A one-pixel line on the field's edge, kept whole inside the widget.
    painter.setPen(QPen(borderColour(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Design::continuousRoundedRect(
        field.adjusted(0.5, 0.5, -0.5, -0.5), DesignTokens::cornerRadius - 0.5));
}

void URLInputView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focusRequested)
        consumeFocusRequest();
}

void URLInputView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The text wraps anew at another width.
    updateGeometry();
}

void URLInputView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_editor->viewport()->update();
}
