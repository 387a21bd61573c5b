#include "Views/Design.h"

#include <QFile>
#include <QPainter>
#include <QTest>

#include <cmath>

class TestSymbols : public QObject
{
    Q_OBJECT

private slots:
    void everyNamedSymbolIsDrawn_data();
    void everyNamedSymbolIsDrawn();
    void filledCirclesAreSolidWithAnOpening_data();
    void filledCirclesAreSolidWithAnOpening();
    void unknownNamesDrawNothing();
};

namespace {

QImage painted(const QString &name, int size, qreal ratio, const QColor &colour)
{
    QImage image(QSize(size, size) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Design::paintSymbol(painter, name, QRectF(0, 0, size, size), colour);
    return image;
}

} // namespace

void TestSymbols::everyNamedSymbolIsDrawn_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : { "arrow.down.circle", "arrow.down.circle.fill", "arrow.up.circle",
             "arrow.clockwise", "arrow.right", "clock.arrow.circlepath", "music.note", "film",
             "gear", "xmark", "xmark.circle.fill", "play.fill", "play.circle.fill", "folder",
             "folder.fill", "folder.badge.plus", "checkmark.circle", "checkmark.circle.fill",
             "exclamationmark.triangle", "exclamationmark.triangle.fill", "list.bullet", "trash" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each symbol is our own drawing (not a theme icon), painted only in the tint, inside its box,
// with some margin and a similar optical size to the others.
void TestSymbols::everyNamedSymbolIsDrawn()
{
    QFETCH(QString, name);
    QVERIFY(QFile::exists(QStringLiteral(":/symbols/") + name + QStringLiteral(".svg")));
    QVERIFY(Design::hasSymbol(name));

    const QColor tint(30, 140, 60);
    for (qreal ratio : { 1.0, 2.0 }) {
        const QImage image = painted(name, 24, ratio, tint);
        QRect inked;
        qreal coverage = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                coverage += qAlpha(pixel) / 255.0;
                inked |= QRect(x, y, 1, 1);
                if (qAlpha(pixel) == 255)
                    QCOMPARE(QColor::fromRgba(pixel), tint);
            }
        coverage /= ratio * ratio;
        QVERIFY2(coverage > 20, qPrintable(QString::number(coverage)));
        QVERIFY2(coverage < 400, qPrintable(QString::number(coverage)));
        // Drawn large enough to read, and clear of the box's edges.
        const QRectF logical(inked.topLeft() / ratio, inked.size() / ratio);
        QVERIFY2(std::max(logical.width(), logical.height()) >= 12,
            qPrintable(QStringLiteral("%1x%2").arg(logical.width()).arg(logical.height())));
        QVERIFY(logical.left() >= 1 && logical.top() >= 1);
        QVERIFY(logical.right() <= 23 && logical.bottom() <= 23);
    }
}

void TestSymbols::filledCirclesAreSolidWithAnOpening_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("filled");
    QTest::newRow("arrow.down.circle.fill") << "arrow.down.circle.fill" << true;
    QTest::newRow("xmark.circle.fill") << "xmark.circle.fill" << true;
    QTest::newRow("checkmark.circle.fill") << "checkmark.circle.fill" << true;
    QTest::newRow("play.circle.fill") << "play.circle.fill" << true;
    QTest::newRow("arrow.down.circle") << "arrow.down.circle" << false;
    QTest::newRow("arrow.up.circle") << "arrow.up.circle" << false;
    QTest::newRow("checkmark.circle") << "checkmark.circle" << false;
}

// A filled circle is a solid disc through which the mark shows the ground; the plain one is a
// ring around a mark.
void TestSymbols::filledCirclesAreSolidWithAnOpening()
{
    QFETCH(QString, name);
    QFETCH(bool, filled);

    const int size = 96;
    const QImage image = painted(name, size, 1, Qt::black);
    const QPointF centre(size / 2.0, size / 2.0);
    int inside = 0;
    int inkedInside = 0;
    int clearNearCentre = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const qreal distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            const bool inked = qAlpha(image.pixel(x, y)) > 127;
            if (distance < size * 0.36) {
                ++inside;
                inkedInside += inked;
            }
            if (distance < size * 0.25 && !inked)
                ++clearNearCentre;
        }
    const qreal share = qreal(inkedInside) / inside;
    if (filled) {
        QVERIFY2(share > 0.6, qPrintable(QString::number(share)));
        QVERIFY(clearNearCentre > size * size / 100);
    } else {
        QVERIFY2(share < 0.35, qPrintable(QString::number(share)));
    }
}

void TestSymbols::unknownNamesDrawNothing()
{
    QVERIFY(!Design::hasSymbol(QStringLiteral("no.such.symbol")));
    const QImage image = painted(QStringLiteral("no.such.symbol"), 24, 1, Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
}

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
