#include "Views/CardRestGuard.h"

#include "Views/CardListDelegate.h"
#include "Views/StackedListView.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QStyleHints>

CardRestGuard::CardRestGuard(StackedListView &view)
    : QObject(&view)
    , m_view(view)
{
}

void CardRestGuard::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_places.clear();
    m_changed.invalidate();
    m_model = model;
    if (!model)
        return;
    const auto atTop = [this](const QModelIndex &parent) {
        if (!parent.isValid())
            remember();
    };
    m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, atTop);
    m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, atTop);
    m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
        [this](const QModelIndex &) { remember(); });
    m_connections << connect(
        model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { remember(); });
    m_connections << connect(
        model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { remember(); });
}

bool CardRestGuard::settling() const
{
    return m_changed.isValid()
        && m_changed.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void CardRestGuard::remember()
{
    if (!m_model || m_view.model() != m_model.data() || !m_view.isVisible())
        return;
    if (!settling()) {
        m_places.clear();
        const auto *delegate = qobject_cast<const CardListDelegate *>(m_view.itemDelegate());
        const auto [first, last] = m_view.visibleRows();
        for (int row = first; delegate && row <= last; ++row) {
            const QModelIndex index = m_model->index(row, 0);
            m_places.insert(delegate->cardId(index), m_view.visualRect(index));
        }
        // Cards that come where none was shown (the list filling) were aimed at by nobody.
        if (m_places.isEmpty())
            return;
    }
    m_changed.start();
}

bool CardRestGuard::rests(const QUuid &id, const QRect &rect) const
{
    if (!settling())
        return true;
    const auto place = m_places.constFind(id);
    return place != m_places.cend() && *place == rect;
}
