#pragma once

// Where a widget draws its texts and symbols, and how each reads against what is around it,
// measured on the drawn pixels. A paint device that draws nothing records every text and every
// small square image (a symbol) that a widget and its children paint, with the widget that
// painted it; the same widget is then drawn into an image, and each recorded place is judged
// there: its ground is the colour most of a thin ring around it shows, its ink the pixel inside
// furthest from that ground (the core of a stroke). On a ground without one main colour (a
// gradient) the ring's weakest colour is taken. Header-only: it needs QtWidgets, which only the
// Views tests link.

#include "Contrast.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace DrawnElements {

struct Element
{
    enum class Kind { text, symbol };
    Kind kind = Kind::text;
    QString text; // empty for text drawn as shaped glyphs
    QPointer<QWidget> widget; // the widget that painted it
    QString widgetName;
    bool enabled = true;
    QRect pixels; // device pixels of the drawing
};

struct Reading
{
    double ratio = 1;
    QColor ink;
    QColor ground;
};

class Recorder : public QPaintEngine, public QObject
{
public:
    Recorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
        qApp->installEventFilter(this);
    }

    ~Recorder() override { qApp->removeEventFilter(this); }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override { }
    Type type() const override { return QPaintEngine::User; }

    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { addImage(r); }
    void drawImage(
        const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        addImage(r);
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override { }
    // Text drawn as shaped glyphs carries neither its place nor its string: its outlines, as
    // QPaintEngine makes them, give the place.
    void drawPath(const QPainterPath &path) override
    {
        if (m_glyphs)
            add(Element::Kind::text, QString(), path.boundingRect());
    }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override { }
    void drawRects(const QRectF *, int) override { }
    void drawRects(const QRect *, int) override { }
    void drawLines(const QLineF *, int) override { }
    void drawLines(const QLine *, int) override { }
    void drawEllipse(const QRectF &) override { }
    void drawPoints(const QPointF *, int) override { }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        if (item.text().isEmpty()) {
            m_glyphs = true;
            QPaintEngine::drawTextItem(p, item);
            m_glyphs = false;
            return;
        }
        const QRectF logical(
            p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        add(Element::Kind::text, item.text(), logical);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            m_painting = static_cast<QWidget *>(watched);
        return false;
    }

    QList<Element> elements;
    qreal symbolLimit = 20; // the largest symbol, logical pixels

private:
    void addImage(const QRectF &r)
    {
        const qreal scale = std::sqrt(std::abs(painter()->deviceTransform().determinant()));
        const QSizeF logical = r.size() * scale / painter()->device()->devicePixelRatio();
        if (logical.width() > symbolLimit || logical.height() > symbolLimit
            || std::abs(logical.width() - logical.height()) > 2)
            return;
        add(Element::Kind::symbol, QString(), r);
    }

    void add(Element::Kind kind, const QString &text, const QRectF &logical)
    {
        QPainter *p = painter();
        if (p->opacity() < 0.05 || logical.isEmpty())
            return;
        const QTransform t = p->deviceTransform();
        QRectF drawn = t.mapRect(logical);
        if (p->hasClipping())
            drawn &= t.mapRect(p->clipBoundingRect());
        if (!systemClip().isEmpty())
            drawn &= QRectF(systemClip().boundingRect());
        const QRect pixels = drawn.toAlignedRect();
        if (pixels.width() < 2 || pixels.height() < 2)
            return;
        Element e;
        e.kind = kind;
        e.text = text;
        e.widget = m_painting;
        if (m_painting) {
            e.widgetName = m_painting->objectName().isEmpty()
                ? QString::fromLatin1(m_painting->metaObject()->className())
                : m_painting->objectName();
            e.enabled = m_painting->isEnabled();
        }
        e.pixels = pixels;
        elements.append(e);
    }

    QPointer<QWidget> m_painting;
    bool m_glyphs = false;
};

class RecordingDevice : public QPaintDevice
{
public:
    RecordingDevice(QSize size, qreal ratio)
        : m_size(size)
        , m_ratio(ratio)
    {
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    Recorder &recorder() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return qRound(m_size.width() * m_ratio);
        case PdmHeight:
            return qRound(m_size.height() * m_ratio);
        case PdmWidthMM:
            return qRound(m_size.width() * m_ratio * 25.4 / 96);
        case PdmHeightMM:
            return qRound(m_size.height() * m_ratio * 25.4 / 96);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return qRound(m_ratio);
        case PdmDevicePixelRatioScaled:
            return qRound(m_ratio * devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    qreal m_ratio;
    mutable Recorder m_engine;
};

// The texts and symbols `widget` and its children draw, at `ratio`.
inline QList<Element> record(QWidget *widget, qreal ratio)
{
    RecordingDevice device(widget->size(), ratio);
    widget->render(&device);
    return device.recorder().elements;
}

// `widget` drawn at `ratio`, as `record` saw it.
inline QImage draw(QWidget *widget, qreal ratio)
{
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(widget->palette().color(QPalette::Window));
    widget->render(&image);
    return image;
}

inline Reading read(const QImage &image, const QRect &place, int ringWidth)
{
    const QRect all(QPoint(0, 0), image.size());
    const QRect inside = place.intersected(all);
    const QRect outer
        = place.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth).intersected(all);
    QHash<QRgb, int> counts;
    int ring = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inside.contains(x, y))
                continue;
            ++counts[image.pixel(x, y)];
            ++ring;
        }
    }
    Reading reading;
    if (ring == 0 || inside.isEmpty())
        return reading;
    const auto mode = std::max_element(counts.cbegin(), counts.cend());
    const bool plainGround = mode.value() * 3 >= ring;
    const QColor modeColour = QColor::fromRgb(mode.key());
    // The ink: furthest from the main ground, or from the ring's average on a gradient.
    QColor ground = modeColour;
    if (!plainGround) {
        double r = 0, g = 0, b = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const QColor c = QColor::fromRgb(it.key());
            r += c.redF() * it.value();
            g += c.greenF() * it.value();
            b += c.blueF() * it.value();
        }
        ground = QColor::fromRgbF(float(r / ring), float(g / ring), float(b / ring));
    }
    double best = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (const double r = Contrast::ratio(c, ground); r > best) {
                best = r;
                reading.ink = c;
            }
        }
    }
    reading.ground = modeColour;
    reading.ratio = Contrast::ratio(reading.ink, modeColour);
    if (!plainGround) {
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const QColor c = QColor::fromRgb(it.key());
            if (const double r = Contrast::ratio(reading.ink, c); r < reading.ratio) {
                reading.ratio = r;
                reading.ground = c;
            }
        }
    }
    return reading;
}

// Every enabled text below `textWanted` and every enabled symbol below `symbolWanted`, drawn by
// `widget` at `ratio`, one line each; `texts` receives the texts that were found (an empty
// string for each text drawn as shaped glyphs).
// Marks drawn by `logos` (brands' own colours) are left out; their named texts are not.
inline QStringList weakElements(QWidget *widget, qreal ratio, QStringList *texts = nullptr,
    const QStringList &logos = {}, double textWanted = 4.5, double symbolWanted = 3.0)
{
    const QList<Element> elements = record(widget, ratio);
    const QImage image = draw(widget, ratio);
    QStringList weak;
    for (const Element &e : elements) {
        if (!e.enabled)
            continue;
        if (e.text.isEmpty() && e.widget && logos.contains(e.widget->metaObject()->className()))
            continue;
        if (texts && e.kind == Element::Kind::text)
            texts->append(e.text.trimmed());
        const Reading r = read(image, e.pixels, qRound(ratio * 2));
        const bool text = e.kind == Element::Kind::text;
        if (r.ratio >= (text ? textWanted : symbolWanted))
            continue;
        const QPoint at = (QPointF(e.pixels.topLeft()) / ratio).toPoint();
        const QString what = text
            ? (e.text.isEmpty() ? QStringLiteral("text")
                                : QLatin1Char('"') + e.text + QLatin1Char('"'))
            : QStringLiteral("symbol");
        weak.append(QStringLiteral("%1 of %2 at (%3, %4): %5:1 (%6 on %7)")
                        .arg(what, e.widgetName)
                        .arg(at.x())
                        .arg(at.y())
                        .arg(r.ratio, 0, 'f', 2)
                        .arg(r.ink.name(), r.ground.name()));
    }
    return weak;
}

} // namespace DrawnElements
