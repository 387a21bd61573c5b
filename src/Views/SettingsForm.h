#pragma once

#include "Views/StyledLabel.h"

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

// Building blocks of a grouped settings form: sections with a header over a rounded card, rows
// with a title on the left and a control on the right, hairlines between the visible rows.

// One row of a section: its own horizontal layout, centred vertically.
class FormRow : public QWidget
{
    Q_OBJECT

public:
    explicit FormRow(QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_layout; }
    // The row's title in the body style, added at the leading end.
    StyledLabel *addTitle(const QString &title);
    void addStretch();
    void addWidget(QWidget *widget);

private:
    QHBoxLayout *m_layout;
};

// A rounded card holding rows, with hairlines between the rows that are shown.
class FormCard : public QWidget
{
    Q_OBJECT

public:
    explicit FormCard(QWidget *parent = nullptr);

    // A faint tint of the text colour: the card's fill over a dark window, and the fill that what
    // stands on a card (texts, symbols, switches) is kept readable over.
    static QColor tint(const QPalette &palette);

    void addRow(QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// A section: an optional header above a card.
class FormSection : public QWidget
{
    Q_OBJECT

public:
    // An empty header gives a section without one.
    explicit FormSection(const QString &header, QWidget *parent = nullptr);

    QString header() const { return m_header ? m_header->text() : QString(); }
    FormCard *card() const { return m_card; }
    // Adds an empty row to the card.
    FormRow *addRow();

private:
    StyledLabel *m_header = nullptr;
    FormCard *m_card = nullptr;
};

// A one-line label that shortens its text with an ellipsis in the middle when it has too little
// room, so both ends of a long name stay readable.
class ElidedLabel : public StyledLabel
{
    Q_OBJECT

public:
    ElidedLabel(const QFont &font, ColourRule colour, QWidget *parent = nullptr);

    // The text as painted at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A text link: the accent colour, underlined under the pointer.
class LinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    LinkButton(const QString &text, const QUrl &url, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QUrl m_url;
    bool m_hovered = false;
};

// A symbol at a fixed size whose opacity can drop to nothing while it keeps its place.
class FadingSymbol : public QWidget
{
    Q_OBJECT

public:
    FadingSymbol(
        const QString &name, qreal size, StyledLabel::ColourRule colour, QWidget *parent = nullptr);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_size;
    StyledLabel::ColourRule m_colour;
    qreal m_opacity = 1;
};
