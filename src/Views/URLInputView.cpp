#include "Views/URLInputView.h"

#include "Views/Design.h"
#include "Views/DesignTokens.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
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
//
// A plain-text editor lays out a whole paragraph again on every change to it, and shapes it
// again on every paint (a blink of the cursor): a pasted line of a megabyte would hold the window
// for a second at each. So a line longer than pieceLength is held as several paragraphs: each
// after the first is marked as continuing the line (pieceProperty in its block format), wraps on
// from a line of its own, and joins the one before with no line break in text(). Copying gives
// the text without those breaks; Backspace and Delete at a piece's edge remove a character, not
// the break; Return always makes a real line break. The marks are block formats, so undo and redo
// keep them.
class URLEditor : public QPlainTextEdit
{
public:
    static constexpr int pieceLength = URLInputView::longestParagraph;
    static constexpr int pieceProperty = QTextFormat::UserProperty + 1;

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

    static bool continuesLine(const QTextBlock &block)
    {
        return block.blockFormat().boolProperty(pieceProperty);
    }

    // The text as the user gave it: what toPlainText() gives, without the breaks between pieces.
    QString text() const { return textBetween(0, document()->characterCount()); }

    // Replaces the whole text, as setPlainText() does (no undo step, the cursor at the start),
    // in pieces.
    void setText(const QString &text)
    {
        document()->setUndoRedoEnabled(false);
        document()->clear();
        QTextCursor cursor(document());
        // One edit: the paragraphs are laid out when shown, not as each comes.
        cursor.beginEditBlock();
        cursor.setBlockFormat(QTextBlockFormat());
        insertInPieces(cursor, text);
        cursor.endEditBlock();
        document()->setUndoRedoEnabled(true);
        setTextCursor(QTextCursor(document()));
    }

    // The text between two document positions, pieces joined.
    QString textBetween(int from, int to) const
    {
        QString result;
        for (QTextBlock block = document()->findBlock(from);
             block.isValid() && block.position() <= to; block = block.next()) {
            const int start = std::max(from, block.position());
            const int end = std::min(to, block.position() + block.length() - 1);
            if (block.position() > from && block.position() <= to && !continuesLine(block))
                result += QLatin1Char('\n');
            if (end > start)
                result += QStringView(block.text()).sliced(start - block.position(), end - start);
        }
        // As toPlainText() has it.
        for (QChar &c : result) {
            if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = QLatin1Char('\n');
            else if (c == QChar::Nbsp)
                c = QLatin1Char(' ');
        }
        return result;
    }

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
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source || !source->hasText() || isReadOnly()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        insertInPieces(cursor, source->text());
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
    }

    QMimeData *createMimeDataFromSelection() const override
    {
        const QTextCursor cursor = textCursor();
        auto *data = new QMimeData;
        data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
        return data;
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!isReadOnly() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && handleKey(event->key())) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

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
        painter.setPen(Design::secondaryText(palette(), 0.6));
        const int margin = int(document()->documentMargin());
        const QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
        painter.drawText(area, Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, placeholder);
    }

private:
    static QTextBlockFormat pieceFormat(bool continues)
    {
        QTextBlockFormat format;
        if (continues)
            format.setProperty(pieceProperty, true);
        return format;
    }

    static bool isLineBreak(QChar c)
    {
        // What QTextCursor::insertText() starts a paragraph at.
        return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0)
            || c == QChar(0xfdd1);
    }

    // Inserts `text` at the cursor: its line breaks ("\r\n" as one) as paragraphs, its long lines
    // as pieces. The paragraph the cursor stands in keeps its mark.
    static void insertInPieces(QTextCursor &cursor, const QString &text)
    {
        qsizetype room = std::max(0, pieceLength - (cursor.block().length() - 1));
        qsizetype start = 0;
        while (start <= text.size()) {
            qsizetype end = start;
            while (end < text.size() && !isLineBreak(text.at(end)))
                ++end;
            for (qsizetype at = start; at < end;) {
                if (room == 0) {
                    cursor.insertBlock(pieceFormat(true));
                    room = pieceLength;
                }
                qsizetype length = std::min(end - at, room);
                if (at + length < end && text.at(at + length - 1).isHighSurrogate()) {
                    --length; // the pair goes whole into the next piece
                    room = length;
                }
                if (length > 0)
                    cursor.insertText(text.sliced(at, length));
                at += length;
                room -= length;
            }
            if (end >= text.size())
                break;
            if (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
                ++end;
            cursor.insertBlock(pieceFormat(false));
            room = pieceLength;
            start = end + 1;
        }
    }

    // Return makes a real line break; Backspace and Delete at the edge of a piece take the
    // character beyond it.
    bool handleKey(int key)
    {
        QTextCursor cursor = textCursor();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Not the paragraph's own format: in a piece, that would make the break vanish.
            cursor.beginEditBlock();
            cursor.removeSelectedText();
            cursor.insertBlock(pieceFormat(false));
            cursor.endEditBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            return true;
        }
        if (cursor.hasSelection())
            return false;
        QTextBlock block = cursor.block();
        if (key == Qt::Key_Backspace && cursor.positionInBlock() == 0 && continuesLine(block)) {
            QTextBlock before = block.previous();
            while (before.isValid() && before.length() <= 1 && continuesLine(before))
                before = before.previous();
            if (!before.isValid() || before.length() <= 1)
                return false;
            cursor.setPosition(before.position() + before.length() - 1);
            cursor.deletePreviousChar();
            setTextCursor(cursor);
            return true;
        }
        if (key == Qt::Key_Delete && cursor.atBlockEnd()) {
            QTextBlock after = block.next();
            if (!after.isValid() || !continuesLine(after))
                return false;
            while (after.isValid() && after.length() <= 1 && continuesLine(after.next()))
                after = after.next();
            if (!after.isValid() || after.length() <= 1)
                return false;
            QTextCursor target(after);
            target.deleteChar();
            return true;
        }
        return false;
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
    if (m_editor->text() != text) {
        m_settingText = true;
        m_editor->setText(text);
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
    const QString text = m_editor->text();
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
    return m_focused ? Design::focusRing(palette()) : Design::secondary(palette(), 0.3);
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
