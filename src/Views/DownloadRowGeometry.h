#pragma once

#include "ViewModels/DownloadJobViewModel.h"
#include "Views/Design.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QRectF>

#include <algorithm>

// Lengths and fonts of a job card, shared by its measuring (DownloadRowView.cpp) and its painting
// (DownloadRowPainting.cpp).
namespace DownloadRowGeometry {

inline constexpr qreal stackSpacing = 8;
inline constexpr qreal headerSpacing = 12;
inline constexpr qreal spacerMinimum = 8;
inline constexpr qreal infoSpacing = 4;
inline constexpr qreal factsSpacing = 6;
inline constexpr qreal buttonSpacing = 6;
inline constexpr qreal thumbnailRadius = 6;
inline constexpr qreal barHeight = 4;
inline constexpr qreal barRadius = 3;
inline constexpr qreal dotSize = 6;
inline constexpr qreal miniSpinnerSize = 10;
inline constexpr qreal smallSpinnerSize = 16;
inline constexpr qreal checkmarkSize = 12;
inline constexpr qreal placeholderSymbolSize = 20;
inline constexpr QMarginsF badgePadding { 6, 2, 6, 2 };

struct Metrics
{
    QFont title = Design::font(13, QFont::DemiBold);
    QFont caption = Design::font(Design::TextStyle::caption);
    QFont captionDigits = Design::monospacedDigits(caption);
    QFont badge = Design::font(10, QFont::DemiBold);
    QFont duration = Design::font(10, QFont::Medium);

    qreal titleLine = QFontMetricsF(title).lineSpacing();
    qreal captionHeight = QFontMetricsF(caption).height();
    qreal badgeHeight = QFontMetricsF(badge).height() + 4;
    qreal factsHeight = std::max(captionHeight, badgeHeight);
    qreal statusHeight = std::max({ captionHeight, checkmarkSize, miniSpinnerSize });
};

const Metrics &metrics();

// Width of the title, link and facts column for a card of `cardWidth`: what is left beside the
// thumbnail, the actions and the flexible space between them.
qreal infoWidth(const DownloadJobViewModel &job, qreal cardWidth);
// How many lines (1 or 2) a title takes in an information column `width` wide. Measuring and
// painting both ask here, so the lines painted are the lines measured.
int titleLines(const QString &title, qreal width);
// Height of the row of thumbnail, information column and actions.
qreal headerHeight(const DownloadJobViewModel &job, qreal cardWidth);
// The card less its padding.
QRectF contentRect(const QRectF &cardRect);

} // namespace DownloadRowGeometry
