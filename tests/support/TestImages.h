#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Pictures for the screens' tests and benchmarks (they need QtGui, which the rest of the test
// support does not).
namespace TestImages {

// A still of a video, as a thumbnail server sends it: an evening sky over a dark hill, 480 × 360,
// JPEG.
inline QByteArray videoStill()
{
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 360);
    sky.setColorAt(0, QColor(0x2B, 0x3A, 0x67));
    sky.setColorAt(0.6, QColor(0xE0, 0x7A, 0x5F));
    sky.setColorAt(1, QColor(0xF2, 0xCC, 0x8F));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xF9, 0xE0, 0x8B));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(300, 210), 46, 46);
    QPainterPath hill;
    hill.moveTo(0, 360);
    hill.cubicTo(120, 220, 300, 330, 480, 250);
    hill.lineTo(480, 360);
    painter.fillPath(hill, QColor(0x1B, 0x26, 0x3B));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

} // namespace TestImages
