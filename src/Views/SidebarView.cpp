#include "Views/SidebarView.h"

#include "ViewModels/SidebarListModel.h"
#include "Views/BrandedTitleView.h"
#include "Views/Design.h"
#include "Views/SidebarAccessibility.h"
#include "Views/SidebarDelegate.h"
#include "Views/StyledLabel.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A hairline across the sidebar above the status row.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Design::primary(palette(), 0.1));
    }
};

class StatusDot : public QWidget
{
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(6, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Design::systemGreen(palette()));
        painter.drawEllipse(QRectF(rect()));
    }
};

// The footer's texts stand on the sidebar's tinted ground.
QColor footerText(const QPalette &palette)
{
    return Design::secondaryText(palette, 1, SidebarDelegate::tint(palette));
}

} // namespace

SidebarView::SidebarView(const QString &version, QWidget *parent)
    : QWidget(parent)
    , m_model(new SidebarListModel(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    header->addWidget(new BrandedTitleView(Design::TextStyle::title, this));
    header->addStretch(1);
    layout->addLayout(header);

    SidebarAccessibility::install();
    m_list = new SidebarListView(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setAccessibleName(tr("Sections"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listPalette);
    layout->addWidget(m_list, 1);

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(4);
    footer->addWidget(new Divider(this));
    auto *status = new QHBoxLayout;
    status->setContentsMargins(16, 6, 16, 6);
    status->setSpacing(6);
    status->addWidget(new StatusDot(this), 0, Qt::AlignVCenter);
    auto *texts = new QHBoxLayout;
    texts->setSpacing(2);
    auto *product = new StyledLabel(
        QStringLiteral("ZELP"), Design::font(10, QFont::Medium), footerText, this);
    product->setObjectName(QStringLiteral("sidebarProductName"));
    m_version = new StyledLabel(QStringLiteral("v") + version, Design::font(10), footerText, this);
    m_version->setObjectName(QStringLiteral("sidebarVersion"));
    texts->addWidget(product, 0, Qt::AlignBaseline);
    texts->addWidget(m_version, 0, Qt::AlignBaseline);
    status->addLayout(texts);
    status->addStretch(1);
    footer->addLayout(status);
    layout->addLayout(footer);

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &SidebarView::selectionChanged);
}

SidebarView::~SidebarView() = default;

QSize SidebarView::sizeHint() const
{
    return { idealWidth, QWidget::sizeHint().height() };
}

std::optional<NavigationSection> SidebarView::selectedSection() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return m_model->sectionAt(rows.first());
}

void SidebarView::setSelectedSection(std::optional<NavigationSection> section)
{
    if (selectedSection() == section)
        return;
    m_updating = true;
    if (section) {
        const QModelIndex row = m_model->indexOf(*section);
        m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_updating = false;
}

void SidebarView::selectionChanged()
{
    if (!m_updating)
        emit sectionChosen(selectedSection());
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), SidebarDelegate::ground(palette()));
}

QModelIndex SidebarListView::selectableFrom(int row, int step) const
{
    const QAbstractItemModel *source = model();
    for (; row >= 0 && row < source->rowCount(); row += step) {
        const QModelIndex candidate = source->index(row, 0);
        if (source->flags(candidate).testFlag(Qt::ItemIsSelectable))
            return candidate;
    }
    return {};
}

QModelIndex SidebarListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    QModelIndex target;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
    case MoveLeft:
        target = selectableFrom(row - 1, -1);
        break;
    case MoveDown:
    case MoveNext:
    case MoveRight:
        target = selectableFrom(row + 1, 1);
        break;
    case MoveHome:
    case MovePageUp:
        target = selectableFrom(0, 1);
        break;
    case MoveEnd:
    case MovePageDown:
        target = selectableFrom(rows - 1, -1);
        break;
    }
    return target.isValid() ? target : current;
}
