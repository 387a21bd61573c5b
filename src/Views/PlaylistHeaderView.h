#pragma once

#include "Models/PlaylistJobGroup.h"
#include "Views/DesignTokens.h"

#include <QCoreApplication>
#include <QPalette>
#include <QRectF>
#include <QString>

class QPainter;

// The strip above the first card of a playlist: its title, how many videos it has and, once
// every one of them has finished, how many came through. Painted, like the cards.
class PlaylistHeaderView
{
    Q_DECLARE_TR_FUNCTIONS(PlaylistHeaderView)

public:
    struct Content
    {
        QString title;
        QString countText; // "— <total> videos"
        QString doneText; // "<completed> of <total> done"; empty until all have finished
    };

    static constexpr qreal horizontalPadding = DesignTokens::paddingLarge;
    static constexpr qreal verticalPadding = 6;

    static Content content(const PlaylistJobGroup &group);
    // The strip's height; the same for every group.
    static int height();
    static void paint(QPainter &painter, const QRectF &rect, const QPalette &palette,
        const PlaylistJobGroup &group);
};
