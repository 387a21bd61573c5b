#pragma once

#include <QListView>

#include <utility>

// A scrolling column of cards that a CardListDelegate paints, one card per row: only the cards
// in sight cost anything. Large models are measured a slice per event-loop turn. Assistive
// technologies see each card in sight and its buttons as elements of their own
// (CardListAccessibility).
class CardListView : public QListView
{
    Q_OBJECT

public:
    explicit CardListView(QWidget *parent = nullptr);

    // Rows whose rectangle meets the viewport, first to last; empty ({0, -1}) when none does.
    std::pair<int, int> visibleRows() const;

    void doItemsLayout() override;
    void reset() override;

signals:
    // The rows in sight may have changed (scrolling, resizing, a new layout).
    void visibleRowsChanged();

protected:
    // A list view lays every row out again on any change of any row's data. A changed row that
    // keeps its height leaves all rows where they are, so only the part of it that the
    // delegate names (CardListDelegate::changedRegion) is painted again.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
        const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    // A new layout is due. Asking for a row's rectangle then lays all rows out at once, so
    // changed rows are left to that layout. Only a hint: should a layout be due unnoticed, the
    // rectangle is still right, merely found earlier.
    bool m_layoutDue = true;
};
