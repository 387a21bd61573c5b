#include "Views/HistoryListDelegate.h"

#include "ViewModels/HistoryListModel.h"
#include "Views/CardPainting.h"
#include "Views/HistoryFileSizes.h"
#include "Views/ThumbnailLoader.h"

#include <QAbstractItemView>
#include <QPainter>

HistoryListDelegate::HistoryListDelegate(
    QAbstractItemView *view, ThumbnailLoader *thumbnails, const HistoryFileSizes *fileSizes)
    : CardListDelegate(view)
    , m_thumbnails(thumbnails)
    , m_fileSizes(fileSizes)
{
}

void HistoryListDelegate::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime HistoryListDelegate::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString HistoryListDelegate::deleteActionText()
{
    return tr("Delete");
}

const DownloadHistoryItem *HistoryListDelegate::recordAt(
    const QModelIndex &index, DownloadHistoryItem &scratch) const
{
    if (!index.isValid())
        return nullptr;
    if (const auto *model = qobject_cast<const HistoryListModel *>(index.model())) {
        if (index.row() < model->rowCount())
            return &model->itemAt(index.row());
        return nullptr;
    }
    const QVariant value = index.data(HistoryListModel::RecordRole);
    if (value.metaType() != QMetaType::fromType<DownloadHistoryItem>())
        return nullptr;
    scratch = value.value<DownloadHistoryItem>();
    return &scratch;
}

int HistoryListDelegate::rowWidth(const QStyleOptionViewItem &option) const
{
    // A list view asks for sizes with a rectangle of no meaning; the rows are as wide as the
    // viewport.
    if (view() && view()->viewport()->width() > 0)
        return view()->viewport()->width();
    return option.rect.width();
}

QSize HistoryListDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    if (!item)
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = rowWidth(option);
    const int rows = index.model()->rowCount(index.parent());
    const bool first = index.row() == 0;
    const bool last = index.row() == rows - 1;
    // A record's card keeps its height at a width; a deletion lays out every row again.
    if (width != m_heightsWidth || m_heights.size() > 2 * qsizetype(rows) + 1024) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    auto known = m_heights.constFind(item->id);
    if (known == m_heights.cend())
        known = m_heights.insert(item->id, HistoryCardView::height(*item, width - 2 * listPadding));
    const int card = *known;
    return QSize(width, (first ? listPadding : 0) + card + (last ? listPadding : spacing));
}

QRectF HistoryListDelegate::cardRect(const QRect &itemRect, const QModelIndex &index) const
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    if (!item)
        return {};
    const int width = itemRect.width() - 2 * listPadding;
    const int top = itemRect.top() + (index.row() == 0 ? listPadding : 0);
    return QRectF(itemRect.left() + listPadding, top, width, HistoryCardView::height(*item, width));
}

QList<HistoryCardButton> HistoryListDelegate::buttons(
    const QRect &itemRect, const QModelIndex &index) const
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    if (!item)
        return {};
    return HistoryCardView::buttons(*item, cardRect(itemRect, index));
}

HistoryCardContent HistoryListDelegate::content(const QModelIndex &index) const
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    if (!item)
        return {};
    std::optional<qint64> size;
    if (m_fileSizes) {
        if (const auto read = m_fileSizes->size(item->id))
            size = *read;
    }
    return HistoryCardView::content(*item, size, now());
}

void HistoryListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    if (!item) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    HistoryCardPaintOptions paintOptions;
    paintOptions.thumbnailPhase = ThumbnailLoader::Phase::failure;
    const QVariant thumbnail = index.data(HistoryListModel::ThumbnailURLRole);
    if (thumbnail.isValid() && m_thumbnails) {
        const QUrl url = thumbnail.toUrl();
        m_thumbnails->request(url);
        paintOptions.thumbnailPhase = m_thumbnails->phase(url);
        if (paintOptions.thumbnailPhase == ThumbnailLoader::Phase::success)
            paintOptions.thumbnail = m_thumbnails->image(url);
    }
    if (const std::optional<int> hovered = hoveredButton(item->id))
        paintOptions.hoveredButton = HistoryButtonKind(*hovered);
    if (const std::optional<int> pressed = pressedButton(item->id))
        paintOptions.pressedButton = HistoryButtonKind(*pressed);

    HistoryCardView::paint(*painter, cardRect(option.rect, index), option.palette, *item,
        content(index), paintOptions);
}

void HistoryListDelegate::activate(const QModelIndex &index, HistoryButtonKind kind)
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    if (!item || !item->outputPath)
        return;
    const QUrl file = QUrl::fromLocalFile(*item->outputPath);
    switch (kind) {
    case HistoryButtonKind::play:
        emit openRequested(file);
        break;
    case HistoryButtonKind::reveal:
        emit revealRequested(file);
        break;
    }
}

QUuid HistoryListDelegate::cardId(const QModelIndex &index) const
{
    DownloadHistoryItem scratch;
    const DownloadHistoryItem *item = recordAt(index, scratch);
    return item ? item->id : QUuid();
}

QString HistoryListDelegate::cardName(const QModelIndex &index) const
{
    return content(index).accessibilityDescription;
}

QString HistoryListDelegate::cardDescription(const QModelIndex &index) const
{
    const HistoryCardContent c = content(index);
    QStringList parts;
    for (const QString &part : { CardPainting::readText(c.urlLine, Qt::ElideMiddle),
             CardPainting::readText(c.format), c.size }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

CardFrame HistoryListDelegate::cardFrame(const QRect &itemRect, const QModelIndex &index) const
{
    return { cardRect(itemRect, index), HistoryCardView::cornerRadius };
}

QList<CardButton> HistoryListDelegate::cardButtons(
    const QRect &itemRect, const QModelIndex &index) const
{
    QList<CardButton> result;
    for (const HistoryCardButton &b : buttons(itemRect, index))
        result.append(CardButton { int(b.kind), b.rect, b.accessibleName, b.accessibleHint,
            HistoryCardView::buttonCornerRadius });
    return result;
}

void HistoryListDelegate::activateButton(const QModelIndex &index, int kind)
{
    activate(index, HistoryButtonKind(kind));
}

QStringList HistoryListDelegate::cardActions(const QModelIndex &index) const
{
    return index.isValid() ? QStringList { deleteActionText() } : QStringList();
}

void HistoryListDelegate::triggerCardAction(const QModelIndex &index, const QString &name)
{
    if (name == deleteActionText()) {
        const QUuid id = cardId(index);
        if (!id.isNull())
            emit deleteRequested(id);
    }
}

void HistoryListDelegate::repaintRow(const QModelIndex &index) const
{
    if (view() && index.isValid() && index.model() == view()->model())
        view()->viewport()->update(view()->visualRect(index).adjusted(0, -spacing, 0, spacing));
}
