#pragma once

#include "Views/Design.h"

#include <QGlyphRun>
#include <QList>
#include <QTextLayout>
#include <QWidget>

#include <memory>

// The product wordmark "ZELP" that heads the sidebar: "ZE" bold and "LP" regular, one line on
// one baseline, in the palette's text colour.
class BrandedTitleView : public QWidget
{
    Q_OBJECT

public:
    explicit BrandedTitleView(
        Design::TextStyle size = Design::TextStyle::title, QWidget *parent = nullptr);
    ~BrandedTitleView() override;

    // The wordmark's fixed pixel size for a text style; it never follows the style's own size.
    // A style this table does not know (a value beyond the listed ones) gets 15.
    static qreal baseFontSize(Design::TextStyle style);

    // The text style the wordmark was made for (QWidget::size() is the widget's extent).
    Design::TextStyle textStyle() const { return m_size; }
    qreal baseFontSize() const { return baseFontSize(m_size); }
    QString text() const;

    // The laid-out glyphs of `length` letters from `from`, as they are painted.
    QList<QGlyphRun> glyphRuns(int from, int length) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();

    Design::TextStyle m_size;
    std::unique_ptr<QTextLayout> m_layout;
};
