#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>

class QAbstractItemView;

// One action button of a painted card: its kind (the delegate's own numbering), where it stands
// in the view's viewport, and how assistive technologies and tool tips name it.
struct CardButton
{
    int kind = 0;
    QRectF rect;
    QString accessibleName;
    QString accessibleHint; // empty when the button has none
    // The corner radius of its shape; below 0, half its height (a circle or a capsule).
    qreal cornerRadius = -1;
};

// Where a row's card stands in the viewport and how round its corners are: the keyboard focus
// ring follows this outline.
struct CardFrame
{
    QRectF rect;
    qreal cornerRadius = 0;
};

// Base of the delegates that paint one card per row with buttons on it: tracks the button under
// the mouse and the pressed one, acts on a click whose press and release are both on the same
// button (never on the second press of a double-click, nor on a card still moving), shows the
// button's name as its tool tip, and tells assistive technologies what each card is called, which
// buttons it has and what else can be done with it.
class CardListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `view` becomes the parent; the delegate follows the mouse over its viewport.
    explicit CardListDelegate(QAbstractItemView *view);

    // The identity of the row's card; it follows the card when rows come and go.
    virtual QUuid cardId(const QModelIndex &index) const = 0;
    // The name assistive technologies read for the card. The row's display text by default.
    virtual QString cardName(const QModelIndex &index) const;
    // What assistive technologies read after the name: the rest of what the card shows. None by
    // default.
    virtual QString cardDescription(const QModelIndex &index) const;
    // The card's outline for the row's item rectangle; all of it, square, by default.
    virtual CardFrame cardFrame(const QRect &itemRect, const QModelIndex &index) const;
    // The card's buttons for the row's item rectangle, leading to trailing.
    virtual QList<CardButton> cardButtons(
        const QRect &itemRect, const QModelIndex &index) const = 0;
    // The button under `position`; by default the first whose rectangle holds it.
    virtual std::optional<CardButton> cardButtonAt(
        const QRect &itemRect, const QModelIndex &index, const QPointF &position) const;
    // Acts as a click on the row's button of that kind would; nothing when the card has none.
    virtual void activateButton(const QModelIndex &index, int kind) = 0;
    // Further things the card offers (its context menu), by name; none by default.
    virtual QStringList cardActions(const QModelIndex &index) const;
    virtual void triggerCardAction(const QModelIndex &index, const QString &name);
    // What of the row's item rectangle must be painted again after its data changed for
    // `roles`, its height staying the same. The whole rectangle by default.
    virtual QRegion changedRegion(
        const QRect &itemRect, const QModelIndex &index, const QList<int> &roles) const;

protected:
    QAbstractItemView *view() const { return m_view; }
    // The button of that card under the mouse, and the one held down.
    std::optional<int> hoveredButton(const QUuid &id) const;
    std::optional<int> pressedButton(const QUuid &id) const;
    // Asks the view to paint the row again (hover and press changes).
    virtual void repaintRow(const QModelIndex &index) const;

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ButtonHit
    {
        QUuid id;
        int kind;
        QPersistentModelIndex index;
    };

    std::optional<ButtonHit> hitTest(
        const QPointF &position, const QRect &itemRect, const QModelIndex &index) const;
    void setHovered(const std::optional<ButtonHit> &hit);
    // Whether the row's card stands where the user saw it (its list may slide cards).
    bool atRest(const QModelIndex &index) const;
    void clearPressed();

    QPointer<QAbstractItemView> m_view;
    std::optional<ButtonHit> m_hovered;
    std::optional<ButtonHit> m_pressed;
    // The last double-click on a card, and where: a press right after it is a triple-click's.
    QElapsedTimer m_doubleClicked;
    QPointF m_doubleClickedAt;
};
