#include "Views/SidebarDelegate.h"

#include "ViewModels/SidebarListModel.h"
#include "Views/Design.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {
constexpr qreal headingIndent = 18;
constexpr qreal symbolIndent = 18;
constexpr qreal titleGap = 8;
constexpr qreal badgeHeight = 16;
constexpr qreal badgeMinWidth = 20;
constexpr qreal badgePadding = 6;
constexpr qreal badgeTrailing = 8;
} // namespace

SidebarDelegate::SidebarDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QColor SidebarDelegate::tint(const QPalette &palette)
{
    // So the sidebar reads as a pane of its own in light and dark palettes.
    return Design::primary(palette, 0.035);
}

QColor SidebarDelegate::ground(const QPalette &palette)
{
    return Design::over(tint(palette), palette.color(QPalette::Window));
}

QColor SidebarDelegate::headingColour(const QPalette &palette)
{
    return Design::strengthenedOn(Design::secondary(palette), ground(palette), headingContrast);
}

QFont SidebarDelegate::headingFont()
{
    QFont font = Design::font(Design::TextStyle::caption, QFont::DemiBold);
    font.setCapitalization(QFont::SmallCaps);
    font.setLetterSpacing(QFont::PercentageSpacing, 104);
    return font;
}

QFont SidebarDelegate::titleFont()
{
    return Design::font(Design::TextStyle::body);
}

QFont SidebarDelegate::badgeFont()
{
    return Design::monospacedDigits(Design::font(Design::TextStyle::caption, QFont::Medium));
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool heading = index.data(SidebarListModel::KindRole).value<SidebarListModel::Kind>()
        == SidebarListModel::Kind::heading;
    const int height
        = heading ? (index.row() == 0 ? headingRowHeight - 8 : headingRowHeight) : sectionRowHeight;
    return { option.rect.width() > 0 ? option.rect.width() : 160, height };
}

void SidebarDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(SidebarListModel::KindRole).value<SidebarListModel::Kind>()
        == SidebarListModel::Kind::heading)
        paintHeading(painter, option, index);
    else
        paintSection(painter, option, index);
    painter->restore();
}

void SidebarDelegate::paintHeading(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A heading row takes no input, so the view hands it the disabled colour group; the heading
    // is text to read, so it takes the secondary text colour of the active group.
    QPalette palette = option.palette;
    palette.setCurrentColorGroup(QPalette::Active);
    painter->setFont(headingFont());
    painter->setPen(headingColour(palette));
    const QRectF text = QRectF(option.rect).adjusted(headingIndent, 0, -headingIndent, -4);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom,
        painter->fontMetrics().elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, int(text.width())));
}

QRectF SidebarDelegate::badgeRect(const QRectF &row, int count)
{
    const QFontMetricsF metrics(badgeFont());
    const qreal width = std::max(
        badgeMinWidth, metrics.horizontalAdvance(QString::number(count)) + 2 * badgePadding);
    const qreal right = row.right() - highlightInset - badgeTrailing;
    return { right - width, row.center().y() - badgeHeight / 2, width, badgeHeight };
}

void SidebarDelegate::paintSection(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const QRectF row = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const bool viewFocused = view && view->hasFocus();

    const QRectF highlight = row.adjusted(highlightInset, 1, -highlightInset, -1);
    // What the row's symbol and badge stand on.
    QColor rowGround = ground(palette);
    if (selected || hovered) {
        QColor fill;
        if (selected)
            fill = viewFocused ? Design::accent(palette, 0.22) : Design::primary(palette, 0.10);
        else
            fill = Design::primary(palette, 0.05);
        painter->fillPath(Design::continuousRoundedRect(highlight, highlightRadius), fill);
        rowGround = Design::over(fill, rowGround);
    }
    // The chosen row too: its focused tint alone differs too little from its unfocused one.
    if (option.state.testFlag(QStyle::State_HasFocus) && viewFocused) {
        painter->setPen(QPen(Design::focusRing(palette, tint(palette)), 1));
        painter->drawPath(Design::continuousRoundedRect(
            highlight.adjusted(0.5, 0.5, -0.5, -0.5), highlightRadius));
    }

    const QRectF symbol(
        row.left() + symbolIndent, row.center().y() - symbolSize / 2, symbolSize, symbolSize);
    Design::paintSymbol(*painter, index.data(SidebarListModel::SymbolRole).toString(), symbol,
        Design::legibleOn(Design::systemBlue(palette), rowGround, Design::graphicContrast));

    qreal textRight = highlight.right() - 8;
    const QVariant badge = index.data(SidebarListModel::BadgeRole);
    if (badge.isValid()) {
        const int count = badge.toInt();
        const QRectF box = badgeRect(row, count);
        const QColor fill = Design::primary(palette, selected ? 0.14 : 0.09);
        painter->fillPath(Design::capsule(box), fill);
        painter->setFont(badgeFont());
        painter->setPen(
            Design::legibleOn(Design::secondary(palette, 1.4), Design::over(fill, rowGround)));
        painter->drawText(box, Qt::AlignCenter, QString::number(count));
        textRight = box.left() - 6;
    }

    painter->setFont(titleFont());
    painter->setPen(Design::primary(palette));
    const QRectF text(
        symbol.right() + titleGap, row.top(), textRight - symbol.right() - titleGap, row.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, int(text.width())));
}
