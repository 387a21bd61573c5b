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

signals:
    // The rows in sight may have changed (scrolling, resizing, a new layout).
    void visibleRowsChanged();
};
