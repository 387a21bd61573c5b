#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUuid>

class QAbstractItemModel;
class QModelIndex;
class StackedListView;

// Where a list's cards stood when its rows last came, went or changed places. A list of cards
// that does not animate moves them at once: after a deletion the next card is under a pointer
// that has not moved, within the time of a double-click. A card that stands elsewhere than it
// stood before the change (or was not in sight) has moved under the pointer; until a double-click
// interval has passed since the change, it is not at rest, and a press on it does nothing.
//
// Nothing is walked but the cards in sight, once per burst of changes; the interval restarts with
// each change of the burst, and the places before its first change stay the ones compared with.
class CardRestGuard : public QObject
{
    Q_OBJECT

public:
    explicit CardRestGuard(StackedListView &view);

    // Must be called before the view connects to the model, so the cards are remembered where
    // they stand before the view reacts to a change.
    void setModel(QAbstractItemModel *model);

    // Whether the card laid out at `rect` (viewport coordinates) stood there before the last
    // change, or that change is a double-click interval old.
    bool rests(const QUuid &id, const QRect &rect) const;

private:
    bool settling() const;
    void remember();

    StackedListView &m_view;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QElapsedTimer m_changed;
    QHash<QUuid, QRect> m_places;
};
