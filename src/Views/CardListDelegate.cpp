#include "Views/CardListDelegate.h"

#include "Views/CardListView.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>

CardListDelegate::CardListDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    if (view) {
        view->setMouseTracking(true);
        view->viewport()->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
    }
}

QString CardListDelegate::cardName(const QModelIndex &index) const
{
    return index.data(Qt::DisplayRole).toString();
}

QString CardListDelegate::cardDescription(const QModelIndex &) const
{
    return {};
}

CardFrame CardListDelegate::cardFrame(const QRect &itemRect, const QModelIndex &) const
{
    return { QRectF(itemRect), 0 };
}

std::optional<CardButton> CardListDelegate::cardButtonAt(
    const QRect &itemRect, const QModelIndex &index, const QPointF &position) const
{
    for (const CardButton &button : cardButtons(itemRect, index)) {
        if (button.rect.contains(position))
            return button;
    }
    return std::nullopt;
}

QStringList CardListDelegate::cardActions(const QModelIndex &) const
{
    return {};
}

void CardListDelegate::triggerCardAction(const QModelIndex &, const QString &)
{
}

QRegion CardListDelegate::changedRegion(
    const QRect &itemRect, const QModelIndex &, const QList<int> &) const
{
    return itemRect;
}

std::optional<int> CardListDelegate::hoveredButton(const QUuid &id) const
{
    if (m_hovered && m_hovered->id == id)
        return m_hovered->kind;
    return std::nullopt;
}

std::optional<int> CardListDelegate::pressedButton(const QUuid &id) const
{
    if (m_pressed && m_pressed->id == id)
        return m_pressed->kind;
    return std::nullopt;
}

std::optional<CardListDelegate::ButtonHit> CardListDelegate::hitTest(
    const QPointF &position, const QRect &itemRect, const QModelIndex &index) const
{
    const std::optional<CardButton> button = cardButtonAt(itemRect, index, position);
    if (!button)
        return std::nullopt;
    return ButtonHit { cardId(index), button->kind, QPersistentModelIndex(index) };
}

bool CardListDelegate::atRest(const QModelIndex &index) const
{
    const auto *list = qobject_cast<const CardListView *>(m_view.data());
    return !list || list->cardAtRest(index);
}

void CardListDelegate::repaintRow(const QModelIndex &index) const
{
    if (m_view && index.isValid() && index.model() == m_view->model())
        m_view->viewport()->update(m_view->visualRect(index));
}

void CardListDelegate::setHovered(const std::optional<ButtonHit> &hit)
{
    const bool same = hit.has_value() == m_hovered.has_value()
        && (!hit || (hit->id == m_hovered->id && hit->kind == m_hovered->kind));
    if (same)
        return;
    if (m_hovered)
        repaintRow(m_hovered->index);
    m_hovered = hit;
    if (m_hovered)
        repaintRow(m_hovered->index);
}

void CardListDelegate::clearPressed()
{
    if (!m_pressed)
        return;
    const QPersistentModelIndex index = m_pressed->index;
    m_pressed.reset();
    repaintRow(index);
}

bool CardListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        setHovered(hitTest(mouse->position(), option.rect, index));
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The press after a double-click's, where it was, is a triple-click's third.
        const bool multiClick = event->type() == QEvent::MouseButtonDblClick
            || (m_doubleClicked.isValid()
                && m_doubleClicked.elapsed()
                    < QGuiApplication::styleHints()->mouseDoubleClickInterval()
                && (mouse->globalPosition() - m_doubleClickedAt).manhattanLength()
                    <= QGuiApplication::styleHints()->startDragDistance());
        if (event->type() == QEvent::MouseButtonPress)
            m_doubleClicked.invalidate();
        const std::optional<ButtonHit> hit = hitTest(mouse->position(), option.rect, index);
        if (!hit)
            return false;
        clearPressed();
        // A click acts only on what was under the pointer when it was aimed: not the later
        // presses of a double- or triple-click (the first may have taken its button away and
        // brought another in its place), nor a button that slid or moved under a pointer that
        // rests.
        if (multiClick || !atRest(index))
            return true;
        m_pressed = hit;
        repaintRow(index);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_pressed)
            return false;
        const ButtonHit pressed = *m_pressed;
        clearPressed();
        // A button acts when the press and the release are both on it.
        const std::optional<ButtonHit> hit = hitTest(mouse->position(), option.rect, index);
        if (hit && hit->id == pressed.id && hit->kind == pressed.kind)
            activateButton(index, hit->kind);
        return true;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool CardListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        if (const std::optional<CardButton> button
            = cardButtonAt(option.rect, index, event->pos())) {
            QToolTip::showText(event->globalPos(), button->accessibleName, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool CardListDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport also reports events while the view around it is being destroyed, when the
    // view may no longer be looked at: only the three events below concern the delegate.
    const QEvent::Type type = event->type();
    if (type != QEvent::Leave && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::eventFilter(watched, event);
    if (m_view && watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::Leave:
            setHovered(std::nullopt);
            break;
        case QEvent::MouseMove:
            // Moves over no row never reach editorEvent.
            if (m_hovered
                && !m_view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint())
                        .isValid())
                setHovered(std::nullopt);
            break;
        case QEvent::MouseButtonDblClick: {
            // Noted here: the view keeps a double-click on a button from the delegate.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_doubleClicked.start();
                m_doubleClickedAt = mouse->globalPosition();
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // A release away from the pressed row never reaches editorEvent; let it go after
            // the view has handled the event.
            if (m_pressed)
                QMetaObject::invokeMethod(
                    this, &CardListDelegate::clearPressed, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
