#pragma once

#include "Views/CardListDelegate.h"
#include "Views/DesignTokens.h"
#include "Views/HistoryCardView.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class HistoryFileSizes;
class HistoryListModel;
class ThumbnailLoader;

// Paints the cards of a history list (one per row of a HistoryListModel) and runs their Play and
// Reveal buttons. The list's padding is part of the rows: the first row starts with it, the last
// ends with it, every other row ends with the spacing between two cards.
class HistoryListDelegate : public CardListDelegate
{
    Q_OBJECT

public:
    // The current time, for the cards' relative dates.
    using Clock = std::function<QDateTime()>;

    static constexpr int listPadding = int(DesignTokens::paddingLarge);
    static constexpr int spacing = int(DesignTokens::spacingSmall);

    // `view` becomes the parent. The sizes come from `fileSizes`; a card whose size is not known
    // shows none.
    HistoryListDelegate(
        QAbstractItemView *view, ThumbnailLoader *thumbnails, const HistoryFileSizes *fileSizes);

    void setClock(Clock clock);
    QDateTime now() const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // The card's rectangle inside a row's item rectangle, its buttons there, and its texts.
    QRectF cardRect(const QRect &itemRect, const QModelIndex &index) const;
    QList<HistoryCardButton> buttons(const QRect &itemRect, const QModelIndex &index) const;
    HistoryCardContent content(const QModelIndex &index) const;
    // Acts as a click on the card's button of that kind would; nothing when the card has none.
    void activate(const QModelIndex &index, HistoryButtonKind kind);

    QUuid cardId(const QModelIndex &index) const override;
    QString cardName(const QModelIndex &index) const override;
    // The link line, the format and the size, as far as the card shows them.
    QString cardDescription(const QModelIndex &index) const override;
    CardFrame cardFrame(const QRect &itemRect, const QModelIndex &index) const override;
    QList<CardButton> cardButtons(const QRect &itemRect, const QModelIndex &index) const override;
    void activateButton(const QModelIndex &index, int kind) override;
    // "Delete", as on the card's context menu.
    QStringList cardActions(const QModelIndex &index) const override;
    void triggerCardAction(const QModelIndex &index, const QString &name) override;

    static QString deleteActionText();

signals:
    void openRequested(const QUrl &file);
    void revealRequested(const QUrl &file);
    void deleteRequested(const QUuid &id);

protected:
    // The rows around it too: their shadows reach into this row.
    void repaintRow(const QModelIndex &index) const override;

private:
    // The row's record, read in place from a HistoryListModel, else copied into `scratch`.
    const DownloadHistoryItem *recordAt(
        const QModelIndex &index, DownloadHistoryItem &scratch) const;
    int rowWidth(const QStyleOptionViewItem &option) const;

    QPointer<ThumbnailLoader> m_thumbnails;
    QPointer<const HistoryFileSizes> m_fileSizes;
    Clock m_clock;
    mutable QHash<QUuid, int> m_heights; // cards' heights at m_heightsWidth
    mutable int m_heightsWidth = -1;
};
