#pragma once

#include "Views/Design.h"

#include <QLabel>

#include <functional>

// A label whose font is a text style and whose colour is worked out from the surrounding
// palette, so it stays right when the palette changes (light to dark).
class StyledLabel : public QLabel
{
    Q_OBJECT

public:
    using ColourRule = std::function<QColor(const QPalette &)>;

    StyledLabel(
        const QString &text, const QFont &font, ColourRule colour, QWidget *parent = nullptr);

    void setColourRule(ColourRule colour);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColour();

    ColourRule m_colour;
    bool m_applying = false;
};

// One symbol drawn at a fixed size in a colour worked out from the palette.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    SymbolView(
        const QString &name, qreal size, StyledLabel::ColourRule colour, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_size;
    StyledLabel::ColourRule m_colour;
};
