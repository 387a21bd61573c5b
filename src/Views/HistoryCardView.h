#pragma once

#include "Models/DownloadHistoryItem.h"
#include "Views/DesignTokens.h"
#include "Views/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

enum class HistoryButtonKind { play, reveal };

// One button of a history card, where it stands and what it says.
struct HistoryCardButton
{
    HistoryButtonKind kind;
    QRectF rect;
    QString symbol;
    QString text;
    QString accessibleName;
    QString accessibleHint;
};

// The texts a history card shows for a record; painting draws exactly these.
struct HistoryCardContent
{
    QString headline; // the title, or the link when the title is empty
    QString urlLine; // empty: no link line
    QString quality; // the quality badge: the quality up to its first " ("
    QString format; // the format badge
    QString size; // empty: no size (and no separator before it)
    QString date; // how long ago the download finished
    QString accessibilityDescription;
    bool showsActions = false; // Play and Reveal
};

struct HistoryCardPaintOptions
{
    ThumbnailLoader::Phase thumbnailPhase = ThumbnailLoader::Phase::empty;
    QImage thumbnail; // shown only in the success phase
    std::optional<HistoryButtonKind> hoveredButton;
    std::optional<HistoryButtonKind> pressedButton;
};

// One card of the History, Music and Videos screens, painted rather than built from widgets: the
// list asks it for heights, button places and pixels. Every length is in logical pixels.
class HistoryCardView
{
    Q_DECLARE_TR_FUNCTIONS(HistoryCardView)

public:
    static constexpr qreal padding = DesignTokens::paddingLarge;
    static constexpr qreal cornerRadius = DesignTokens::cornerRadius;
    static constexpr QSizeF thumbnailSize { 80, 56 };
    static constexpr QSizeF placeholderSize { 60, 45 };
    static constexpr qreal buttonHeight = 22;
    static constexpr qreal buttonCornerRadius = 5;
    // How far the card's shadow reaches beyond its rectangle: up, and down.
    static constexpr qreal shadowAbove = 2;
    static constexpr qreal shadowBelow = 6;

    // The quality up to its first " (": "4K (2160p)" gives "4K".
    static QString shortQuality(const QString &quality);
    // The record's format, "MP4" when it has none.
    static QString formatText(const DownloadHistoryItem &item);
    static QString headline(const DownloadHistoryItem &item);
    // The link line shows unless the title is empty or the stand-in "Unknown Title".
    static bool showsURLLine(const DownloadHistoryItem &item);
    // A file's size as the card writes it; empty when the size could not be read.
    static QString sizeText(std::optional<qint64> bytes);
    // completedAt, or createdAt when the record has none, relative to `now`.
    static QString dateText(const DownloadHistoryItem &item, const QDateTime &now);

    // fileSize: the size of the record's file as read, none when it could not be (or was not
    // yet) read.
    static HistoryCardContent content(
        const DownloadHistoryItem &item, std::optional<qint64> fileSize, const QDateTime &now);

    // The card's height at a width. Cheap: the headline is measured only when an estimate
    // cannot tell whether it takes one line or two.
    static int height(const DownloadHistoryItem &item, int width);
    // Lines of the headline (1 or 2) at a card width.
    static int headlineLines(const DownloadHistoryItem &item, qreal cardWidth);

    // Play and Reveal of the card that fills `cardRect`; none without an output path.
    static QList<HistoryCardButton> buttons(
        const DownloadHistoryItem &item, const QRectF &cardRect);
    static std::optional<HistoryCardButton> buttonAt(
        const DownloadHistoryItem &item, const QRectF &cardRect, const QPointF &position);
    static QRectF thumbnailRect(const QRectF &cardRect);

    static void paint(QPainter &painter, const QRectF &cardRect, const QPalette &palette,
        const DownloadHistoryItem &item, const HistoryCardContent &content,
        const HistoryCardPaintOptions &options = {});
};
