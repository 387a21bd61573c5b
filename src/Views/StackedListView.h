#pragma once

#include <QListView>

#include <utility>

// A list view whose rows may be stacked top to bottom as wide as the viewport, each measured
// once and kept: rows added, removed or changed are measured, with their neighbours, and the
// others only moved. A list view lays every row out again on any insertion, which for a long
// list arriving in chunks costs a long turn per chunk. Stacking is off by default (the list
// view's own layout); a list that turns it on sets no spacing and hides no rows.
class StackedListView : public QListView
{
    Q_OBJECT

public:
    explicit StackedListView(QWidget *parent = nullptr);

    // Rows whose rectangle meets the viewport, first to last; empty ({0, -1}) when none does.
    std::pair<int, int> visibleRows() const;

    void setStackedLayout(bool stacked);
    bool isStackedLayout() const { return m_stacked; }
    // How often rows were measured for the stacked layout since this was last reset.
    qint64 stackedMeasurements() const { return m_measurements; }
    void resetStackedMeasurements() { m_measurements = 0; }

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;
    void reset() override;
    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    // The rows in sight may have changed (scrolling, resizing, a new layout).
    void visibleRowsChanged();

protected:
    // A new layout is due. Asking for a row's rectangle then lays all rows out at once, so
    // changed rows are left to that layout. Only a hint: should a layout be due unnoticed, the
    // rectangle is still right, merely found earlier.
    bool layoutDue() const { return m_layoutDue; }

    void paintEvent(QPaintEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
        const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    // What rows are measured with: the view's item option, as wide as the viewport. Made once
    // for all the rows measured together: making it asks the widget for its style, font,
    // palette and focus, which costs more than measuring a row whose height is known.
    QStyleOptionViewItem measuringOption() const;
    int measure(int row, const QStyleOptionViewItem &option);
    void insertStackedRows(int start, int end);
    void paintStacked(QPaintEvent *event);
    // The row's rectangle in contents coordinates; null for no row laid out.
    QRect stackedRect(const QModelIndex &index) const;
    // Measures rows first to last anew (and sums from first on).
    void remeasure(int first, int last);
    void sumFrom(int row);
    // Repaints what is in sight from the row's top down.
    void updateFrom(int row);
    void stackedRowsRemoved(const QModelIndex &parent, int start, int end);
    void stackedLayoutChanged();
    bool stackedValid() const;
    // Lays the rows out now when a layout is due, as asking a list view for a place does.
    void ensureStacked() const;
    // The row at `y` in contents coordinates; -1 beyond the rows.
    int stackedRowAt(int y) const;
    int stackedHeight() const { return m_ends.isEmpty() ? 0 : m_ends.constLast(); }

    bool m_stacked = false;
    bool m_widthLayoutPosted = false;
    bool m_layoutDue = true;
    QList<int> m_heights; // of each row
    QList<int> m_ends; // where each row ends, in contents coordinates
    qint64 m_measurements = 0;
    QList<QMetaObject::Connection> m_modelConnections;
};
