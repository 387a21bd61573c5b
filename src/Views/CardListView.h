#pragma once

#include <QListView>
#include <QUuid>

#include <optional>
#include <utility>

class QPainter;

// A scrolling column of cards that a CardListDelegate paints, one card per row: only the cards
// in sight cost anything. Large models are measured a slice per event-loop turn. Assistive
// technologies see every card and its buttons as elements of their own (CardListAccessibility).
//
// By keyboard: Tab reaches the list, the arrow keys move between cards (the current card), Tab
// and Shift+Tab step through the current card's buttons before leaving the list, and Space or
// Return presses the button that has the focus. A focus ring marks the card or the button while
// the keyboard is in use.
class CardListView : public QListView
{
    Q_OBJECT

public:
    explicit CardListView(QWidget *parent = nullptr);
    ~CardListView() override;

    // The button of the current card that has the keyboard focus (its kind); none while the card
    // itself has it, or the list has no focus to give.
    std::optional<int> focusedButton() const;
    // Whether the focus ring shows: the list has the focus and the keyboard brought it there or
    // was used since.
    bool showsFocusRing() const;

    // Rows whose rectangle meets the viewport, first to last; empty ({0, -1}) when none does.
    std::pair<int, int> visibleRows() const;

    // Rows stacked top to bottom as wide as the viewport, each measured once and kept: rows
    // added, removed or changed are measured, with their neighbours, and the others only moved.
    // A list view lays every row out again on any insertion, which for a long list arriving in
    // chunks costs a long turn per chunk. Off by default; a list that turns it on sets no
    // spacing and hides no rows.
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
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // Draws the focus ring over the painted cards; a subclass that paints the cards itself calls
    // it last.
    void paintFocusRing(QPainter &painter) const;

    // A list view lays every row out again on any change of any row's data. A changed row that
    // keeps its height leaves all rows where they are, so only the part of it that the
    // delegate names (CardListDelegate::changedRegion) is painted again.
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
    // The kinds of the current card's buttons, leading to trailing.
    QList<int> currentButtonKinds() const;
    void setFocusedButton(std::optional<int> kind);
    // Tells assistive technologies which element has the focus now.
    void announceFocus() const;
    // Asks for the row to be painted again with its focus ring.
    void updateRow(const QModelIndex &index) const;
    void updateCurrentRow() const;

    int measure(int row);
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
    QList<int> m_heights; // of each row
    QList<int> m_ends; // where each row ends, in contents coordinates
    qint64 m_measurements = 0;
    QList<QMetaObject::Connection> m_modelConnections;

    // A new layout is due. Asking for a row's rectangle then lays all rows out at once, so
    // changed rows are left to that layout. Only a hint: should a layout be due unnoticed, the
    // rectangle is still right, merely found earlier.
    bool m_layoutDue = true;
    std::optional<int> m_focusedButton;
    // The current card while its row is away: it may come back in another row.
    QUuid m_movingCard;
    bool m_keyboardInUse = false;
    // Within focusInEvent: the card is announced after the list (announceFocus).
    bool m_focusArriving = false;
};
