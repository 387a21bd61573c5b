#pragma once

// Light and dark palettes of the kind desktop themes give, and drawing a widget at 1x and 2x into
// build/tests/renders/<folder> for a person to look at. Header-only: it needs QtWidgets, which
// only the Views and application tests link.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QList>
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

// The colours of KDE's Breeze Dark scheme (its kdeglobals, as Qt reads them on that desktop): a
// dark palette with a light accent, #3DAEE9.
inline QPalette breezeDarkPalette()
{
    QPalette p;
    const QColor window(42, 46, 50);
    const QColor view(27, 30, 32);
    const QColor button(49, 54, 59);
    const QColor text(252, 252, 252);
    const QColor inactiveText(161, 169, 177);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, view);
    p.setColor(QPalette::AlternateBase, QColor(35, 38, 41));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(61, 174, 233));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, QColor(29, 153, 243));
    p.setColor(QPalette::LinkVisited, QColor(155, 89, 182));
    p.setColor(QPalette::PlaceholderText, inactiveText);
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, inactiveText);
    return p;
}

// The light palette with another accent, such as the light one that Breeze's light scheme
// shares with Breeze Dark.
inline QPalette lightPaletteWithAccent(const QColor &accent)
{
    QPalette p = lightPalette();
    p.setColor(QPalette::Highlight, accent);
    return p;
}

struct NamedPalette
{
    const char *name;
    QPalette palette;
};

// The palettes every text and ring must read in: light, light with KDE's accent, dark, and
// Breeze Dark.
inline QList<NamedPalette> contrastPalettes()
{
    return { { "light", lightPalette() },
        { "light, Breeze accent", lightPaletteWithAccent(QColor(61, 174, 233)) },
        { "dark", darkPalette() }, { "Breeze Dark", breezeDarkPalette() } };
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
