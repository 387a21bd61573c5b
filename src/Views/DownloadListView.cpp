#include "Views/DownloadListView.h"

#include "ViewModels/DownloadJobRoles.h"
#include "ViewModels/DownloadListModel.h"
#include "ViewModels/DownloadViewModel.h"
#include "Views/ChoiceButton.h"
#include "Views/CombinedAccessibleElement.h"
#include "Views/Design.h"
#include "Views/DesignTokens.h"
#include "Views/DownloadListDelegate.h"
#include "Views/FileActions.h"
#include "Views/JobListMotion.h"
#include "Views/JobListView.h"
#include "Views/PageFade.h"
#include "Views/StyledLabel.h"
#include "Views/SupportedSitesFooter.h"
#include "Views/ThumbnailLoader.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// A filter of the bar: its name in caption type, marked by a soft fill while selected.
class FilterButton : public ChoiceButton
{
public:
    FilterButton(const QString &text, QWidget *parent)
        : ChoiceButton(parent)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        m_ease.setDuration(JobListMotion::resetDuration);
        m_ease.setEasingCurve(JobListMotion::resetCurve());
        connect(&m_ease, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_selection = value.toReal();
            update();
        });
        connect(this, &QAbstractButton::toggled, this, &FilterButton::easeTo);
    }

    void setDuration(int milliseconds) { m_ease.setDuration(std::max(1, milliseconds)); }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelFont(true));
        return QSize(metrics.horizontalAdvance(text()) + 20, metrics.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const bool selected = isChecked();
        const qreal fill = std::max(0.08 * m_selection, underMouse() && !selected ? 0.04 : 0.0);
        if (fill > 0)
            painter.fillPath(Design::continuousRoundedRect(rect(), 6), Design::primary(pal, fill));
        painter.setFont(labelFont(m_selection >= 0.5));
        painter.setPen(mix(Design::secondaryText(pal, 1, Design::primary(pal, 0.08)),
            Design::primary(pal), m_selection));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(Design::focusRing(pal, Design::primary(pal, 0.08)), 1));
            painter.drawPath(
                Design::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6));
        }
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            update();
        return ChoiceButton::event(event);
    }

private:
    static QFont labelFont(bool selected)
    {
        return Design::font(Design::TextStyle::caption, selected ? QFont::DemiBold : QFont::Normal);
    }

    static QColor mix(const QColor &from, const QColor &to, qreal t)
    {
        const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
        return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
    }

    // The selection's fill and colour ease with the filter's content.
    void easeTo(bool selected)
    {
        const qreal target = selected ? 1 : 0;
        m_ease.stop();
        if (!ViewAnimation::enabled() || !isVisible()) {
            m_selection = target;
            update();
            return;
        }
        m_ease.setStartValue(m_selection);
        m_ease.setEndValue(target);
        m_ease.start();
    }

    QVariantAnimation m_ease;
    qreal m_selection = 0;
};

// "<n> items" on a soft capsule.
class CountChip : public QLabel
{
public:
    explicit CountChip(QWidget *parent)
        : QLabel(parent)
    {
        setFont(Design::font(Design::TextStyle::caption));
        setContentsMargins(8, 3, 8, 3);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Design::capsule(rect()), Design::secondary(palette(), 0.12));
        painter.setPen(Design::secondaryText(palette(), 1, Design::secondary(palette(), 0.12)));
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }
};

QString countText(int count)
{
    return count == 1 ? DownloadListView::tr("%1 item").arg(count)
                      : DownloadListView::tr("%1 items").arg(count);
}

QString filterEmptyText(DownloadFilter filter)
{
    return DownloadListView::tr("No %1 downloads").arg(rawValue(filter).toLower());
}

} // namespace

DownloadListView::DownloadListView(
    DownloadViewModel &viewModel, ThumbnailLoader &thumbnails, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_model(new DownloadListModel(viewModel, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_filterBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_filterBar);
    bar->setContentsMargins(4, 0, 4, 8);
    m_chip = new CountChip(m_filterBar);
    bar->addWidget(m_chip);
    bar->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    m_filterButtons = new QButtonGroup(this);
    m_filterButtons->setExclusive(true);
    for (DownloadFilter filter : allCases<DownloadFilter>()) {
        auto *button = new FilterButton(rawValue(filter), m_filterBar);
        button->setObjectName(QStringLiteral("filter-") + rawValue(filter));
        m_filterButtons->addButton(button, int(filter));
        buttons->addWidget(button);
    }
    bar->addLayout(buttons);
    layout->addWidget(m_filterBar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_emptyState = new QWidget(m_stack);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setAccessibleName(tr("No downloads in progress"));
    combineForAccessibility(m_emptyState);
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(6);
    empty->addStretch(1);
    auto *icon = new SymbolView(
        QStringLiteral("arrow.down.circle"), DesignTokens::iconSizeLarge,
        [](const QPalette &palette) { return Design::secondary(palette); }, m_emptyState);
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    auto *hint = new StyledLabel(
        tr("Paste a video URL above to start downloading"),
        Design::font(Design::TextStyle::subheadline),
        [](const QPalette &palette) { return Design::secondaryText(palette, 0.7); }, m_emptyState);
    empty->addWidget(hint, 0, Qt::AlignHCenter);
    empty->addSpacing(20);
    empty->addWidget(new SupportedSitesFooter(m_emptyState), 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_stack->addWidget(m_emptyState);

    m_filterEmptyText = new StyledLabel(
        QString(), Design::font(Design::TextStyle::subheadline),
        [](const QPalette &palette) { return Design::secondaryText(palette); }, m_stack);
    m_filterEmptyText->setObjectName(QStringLiteral("filterEmptyText"));
    m_filterEmptyText->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_filterEmptyText);

    m_jobColumn = new JobListView(m_stack);
    m_jobColumn->setObjectName(QStringLiteral("jobColumn"));
    m_delegate = new DownloadListDelegate(m_jobColumn, &thumbnails);
    m_jobColumn->setItemDelegate(m_delegate);
    m_jobColumn->setModel(m_model);
    m_stack->addWidget(m_jobColumn);
    m_pageFade = new PageFade(this);
    m_pageFade->setDuration(JobListMotion::resetDuration);

    connect(m_filterButtons, &QButtonGroup::idClicked, this,
        [this](int id) { setSelectedFilter(DownloadFilter(id)); });
    connect(
        m_model, &DownloadListModel::allJobsCountChanged, this, &DownloadListView::updateContent);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DownloadListView::updateContent);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DownloadListView::updateContent);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DownloadListView::updateContent);

    connect(m_delegate, &DownloadListDelegate::cancelRequested, this,
        &DownloadListView::cancelRequested);
    connect(m_delegate, &DownloadListDelegate::dismissRequested, this,
        &DownloadListView::dismissRequested);
    auto *fileActions = new FileActions(this);
    connect(m_delegate, &DownloadListDelegate::openRequested, fileActions, &FileActions::openFile);
    connect(
        m_delegate, &DownloadListDelegate::revealRequested, fileActions, &FileActions::revealFile);

    // Only the cards in sight keep their thumbnail requests.
    auto *retain = new QTimer(this);
    retain->setSingleShot(true);
    retain->setInterval(0);
    connect(m_jobColumn, &JobListView::visibleRowsChanged, retain, qOverload<>(&QTimer::start));
    connect(retain, &QTimer::timeout, this, [this, &thumbnails] {
        // A hidden screen has no cards in sight, and another screen may share the loader.
        if (!isVisible())
            return;
        QSet<QUrl> wanted;
        if (m_stack->currentWidget() == m_jobColumn) {
            const auto [first, last] = m_jobColumn->visibleRows();
            for (int row = first; row <= last; ++row) {
                if (const auto &url = m_model->jobAt(row).thumbnailURL)
                    wanted.insert(*url);
            }
        }
        thumbnails.retainOnly(wanted);
    });
    connect(&thumbnails, &ThumbnailLoader::finished, m_jobColumn->viewport(),
        qOverload<>(&QWidget::update));

    m_filterButtons->button(int(DownloadFilter::all))->setChecked(true);
    updateContent();
}

DownloadListView::~DownloadListView() = default;

DownloadFilter DownloadListView::selectedFilter() const
{
    return m_model->filter();
}

void DownloadListView::setSelectedFilter(DownloadFilter filter)
{
    if (QAbstractButton *button = m_filterButtons->button(int(filter)))
        button->setChecked(true);
    if (m_model->filter() == filter)
        return;
    // Cards that stay in the column move and fade on their own (JobListMotion); when another
    // page takes the place, the old one dissolves into it.
    QPixmap before;
    if (ViewAnimation::enabled() && isVisible() && pageFor(filter) != m_stack->currentWidget()) {
        const qreal ratio = devicePixelRatioF();
        before = QPixmap(m_stack->size() * ratio);
        before.setDevicePixelRatio(ratio);
        before.fill(palette().color(backgroundRole()));
        m_stack->render(&before);
    }
    m_model->setFilter(filter);
    m_jobColumn->scrollToTop();
    updateContent();
    if (!before.isNull())
        m_pageFade->start(before, m_stack->geometry(), JobListMotion::resetCurve());
}

void DownloadListView::setMotionDurations(int rowChangeMs, int filterMs)
{
    m_jobColumn->motion().setDurations(rowChangeMs, filterMs);
    m_pageFade->setDuration(filterMs);
    for (QAbstractButton *button : m_filterButtons->buttons())
        static_cast<FilterButton *>(button)->setDuration(filterMs);
}

bool DownloadListView::isFilterTransitionRunning() const
{
    return m_pageFade->isRunning() || m_jobColumn->motion().isRunning();
}

QWidget *DownloadListView::pageFor(DownloadFilter filter) const
{
    if (m_model->allJobsCount() == 0)
        return m_emptyState;
    qsizetype rows = m_model->allJobsCount();
    switch (filter) {
    case DownloadFilter::all:
        break;
    case DownloadFilter::downloading:
        rows = m_viewModel.activeDownloads().size();
        break;
    case DownloadFilter::queued:
        rows = m_viewModel.queuedDownloads().size();
        break;
    case DownloadFilter::completed:
        rows = m_viewModel.completedDownloads().size();
        break;
    }
    return rows == 0 ? static_cast<QWidget *>(m_filterEmptyText) : m_jobColumn;
}

void DownloadListView::updateChip()
{
    m_chip->setText(countText(m_model->allJobsCount()));
}

void DownloadListView::updateContent()
{
    const bool anyJobs = m_model->allJobsCount() > 0;
    m_filterBar->setVisible(anyJobs);
    updateChip();
    if (!anyJobs) {
        m_stack->setCurrentWidget(m_emptyState);
    } else if (m_model->rowCount() == 0) {
        m_filterEmptyText->setText(filterEmptyText(m_model->filter()));
        m_stack->setCurrentWidget(m_filterEmptyText);
    } else {
        m_stack->setCurrentWidget(m_jobColumn);
    }
}
