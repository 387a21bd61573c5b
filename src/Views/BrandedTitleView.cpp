/*
 * Lays out the fixed wordmark once, at construction, into a single-line QTextLayout whose first
 * two characters carry a bold format. That one layout then serves the size hints, the glyph
 * queries and painting. The font size comes from a table keyed by style rather than from the
 * style's own size, so the chosen style fixes the widget's height.
 */
#include "Views/BrandedTitleView.h"

#include <QPainter>
#include <QTextCharFormat>
#include <QtMath>

namespace {

const QString wordmark = QStringLiteral("ZELP");
// "ZE" is the bold run, "LP" the regular one.
constexpr int boldLength = 2;

} // namespace

BrandedTitleView::BrandedTitleView(Design::TextStyle size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setAccessibleName(wordmark);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    relayout();
}

BrandedTitleView::~BrandedTitleView() = default;

qreal BrandedTitleView::baseFontSize(Design::TextStyle style)
{
    using Design::TextStyle;
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 20;
    case TextStyle::title3:
        return 18;
    case TextStyle::headline:
        return 15;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::footnote:
        return 10;
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    }
    // This is reached only for a value outside the enumerators, since every listed case returns.
    return 15;
}

QString BrandedTitleView::text() const
{
    return wordmark;
}

QList<QGlyphRun> BrandedTitleView::glyphRuns(int from, int length) const
{
    return m_layout->glyphRuns(from, length);
}

void BrandedTitleView::relayout()
{
    // A fresh layout replaces the old one; its formats and options have to be set before
    // beginLayout.
    m_layout = std::make_unique<QTextLayout>(wordmark, Design::font(baseFontSize()));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    m_layout->setFormats({ QTextLayout::FormatRange { 0, boldLength, bold } });
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    m_layout->setTextOption(option);
    m_layout->beginLayout();
    QTextLine line = m_layout->createLine();
    line.setLeadingIncluded(false);
    // The width is effectively unbounded so the single line never breaks; sizeHint reads the
    // natural text width, not this width.
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
    m_layout->endLayout();
}

QSize BrandedTitleView::sizeHint() const
{
    const QTextLine line = m_layout->lineAt(0);
    return QSize(qCeil(line.naturalTextWidth()), qCeil(line.height()));
}

QSize BrandedTitleView::minimumSizeHint() const
{
    // Equal to sizeHint, so layouts never squeeze the wordmark below its full width and height.
    return sizeHint();
}

void BrandedTitleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Bottom-aligned, like the rest of the sidebar header's content.
    const QSize hint = sizeHint();
    // Example: a widget 40 px tall with a 28 px hint draws from y = 12, which leaves the spare
    // space above the text.
    const QPointF origin(0, height() - hint.height());
    m_layout->draw(&painter, origin);
}

#include "moc_BrandedTitleView.cpp"
