/*
 * Tests SlimScrollBarStyle installed on a vertical QScrollBar. It checks the slider rectangle's
 * length and position against the visible share and the value, that there are no arrow controls,
 * and how the painted knob sits inside the slider. It also checks that dragging the slider and
 * clicking beside it still change the value. optionOf copies the bar's state into a style option
 * so the style's geometry can be queried directly. Bar builds a shown, 404-pixel-long bar with the
 * style installed before its range and size are set.
 */
#include "Views/SlimScrollBarStyle.h"

#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

// The thin scroll bar keeps the behaviour of a scroll bar: its capsule's length follows the
// visible share, its place follows the value, dragging it and clicking beside it scroll.
class SlimScrollBarStyleTest : public QObject
{
    Q_OBJECT

private:
    static QStyleOptionSlider optionOf(QScrollBar &bar)
    {
        // Copies the bar's own state into the option, so subControlRect answers the same as during
        // painting; upsideDown false makes values grow downwards.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = bar.orientation();
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.upsideDown = false;
        return option;
    }

    static QRect sliderOf(QScrollBar &bar)
    {
        const QStyleOptionSlider option = optionOf(bar);
        return bar.style()->subControlRect(
            QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    }

    struct Bar
    {
        QWidget window;
        // Fields are initialised before the constructor body runs, so the bar already exists when
        // the style is installed.
        QScrollBar *bar = new QScrollBar(Qt::Vertical, &window);

        Bar(int maximum, int pageStep)
        {
            // The style is installed first so that the sizeHint width read below comes from the
            // slim style.
            SlimScrollBarStyle::install(bar);
            bar->setRange(0, maximum);
            bar->setPageStep(pageStep);
            // 404 px long, so the travel is 400 px.
            bar->setGeometry(0, 0, bar->sizeHint().width(), 404);
            window.resize(50, 404);
            window.show();
        }
    };

private slots:
    // The travel is the bar's length less 2 px at each end: 400 px here.
    void capsuleFollowsShareAndValue_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("length");
        // Length is travel × pageStep / (range + pageStep): 400 × 400 / 800 = 200; top is 2 + (400
        // − 200) × value / maximum, which gives 202 at the end.
        QTest::newRow("half in sight, at the top") << 400 << 400 << 0 << 2 << 200;
        QTest::newRow("half in sight, at the end") << 400 << 400 << 400 << 202 << 200;
        // 400 × 400 / 1600 = 100 long; top = 2 + 300 × 600 / 1200 = 152.
        QTest::newRow("a quarter in sight, in the middle") << 1200 << 400 << 600 << 152 << 100;
        // The share would come to about 0.16 px, so the length is raised to 28 px; at the end the
        // top is 2 + (400 − 28) = 374.
        QTest::newRow("a long list keeps a grabbable capsule") << 1000000 << 400 << 0 << 2 << 28;
        QTest::newRow("... that still reaches the end") << 1000000 << 400 << 1000000 << 374 << 28;
    }

    void capsuleFollowsShareAndValue()
    {
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, value);
        QFETCH(int, top);
        QFETCH(int, length);
        Bar b(maximum, pageStep);
        b.bar->setValue(value);
        const QRect slider = sliderOf(*b.bar);
        QCOMPARE(slider.top(), top);
        QCOMPARE(slider.height(), length);
        QCOMPARE(slider.width(), b.bar->width());

        // No arrows: the whole bar is travel.
        const QStyleOptionSlider option = optionOf(*b.bar);
        for (const QStyle::SubControl arrow :
            { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine })
            QVERIFY(b.bar->style()
                        ->subControlRect(QStyle::CC_ScrollBar, &option, arrow, b.bar)
                        .isEmpty());
        // The painted capsule lies within the grabbable place, narrower than the bar.
        const QRect knob = SlimScrollBarStyle::knobRect(option, false);
        // The knob is checked against the option, with the bar's state copied into it.
        QVERIFY(slider.contains(knob));
        QVERIFY(knob.width() < slider.width());
        // With its second argument true, knobRect gives a wider knob.
        QVERIFY(SlimScrollBarStyle::knobRect(option, true).width() > knob.width());
    }

    void draggingTheCapsuleScrolls()
    {
        Bar b(1200, 400);
        QVERIFY(QTest::qWaitForWindowExposed(&b.window));
        const QPoint grab = sliderOf(*b.bar).center();
        QTest::mousePress(b.bar, Qt::LeftButton, {}, grab);
        // 300 px of travel carry the whole range: 150 px is half of it.
        QTest::mouseMove(b.bar, grab + QPoint(0, 150));
        QCOMPARE(b.bar->value(), 600);
        // Dragging far past the end stops at the maximum and does not go beyond it.
        QTest::mouseMove(b.bar, grab + QPoint(0, 1000));
        QCOMPARE(b.bar->value(), 1200);
        QTest::mouseRelease(b.bar, Qt::LeftButton, {}, grab + QPoint(0, 1000));
    }

    void clickingBesideTheCapsulePages()
    {
        Bar b(1200, 400);
        QVERIFY(QTest::qWaitForWindowExposed(&b.window));
        // At value 0 the capsule covers rows 2..101, so row 380 is below it and the click pages
        // down by pageStep to 400; at 400 the capsule starts at 2 + 300 × 400 / 1200 = 102, so row
        // 10 is above it and pages back to 0.
        QTest::mouseClick(b.bar, Qt::LeftButton, {}, QPoint(b.bar->width() / 2, 380));
        QCOMPARE(b.bar->value(), 400);
        QTest::mouseClick(b.bar, Qt::LeftButton, {}, QPoint(b.bar->width() / 2, 10));
        QCOMPARE(b.bar->value(), 0);
    }
};

QTEST_MAIN(SlimScrollBarStyleTest)
#include "tst_slimscrollbarstyle.moc"
