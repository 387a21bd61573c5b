#pragma once

#include "Views/StackedListView.h"

#include <QUuid>

#include <optional>

class CardRestGuard;
class QPainter;

// A scrolling column of cards that a CardListDelegate paints, one card per row: only the cards
// in sight cost anything. Large models are measured a slice per event-loop turn. Assistive
// technologies see every card and its buttons as elements of their own (CardListAccessibility).
//
// By keyboard: Tab reaches the list, the arrow keys move between cards (the current card), Tab
// and Shift+Tab step through the current card's buttons before leaving the list, and Space or
// Return presses the button that has the focus. A focus ring marks the card or the button while
// the keyboard is in use.
//
// By mouse: a click on a card's body makes it the current card and gives the list the focus, as
// in other item views; a click on a button presses it and leaves the focus where it was.
class CardListView : public StackedListView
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

    // Whether the row's card stands at its place, where the user saw it: not while it slides to
    // a new place, nor within a double-click interval after it moved there (CardRestGuard). A
    // press on a card that is not at rest does nothing: it may have come under a pointer aimed
    // at another card.
    virtual bool cardAtRest(const QModelIndex &index) const;

    void setModel(QAbstractItemModel *model) override;

    void reset() override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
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

private:
    // Whether a card's button stands at `position` in the viewport.
    bool onButton(const QPoint &position) const;
    // The kinds of the current card's buttons, leading to trailing.
    QList<int> currentButtonKinds() const;
    void setFocusedButton(std::optional<int> kind);
    // Tells assistive technologies which element has the focus now.
    void announceFocus() const;
    // Asks for the row to be painted again with its focus ring.
    void updateRow(const QModelIndex &index) const;
    void updateCurrentRow() const;

    CardRestGuard *m_restGuard;
    std::optional<int> m_focusedButton;
    // The current card while its row is away: it may come back in another row.
    QUuid m_movingCard;
    bool m_keyboardInUse = false;
    // Within focusInEvent: the card is announced after the list (announceFocus).
    bool m_focusArriving = false;
};
