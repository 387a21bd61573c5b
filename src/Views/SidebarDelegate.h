#pragma once

#include <QStyledItemDelegate>

// Paints the sidebar's rows: group headings in small capitals, and sections as a symbol, a title
// and (on the Downloads row) a count badge, on a soft rounded highlight when hovered or selected.
class SidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SidebarDelegate(QObject *parent = nullptr);

    static constexpr int sectionRowHeight = 28;
    static constexpr int headingRowHeight = 26;
    static constexpr qreal symbolSize = 16;
    // The highlight stands this far inside the list's edges.
    static constexpr qreal highlightInset = 8;
    static constexpr qreal highlightRadius = 6;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The badge's box within a row's rectangle, for a count.
    static QRectF badgeRect(const QRectF &row, int count);
    // The faint tint of the text colour that sets the sidebar apart from the window; what
    // stands on the sidebar is kept readable over it.
    static QColor tint(const QPalette &palette);
    // The sidebar's ground, which the rows are painted on: the tint over the window.
    static QColor ground(const QPalette &palette);
    // The group headings' colour: the secondary text colour, made stronger where it would not
    // reach headingContrast on the ground.
    static QColor headingColour(const QPalette &palette);
    static constexpr qreal headingContrast = 4.5;
    static QFont headingFont();
    static QFont titleFont();
    static QFont badgeFont();

private:
    void paintHeading(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintSection(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
