#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class URLEditor;

// The multi-line link field of the downloads screen: a plain-text editor in a rounded field whose
// border turns to the accent colour while it has the keyboard focus, with a placeholder over it
// while it is empty and unfocused. It grows with its text from 60 to 120 pixels, then scrolls.
class URLInputView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString urlInput READ urlInput WRITE setUrlInput NOTIFY urlInputChanged)
    Q_PROPERTY(bool focusRequested READ focusRequested WRITE setFocusRequested NOTIFY
            focusRequestedChanged)

public:
    explicit URLInputView(QWidget *parent = nullptr);
    ~URLInputView() override;

    QString urlInput() const { return m_text; }
    // Keeps the editor (and its cursor) untouched when the text is already shown.
    void setUrlInput(const QString &text);

    // A request to give the editor the keyboard focus. It is consumed once: the editor takes the
    // focus and the request falls back to false at once, or as soon as the field is shown.
    bool focusRequested() const { return m_focusRequested; }
    void setFocusRequested(bool requested);

    // The editor has the keyboard focus (a context menu of its own does not take it away).
    bool isFocused() const { return m_focused; }
    bool isPlaceholderShown() const;
    QColor borderColour() const;

    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    QPlainTextEdit *editor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The longest paragraph the editor holds: a longer line is held in pieces of this length,
    // so that an edit or a paint lays out no more than that (the text still reads as one line).
    static constexpr int longestParagraph = 8192;

    static constexpr int minimumFieldHeight = 60;
    static constexpr int maximumFieldHeight = 120;

signals:
    // The user changed the text.
    void urlInputChanged(const QString &text);
    void focusRequestedChanged(bool requested);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void editorTextChanged();
    void setFocused(bool focused);
    void consumeFocusRequest();
    int fieldHeight() const;

    URLEditor *m_editor = nullptr;
    QString m_text;
    bool m_focused = false;
    bool m_focusRequested = false;
    bool m_settingText = false;
};
