#pragma once

// Light and dark palettes of the kind desktop themes give, and drawing a widget at 1x and 2x into
// build/tests/renders/<folder> for a person to look at. Header-only: it needs QtWidgets, which
// only the Views and application tests link.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <memory>

namespace ScreenRenders {

inline QPalette lightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

inline QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x1E, 0x1E, 0x1E);
    const QColor base(0x2A, 0x2A, 0x2A);
    const QColor text(0xEC, 0xEC, 0xEC);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, QColor(0x7A, 0x7A, 0x7A));
    return p;
}

// Writes <name>@1x.png and <name>@2x.png; returns the 1x image (empty when a file could not be
// written).
inline QImage save(QWidget *widget, const QString &folder, const QString &name)
{
    const QString path
        = QCoreApplication::applicationDirPath() + QStringLiteral("/renders/") + folder;
    if (!QDir().mkpath(path))
        return {};
    const QString base = path + QLatin1Char('/') + name;
    const QImage plain = widget->grab().toImage();
    QImage sharp(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    sharp.setDevicePixelRatio(2);
    sharp.fill(Qt::transparent);
    widget->render(&sharp);
    if (!plain.save(base + QStringLiteral("@1x.png"))
        || !sharp.save(base + QStringLiteral("@2x.png")))
        return {};
    return plain;
}

} // namespace ScreenRenders
