/*
 * Tests site badges both as painted images and as widgets. It checks the footer order and names,
 * the widget's class, size and tooltip, and the one-pixel overhang of some backgrounds. It also
 * checks that the overhang is drawn onto the parent widget and goes away when the badge is
 * reparented or deleted, and samples background and mark colours. paintedBadge draws a badge into
 * a transparent image with a margin around it, so anything painted outside the box can be seen.
 * Colour checks run at device pixel ratios 1 and 2, read the device pixel at the centre of each
 * logical pixel, and compare unpremultiplied colours within a tolerance.
 */
#include "Views/SiteBadges.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <memory>

// Registers SiteBadge as a metatype so it can be used as a QTest data column and read back with
// QFETCH.
Q_DECLARE_METATYPE(SiteBadge)

class TestSiteBadges : public QObject
{
    Q_OBJECT

private slots:
    void footerOrderAndNames();
    void widgetIsTheBoxWithTooltip_data();
    void widgetIsTheBoxWithTooltip();
    void overhang_data();
    void overhang();
    void widgetOverhangIsPaintedOnTheParent_data();
    void widgetOverhangIsPaintedOnTheParent();
    void reparentedBadgeLeavesTheOldParent();
    void coloursAndMarks_data();
    void coloursAndMarks();
};

namespace {

// A transparent image with a margin of `margin` pixels around the badge's box.
QImage paintedBadge(SiteBadge badge, int margin, qreal ratio = 1)
{
    // Size in logical pixels, which is the box plus the margin on each side; with the 42×30 box
    // the widget test expects and a margin of 3 this gives 48×36, and at ratio 2 the image holds
    // 96×72 device pixels.
    const QSize logical = siteBadgeBoxSize.toSize() + QSize(2 * margin, 2 * margin);
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical coordinates, so paintSiteBadge needs no
    // scaling of its own.
    image.setDevicePixelRatio(ratio);
    // Untouched pixels keep alpha 0, and the overhang checks rely on that to see where nothing was
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSiteBadge(painter, badge, QPointF(margin, margin));
    return image;
}

QColor unpremultiplied(const QImage &image, int x, int y)
{
    // The image stores premultiplied pixels, so half-covered edge pixels would have darkened
    // channels; unpremultiplying recovers the straight colour to compare with the expected values.
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
}

bool near(const QColor &actual, const QColor &expected, int tolerance)
{
    // Every channel, alpha included, must be within the tolerance, which absorbs antialiasing and
    // rounding differences between ratios.
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QString describe(const QColor &c)
{
    // Only used to build readable failure messages.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

} // namespace

void TestSiteBadges::footerOrderAndNames()
{
    // allSiteBadges() fixes the footer order; the names are display names, so Twitter is shown as
    // "X (Twitter)".
    QStringList names;
    for (SiteBadge badge : allSiteBadges())
        names << siteBadgeName(badge);
    QCOMPARE(names,
        QStringList({ "YouTube", "SoundCloud", "Facebook", "Vimeo", "TikTok", "Twitch",
            "Dailymotion", "Instagram", "X (Twitter)", "Reddit" }));
}

void TestSiteBadges::widgetIsTheBoxWithTooltip_data()
{
    // One row per badge, giving the widget subclass the factory should create and the tooltip,
    // which equals the display name.
    QTest::addColumn<SiteBadge>("badge");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("YouTube") << SiteBadge::YouTube << "YouTubeLogo"
                             << "YouTube";
    QTest::newRow("SoundCloud") << SiteBadge::SoundCloud << "SoundCloudLogo"
                                << "SoundCloud";
    QTest::newRow("Facebook") << SiteBadge::Facebook << "FacebookLogo"
                              << "Facebook";
    QTest::newRow("Vimeo") << SiteBadge::Vimeo << "VimeoLogo"
                           << "Vimeo";
    QTest::newRow("TikTok") << SiteBadge::TikTok << "TikTokLogo"
                            << "TikTok";
    QTest::newRow("Twitch") << SiteBadge::Twitch << "TwitchLogo"
                            << "Twitch";
    QTest::newRow("Dailymotion") << SiteBadge::Dailymotion << "DailymotionLogo"
                                 << "Dailymotion";
    QTest::newRow("Instagram") << SiteBadge::Instagram << "InstagramLogo"
                               << "Instagram";
    QTest::newRow("X") << SiteBadge::Twitter << "TwitterLogo"
                       << "X (Twitter)";
    QTest::newRow("Reddit") << SiteBadge::Reddit << "RedditLogo"
                            << "Reddit";
}

void TestSiteBadges::widgetIsTheBoxWithTooltip()
{
    QFETCH(SiteBadge, badge);
    QFETCH(QString, className);
    QFETCH(QString, tooltip);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory picks the subclass from the badge; the window owns the widget, so it is deleted
    // with the window.
    SiteBadgeWidget *widget = createSiteBadgeWidget(badge, &window);
    layout->addWidget(widget);
    // A roomy layout must not stretch the badge.
    layout->setGeometry(QRect(0, 0, 200, 120));

    // The metaobject's class name shows that the factory returned the badge's own subclass and not
    // a shared generic one.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->badge(), badge);
    // The layout offered 200×120, yet the widget keeps the box size.
    QCOMPARE(widget->size(), QSize(42, 30));
    QCOMPARE(widget->sizeHint(), QSize(42, 30));
    QCOMPARE(widget->toolTip(), tooltip);
    // The tooltip is the only text the widget carries; both accessible texts are expected to stay
    // empty.
    QVERIFY(widget->accessibleName().isEmpty());
    QVERIFY(widget->accessibleDescription().isEmpty());
    // The badge never takes keyboard focus.
    QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
}

void TestSiteBadges::overhang_data()
{
    QTest::addColumn<SiteBadge>("badge");
    // true marks the badges whose background is taller than the box; YouTube and Instagram stay
    // inside it.
    QTest::addColumn<bool>("overhangs");
    QTest::newRow("YouTube") << SiteBadge::YouTube << false;
    QTest::newRow("SoundCloud") << SiteBadge::SoundCloud << true;
    QTest::newRow("Facebook") << SiteBadge::Facebook << true;
    QTest::newRow("Vimeo") << SiteBadge::Vimeo << true;
    QTest::newRow("TikTok") << SiteBadge::TikTok << true;
    QTest::newRow("Twitch") << SiteBadge::Twitch << true;
    QTest::newRow("Dailymotion") << SiteBadge::Dailymotion << true;
    QTest::newRow("Instagram") << SiteBadge::Instagram << false;
    QTest::newRow("X") << SiteBadge::Twitter << true;
    QTest::newRow("Reddit") << SiteBadge::Reddit << true;
}

// The 32-high backgrounds stand out of the 30-high box by exactly one pixel at the top and the
// bottom, centred; the others stay inside it.
void TestSiteBadges::overhang()
{
    QFETCH(SiteBadge, badge);
    QFETCH(bool, overhangs);

    // At ratio 2 each logical pixel covers 2×2 device pixels, so the same logical checks also
    // cover scaled painting.
    for (qreal ratio : { 1.0, 2.0 }) {
        const int margin = 3;
        const QImage image = paintedBadge(badge, margin, ratio);
        const int r = int(ratio);
        auto alphaAt
            = [&](int x, int y) { return qAlpha(image.pixel(x * r + r / 2, y * r + r / 2)); };
        // With margin 3 the box covers rows 3..32 and columns 3..44, so top is row 2, bottom is
        // row 33 (the rows just outside the box), and centre is column 24, the middle of the
        // 42-wide box.
        const int top = margin - 1;
        const int bottom = margin + 30;
        const int centre = margin + 21;
        if (overhangs) {
            // Above 200 rather than 255 allows for antialiasing; the ratio is put in the message
            // to show which pass failed.
            QVERIFY2(alphaAt(centre, top) > 200, qPrintable(QString::number(ratio)));
            QVERIFY(alphaAt(centre, bottom) > 200);
        } else {
            QCOMPARE(alphaAt(centre, top), 0);
            QCOMPARE(alphaAt(centre, bottom), 0);
        }
        // Nothing beyond one pixel, and nothing left or right of the box.
        for (int x = 0; x < image.width() / r; ++x) {
            // Rows 1 and 34 lie two pixels out, where nothing may be painted across the whole
            // width.
            QCOMPARE(alphaAt(x, top - 1), 0);
            QCOMPARE(alphaAt(x, bottom + 1), 0);
        }
        for (int y = 0; y < image.height() / r; ++y) {
            // Columns 2 and 45 lie just left and right of the box columns 3..44.
            QCOMPARE(alphaAt(margin - 1, y), 0);
            QCOMPARE(alphaAt(margin + 42, y), 0);
        }
        // The box itself is painted at its centre.
        QVERIFY(alphaAt(centre, margin + 1) > 200);
    }
}

void TestSiteBadges::widgetOverhangIsPaintedOnTheParent_data()
{
    // Uses the same rows as overhang so both tests agree on which badges overhang.
    overhang_data();
}

void TestSiteBadges::widgetOverhangIsPaintedOnTheParent()
{
    QFETCH(SiteBadge, badge);
    QFETCH(bool, overhangs);

    // An opaque white parent makes any painted pixel differ from white.
    QWidget parent;
    parent.setFixedSize(80, 60);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    SiteBadgeWidget *widget = createSiteBadgeWidget(badge, &parent);
    // At (10, 10) the box covers rows 10..39 and columns 10..51 with its centre at column 31, so
    // rows 9 and 40 are the overhang rows and rows 8 and 41 must stay white.
    widget->move(10, 10);
    parent.show();
    // Waits for the window to be exposed, so the grab reflects a painted window.
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // grab() renders the parent together with its children, so this image combines the parent's
    // part of the badge with the widget's part.
    const QImage image = parent.grab().toImage();
    const QColor white(Qt::white);
    QCOMPARE(image.pixelColor(31, 9) != white, overhangs);
    QCOMPARE(image.pixelColor(31, 40) != white, overhangs);
    QCOMPARE(image.pixelColor(31, 8), white);
    QCOMPARE(image.pixelColor(31, 41), white);
    // Parent and badge together give exactly the badge painted in one go: no seam, no cut.
    QImage expected(parent.size(), image.format());
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        paintSiteBadge(painter, badge, QPointF(10, 10));
    }
    // The comparison is exact, so any difference in antialiasing between the two painted parts and
    // a single paint fails it.
    QCOMPARE(image, expected);

    // After hiding, the overhang must vanish from the parent as well, so the parent's painting of
    // it depends on the widget being visible.
    widget->hide();
    const QImage hidden = parent.grab().toImage();
    QCOMPARE(hidden.pixelColor(31, 9), white);
}

void TestSiteBadges::reparentedBadgeLeavesTheOldParent()
{
    QWidget first;
    QWidget second;
    for (QWidget *parent : { &first, &second }) {
        parent->setFixedSize(60, 50);
        QPalette palette = parent->palette();
        palette.setColor(QPalette::Window, Qt::white);
        parent->setPalette(palette);
        parent->setAutoFillBackground(true);
    }
    auto *badge = new RedditLogo(&first);
    badge->move(5, 5);
    // Moving to the second parent must take the overhang off the first one as well.
    badge->setParent(&second);
    badge->move(5, 5);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    badge->show();

    const QColor white(Qt::white);
    QCOMPARE(first.grab().toImage().pixelColor(26, 4), white);
    QVERIFY(second.grab().toImage().pixelColor(26, 4) != white);

    // Deleting the badge must also clear the overhang it had painted onto its parent.
    delete badge;
    QCOMPARE(second.grab().toImage().pixelColor(26, 4), white);
}

void TestSiteBadges::coloursAndMarks_data()
{
    QTest::addColumn<SiteBadge>("badge");
    // Points are logical pixels inside the box, and paintedBadge is called with a margin of 0, so
    // they are box coordinates.
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");

    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // Background samples.
    QTest::newRow("YouTube red") << SiteBadge::YouTube << QPoint(4, 15) << QColor(255, 0, 0);
    QTest::newRow("SoundCloud orange")
        << SiteBadge::SoundCloud << QPoint(6, 15) << QColor(255, 84, 0);
    QTest::newRow("Facebook blue") << SiteBadge::Facebook << QPoint(8, 15) << QColor(15, 133, 250);
    QTest::newRow("Vimeo cyan") << SiteBadge::Vimeo << QPoint(8, 15) << QColor(26, 209, 242);
    QTest::newRow("TikTok black") << SiteBadge::TikTok << QPoint(7, 15) << black;
    QTest::newRow("Twitch purple") << SiteBadge::Twitch << QPoint(7, 15) << QColor(145, 70, 255);
    QTest::newRow("Dailymotion blue")
        << SiteBadge::Dailymotion << QPoint(7, 15) << QColor(0, 102, 220);
    QTest::newRow("X black") << SiteBadge::Twitter << QPoint(7, 15) << black;
    QTest::newRow("Reddit orange-red") << SiteBadge::Reddit << QPoint(8, 8) << QColor(255, 69, 0);
    // The gradient runs from purple at the top-right corner to orange at the bottom-left.
    QTest::newRow("Instagram top") << SiteBadge::Instagram << QPoint(21, 1) << QColor(182, 53, 143);
    QTest::newRow("Instagram left")
        << SiteBadge::Instagram << QPoint(7, 15) << QColor(239, 108, 89);

    // The white marks.
    QTest::newRow("YouTube play") << SiteBadge::YouTube << QPoint(20, 15) << white;
    QTest::newRow("SoundCloud cloud") << SiteBadge::SoundCloud << QPoint(23, 16) << white;
    QTest::newRow("Facebook f") << SiteBadge::Facebook << QPoint(20, 20) << white;
    QTest::newRow("Vimeo v") << SiteBadge::Vimeo << QPoint(20, 18) << white;
    QTest::newRow("TikTok note") << SiteBadge::TikTok << QPoint(22, 11) << white;
    QTest::newRow("Twitch bubble") << SiteBadge::Twitch << QPoint(16, 13) << white;
    QTest::newRow("Dailymotion d") << SiteBadge::Dailymotion << QPoint(24, 9) << white;
    QTest::newRow("Instagram frame") << SiteBadge::Instagram << QPoint(9, 15) << white;
    QTest::newRow("Instagram dot") << SiteBadge::Instagram << QPoint(26, 8) << white;
    QTest::newRow("Reddit face") << SiteBadge::Reddit << QPoint(21, 24) << white;
    QTest::newRow("Reddit ear") << SiteBadge::Reddit << QPoint(10, 12) << white;

    // Openings in the marks show the background.
    QTest::newRow("Twitch eye") << SiteBadge::Twitch << QPoint(20, 12) << QColor(145, 70, 255);
    QTest::newRow("Dailymotion bowl")
        << SiteBadge::Dailymotion << QPoint(19, 16) << QColor(0, 102, 220);
    QTest::newRow("X hollow stroke") << SiteBadge::Twitter << QPoint(20, 14) << black;
    QTest::newRow("Reddit eye") << SiteBadge::Reddit << QPoint(15, 16) << QColor(255, 69, 0);
}

void TestSiteBadges::coloursAndMarks()
{
    QFETCH(SiteBadge, badge);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);

    // Both ratios are sampled so that marks stay at the same logical place when scaled.
    for (int ratio : { 1, 2 }) {
        const QImage image = paintedBadge(badge, 0, ratio);
        // The device pixel at the centre of the logical pixel.
        const QColor actual
            = unpremultiplied(image, pixel.x() * ratio + ratio / 2, pixel.y() * ratio + ratio / 2);
        // A tolerance of 6 per channel allows for gradient rounding and edge coverage.
        QVERIFY2(near(actual, colour, 6),
            qPrintable(QStringLiteral("at %1x: %2, expected %3")
                           .arg(ratio)
                           .arg(describe(actual), describe(colour))));
    }
}

QTEST_MAIN(TestSiteBadges)
#include "tst_sitebadges.moc"
