#include "Views/BrandedTitleView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QtMath>

Q_DECLARE_METATYPE(Design::TextStyle)

class TestBrandedTitleView : public QObject
{
    Q_OBJECT

private slots:
    void baseFontSize_data();
    void baseFontSize();
    void wordmarkRuns();
    void sizeHintFitsTheText();
    void paintsInTheTextColour();
    void accessibleNameIsTheText();
};

void TestBrandedTitleView::baseFontSize_data()
{
    using Design::TextStyle;
    QTest::addColumn<TextStyle>("style");
    QTest::addColumn<qreal>("size");
    QTest::newRow("largeTitle") << TextStyle::largeTitle << 26.0;
    QTest::newRow("title") << TextStyle::title << 22.0;
    QTest::newRow("title2") << TextStyle::title2 << 20.0;
    QTest::newRow("title3") << TextStyle::title3 << 18.0;
    QTest::newRow("headline") << TextStyle::headline << 15.0;
    // Smaller than body, not between headline and body.
    QTest::newRow("subheadline") << TextStyle::subheadline << 11.0;
    QTest::newRow("body") << TextStyle::body << 13.0;
    QTest::newRow("callout") << TextStyle::callout << 12.0;
    QTest::newRow("footnote") << TextStyle::footnote << 10.0;
    // Larger than footnote.
    QTest::newRow("caption") << TextStyle::caption << 11.0;
    QTest::newRow("caption2") << TextStyle::caption2 << 10.0;
    // Styles beyond the known ones take the headline's size.
    QTest::newRow("next style") << static_cast<TextStyle>(int(TextStyle::caption2) + 1) << 15.0;
    QTest::newRow("far style") << static_cast<TextStyle>(1000) << 15.0;
}

void TestBrandedTitleView::baseFontSize()
{
    QFETCH(Design::TextStyle, style);
    QFETCH(qreal, size);

    QCOMPARE(BrandedTitleView::baseFontSize(style), size);
    // The wordmark is set at that size, whatever size the style itself has.
    const BrandedTitleView view(style);
    QCOMPARE(view.baseFontSize(), size);
    const QList<QGlyphRun> runs = view.glyphRuns(0, 4);
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun &run : runs)
        QCOMPARE(run.rawFont().pixelSize(), size);
}

void TestBrandedTitleView::wordmarkRuns()
{
    const BrandedTitleView view(Design::TextStyle::title);
    QCOMPARE(view.text(), QStringLiteral("ZELP"));

    auto glyphCount = [](const QList<QGlyphRun> &runs) {
        qsizetype count = 0;
        for (const QGlyphRun &run : runs)
            count += run.glyphIndexes().size();
        return count;
    };
    const QList<QGlyphRun> first = view.glyphRuns(0, 2);
    const QList<QGlyphRun> second = view.glyphRuns(2, 2);
    QCOMPARE(glyphCount(first), 2);
    QCOMPARE(glyphCount(second), 2);

    QList<qreal> baselines;
    for (const QGlyphRun &run : first) {
        QVERIFY(run.rawFont().weight() >= QFont::Bold);
        QCOMPARE(run.rawFont().pixelSize(), 22.0);
        for (const QPointF &position : run.positions())
            baselines << position.y();
    }
    for (const QGlyphRun &run : second) {
        QCOMPARE(run.rawFont().weight(), int(QFont::Normal));
        QCOMPARE(run.rawFont().pixelSize(), 22.0);
        for (const QPointF &position : run.positions())
            baselines << position.y();
    }
    // One line, one baseline.
    QCOMPARE(baselines.size(), 4);
    for (qreal y : baselines)
        QCOMPARE(y, baselines.first());
}

void TestBrandedTitleView::sizeHintFitsTheText()
{
    const BrandedTitleView view(Design::TextStyle::title);
    QFont regular = Design::font(22);
    QFont bold = regular;
    bold.setWeight(QFont::Bold);
    const qreal width = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("ZE"))
        + QFontMetricsF(regular).horizontalAdvance(QStringLiteral("LP"));
    QVERIFY2(std::abs(view.sizeHint().width() - width) <= 1.5,
        qPrintable(QStringLiteral("%1 vs %2").arg(view.sizeHint().width()).arg(width)));
    QVERIFY(std::abs(view.sizeHint().height() - QFontMetricsF(regular).height()) <= 1.5);
    QVERIFY(view.sizeHint().height() < 2 * QFontMetricsF(regular).height());

    const BrandedTitleView body(Design::TextStyle::body);
    const BrandedTitleView subheadline(Design::TextStyle::subheadline);
    QVERIFY(subheadline.sizeHint().width() < body.sizeHint().width());
    QVERIFY(body.sizeHint().width() < view.sizeHint().width());
}

void TestBrandedTitleView::paintsInTheTextColour()
{
    BrandedTitleView view(Design::TextStyle::title);
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(200, 30, 10));
    view.setPalette(palette);
    view.resize(view.sizeHint());

    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    int inked = 0;
    QRgb strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 0)
                ++inked;
            if (qAlpha(pixel) > qAlpha(strongest))
                strongest = pixel;
        }
    QVERIFY(inked > 50);
    QCOMPARE(qAlpha(strongest), 255);
    QCOMPARE(QColor::fromRgba(strongest), QColor(200, 30, 10));

    // "ZE" carries more ink than the same letters set regular.
    auto inkOf = [](const QImage &picture, int columns) {
        qreal ink = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < columns; ++x)
                ink += qAlpha(picture.pixel(x, y));
        return ink;
    };
    const QFont bold = Design::font(22, QFont::Bold);
    const int boldWidth = qCeil(QFontMetricsF(bold).horizontalAdvance(QStringLiteral("ZE")));
    QImage regular(image.size(), QImage::Format_ARGB32_Premultiplied);
    regular.fill(Qt::transparent);
    {
        QPainter painter(&regular);
        painter.setFont(Design::font(22));
        painter.setPen(QColor(200, 30, 10));
        painter.drawText(
            QPointF(0, QFontMetricsF(Design::font(22)).ascent()), QStringLiteral("ZE"));
    }
    QVERIFY(inkOf(image, boldWidth) > 1.15 * inkOf(regular, regular.width()));
}

void TestBrandedTitleView::accessibleNameIsTheText()
{
    const BrandedTitleView view(Design::TextStyle::title);
    QCOMPARE(view.accessibleName(), QStringLiteral("ZELP"));
    QVERIFY(view.accessibleDescription().isEmpty());
}

QTEST_MAIN(TestBrandedTitleView)
#include "tst_brandedtitleview.moc"
