#include "Views/HistoryView.h"

#include "ViewModels/HistoryListModel.h"
#include "ViewModels/HistoryViewModel.h"
#include "Views/CardListView.h"
#include "Views/Design.h"
#include "Views/DesignTokens.h"
#include "Views/DownloadRowView.h"
#include "Views/FileActions.h"
#include "Views/HistoryFileSizes.h"
#include "Views/HistoryListDelegate.h"
#include "Views/StyledLabel.h"
#include "Views/ThumbnailLoader.h"
#include "Views/ViewAnimation.h"

#include <QAction>
#include <QGraphicsEffect>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int spinnerSize = 24;
constexpr int spinnerPeriod = 1000; // ms for one turn
constexpr int dateRefreshInterval = 60 * 1000; // the dates read in minutes at the finest
constexpr qreal appearingScale = 0.00001;
constexpr int stateSideMargin = 32;

// The circular indeterminate progress indicator; it turns while it is on screen.
class ActivityIndicator : public QWidget
{
public:
    explicit ActivityIndicator(QWidget *parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(1.0);
        m_turn.setDuration(spinnerPeriod);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_phase = value.toReal();
            update();
        });
    }

    QSize sizeHint() const override { return QSize(spinnerSize, spinnerSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DownloadRowView::paintSpinner(
            painter, QRectF(rect()).center(), spinnerSize, m_phase, Design::secondary(palette()));
    }
    void showEvent(QShowEvent *) override
    {
        if (ViewAnimation::enabled())
            m_turn.start();
    }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }

private:
    QVariantAnimation m_turn;
    qreal m_phase = 0;
};

// Draws its widget faded and scaled about its centre while the widget comes in.
class AppearEffect : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_progress >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const qreal scale = appearingScale + (1 - appearingScale) * m_progress;
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->save();
        painter->setOpacity(painter->opacity() * std::clamp<qreal>(m_progress, 0, 1));
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_progress = 0;
};

// A page of one state: its parts stacked in the middle, 8 apart.
QVBoxLayout *statePage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(stateSideMargin, 0, stateSideMargin, 0);
    layout->setSpacing(int(DesignTokens::spacingSmall));
    layout->addStretch(1);
    return layout;
}

StyledLabel *stateText(const QString &text, Design::TextStyle style, qreal opacity, QWidget *parent)
{
    auto *label = new StyledLabel(
        text, Design::font(style),
        [opacity](const QPalette &palette) { return Design::secondaryText(palette, opacity); },
        parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

HistoryView::HistoryView(HistoryViewModel &viewModel, std::optional<QString> formatFilter,
    ThumbnailLoader &thumbnails, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_thumbnails(thumbnails)
    , m_model(new HistoryListModel(viewModel, std::move(formatFilter), this))
    , m_fileSizes(new HistoryFileSizes(this))
{
    m_clearHistory
        = new QAction(Design::symbolIcon(QStringLiteral("trash"), Design::systemRed(palette())),
            tr("Clear History"), this);
    m_clearHistory->setObjectName(QStringLiteral("clearHistory"));
    m_clearHistory->setToolTip(tr("Removes all items from download history"));
    m_clearHistory->setStatusTip(m_clearHistory->toolTip());
    connect(m_clearHistory, &QAction::triggered, this, [this] { m_viewModel.clearHistory(); });
    addAction(m_clearHistory); // the window's toolbar shows the shown screen's actions

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // Loading.
    m_loadingState = new QWidget(m_stack);
    m_loadingState->setObjectName(QStringLiteral("loadingState"));
    m_loadingState->setAccessibleName(tr("Loading download history"));
    {
        QVBoxLayout *page = statePage(m_loadingState);
        page->addWidget(new ActivityIndicator(m_loadingState), 0, Qt::AlignHCenter);
        page->addWidget(
            stateText(tr("Loading history…"), Design::TextStyle::subheadline, 1, m_loadingState));
        page->addStretch(1);
    }
    m_stack->addWidget(m_loadingState);

    // Error.
    m_errorState = new QWidget(m_stack);
    m_errorState->setObjectName(QStringLiteral("errorState"));
    {
        QVBoxLayout *page = statePage(m_errorState);
        page->addWidget(new SymbolView(
                            QStringLiteral("exclamationmark.triangle"), DesignTokens::iconSizeLarge,
                            [](const QPalette &palette) {
                                return Design::legible(Design::systemOrange(palette), palette,
                                    Design::graphicContrast);
                            },
                            m_errorState),
            0, Qt::AlignHCenter);
        page->addWidget(
            stateText(tr("Something went wrong"), Design::TextStyle::headline, 1, m_errorState));
        m_errorText = stateText(QString(), Design::TextStyle::subheadline, 0.7, m_errorState);
        m_errorText->setObjectName(QStringLiteral("errorText"));
        m_errorText->setWordWrap(true);
        page->addWidget(m_errorText);
        page->addSpacing(4);
        auto *retry = new QPushButton(tr("Try Again"), m_errorState);
        retry->setObjectName(QStringLiteral("tryAgain"));
        retry->setMinimumWidth(retry->sizeHint().width() + 2 * int(DesignTokens::spacingSmall));
        connect(retry, &QPushButton::clicked, this, [this] { m_viewModel.loadHistory(); });
        page->addWidget(retry, 0, Qt::AlignHCenter);
        page->addStretch(1);
    }
    m_stack->addWidget(m_errorState);

    // Empty.
    m_emptyState = new QWidget(m_stack);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setAccessibleName(tr("No download history"));
    {
        QVBoxLayout *page = statePage(m_emptyState);
        page->addWidget(
            new SymbolView(
                QStringLiteral("clock.arrow.circlepath"), DesignTokens::iconSizeLarge,
                [](const QPalette &palette) { return Design::secondary(palette); }, m_emptyState),
            0, Qt::AlignHCenter);
        page->addWidget(
            stateText(tr("No download history"), Design::TextStyle::headline, 1, m_emptyState));
        page->addWidget(stateText(tr("Completed and failed downloads will appear here"),
            Design::TextStyle::subheadline, 0.7, m_emptyState));
        page->addStretch(1);
    }
    m_stack->addWidget(m_emptyState);

    // The list.
    m_list = new CardListView(m_stack);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setAccessibleName(tr("Download history list"));
    // Every card is measured (cheaply) as it comes, so a deletion far down keeps the scroll
    // place, and the rest of a long history, arriving in chunks, measures only its own cards.
    m_list->setStackedLayout(true);
    m_list->verticalScrollBar()->setSingleStep(20);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_delegate = new HistoryListDelegate(m_list, &thumbnails, m_fileSizes);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_stack->addWidget(m_list);

    connect(&m_viewModel, &HistoryViewModel::isLoadingChanged, this, &HistoryView::updateState);
    connect(&m_viewModel, &HistoryViewModel::isLoadingMoreChanged, this, &HistoryView::updateState);
    connect(&m_viewModel, &HistoryViewModel::errorMessageChanged, this, [this] {
        setErrorText(m_viewModel.errorMessageText());
        updateState();
    });
    connect(&m_viewModel, &HistoryViewModel::historyItemsChanged, this,
        [this] { m_clearHistory->setEnabled(!m_viewModel.historyItems().isEmpty()); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateState();
        readFileSizes(0, m_model->rowCount() - 1);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &HistoryView::updateState);
    // The rest of a long history.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) {
            updateState();
            readFileSizes(first, last);
        });

    connect(m_list, &QWidget::customContextMenuRequested, this, &HistoryView::showContextMenu);
    connect(m_delegate, &HistoryListDelegate::deleteRequested, this,
        [this](const QUuid &id) { m_viewModel.deleteItem(id); });
    const auto fileActions = [this]() -> FileActions & {
        if (!m_fileActions) {
            if (!m_ownFileActions)
                m_ownFileActions = new FileActions(this);
            m_fileActions = m_ownFileActions;
        }
        return *m_fileActions;
    };
    connect(m_delegate, &HistoryListDelegate::openRequested, this,
        [fileActions](const QUrl &file) { fileActions().openFile(file); });
    connect(m_delegate, &HistoryListDelegate::revealRequested, this,
        [fileActions](const QUrl &file) { fileActions().revealFile(file); });

    connect(m_fileSizes, &HistoryFileSizes::sizesRead, m_list->viewport(),
        qOverload<>(&QWidget::update));
    connect(
        &thumbnails, &ThumbnailLoader::finished, m_list->viewport(), qOverload<>(&QWidget::update));

    // Only the cards in sight keep their thumbnail requests.
    m_retainTimer = new QTimer(this);
    m_retainTimer->setSingleShot(true);
    m_retainTimer->setInterval(0);
    connect(m_list, &CardListView::visibleRowsChanged, m_retainTimer, qOverload<>(&QTimer::start));
    connect(m_retainTimer, &QTimer::timeout, this, &HistoryView::keepVisibleThumbnails);

    // "5 min. ago" must not stay on screen for an hour.
    m_dateTimer = new QTimer(this);
    m_dateTimer->setInterval(dateRefreshInterval);
    connect(m_dateTimer, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));

    setErrorText(m_viewModel.errorMessageText());
    m_clearHistory->setEnabled(!m_viewModel.historyItems().isEmpty());
    updateState();
}

HistoryView::~HistoryView() = default;

void HistoryView::setFileActions(FileActions *actions)
{
    m_fileActions = actions;
}

HistoryView::State HistoryView::state() const
{
    if (m_viewModel.isLoading())
        return State::loading;
    if (m_viewModel.errorMessage())
        return State::error;
    // Records that match may still be on their way in the rest of a long history.
    if (m_model->rowCount() == 0)
        return m_viewModel.isLoadingMore() ? State::loading : State::empty;
    return State::list;
}

void HistoryView::updateState()
{
    QWidget *page = nullptr;
    switch (state()) {
    case State::loading:
        page = m_loadingState;
        break;
    case State::error:
        page = m_errorState;
        break;
    case State::empty:
        page = m_emptyState;
        break;
    case State::list:
        page = m_list;
        break;
    }
    if (m_stack->currentWidget() == page)
        return;
    m_stack->setCurrentWidget(page);
    if (page == m_emptyState)
        animateEmptyState();
}

void HistoryView::setErrorText(const QString &text)
{
    m_errorText->setText(text);
    m_errorState->setAccessibleName(tr("Error: %1").arg(text));
}

void HistoryView::animateEmptyState()
{
    if (!ViewAnimation::enabled() || !isVisible())
        return;
    auto *effect = new AppearEffect(m_emptyState);
    m_emptyState->setGraphicsEffect(effect);
    auto *animation = new QVariantAnimation(effect);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ViewAnimation::springDuration());
    animation->setEasingCurve(ViewAnimation::spring());
    connect(animation, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant &value) { effect->setProgress(value.toReal()); });
    // The effect (and the animation with it) goes once the animation has returned.
    connect(animation, &QVariantAnimation::finished, this, [this, effect] {
        QTimer::singleShot(0, this, [this, effect] {
            if (m_emptyState->graphicsEffect() == effect)
                m_emptyState->setGraphicsEffect(nullptr);
        });
    });
    animation->start();
}

void HistoryView::readFileSizes(int first, int last)
{
    if (!isVisible())
        return;
    QList<HistoryFileSizes::File> files;
    files.reserve(last - first + 1);
    for (int row = first; row <= last; ++row) {
        const DownloadHistoryItem &item = m_model->itemAt(row);
        if (item.outputPath)
            files.append({ item.id, *item.outputPath });
    }
    // A load starts afresh; rows added to it add their files.
    if (first == 0)
        m_fileSizes->read(std::move(files));
    else
        m_fileSizes->readMore(std::move(files));
}

void HistoryView::keepVisibleThumbnails()
{
    // A hidden screen has no cards in sight, and another screen may share the loader.
    if (!isVisible() || m_stack->currentWidget() != m_list)
        return;
    QSet<QUrl> wanted;
    const auto [first, last] = m_list->visibleRows();
    for (int row = first; row <= last; ++row) {
        if (const auto url = m_model->thumbnailURL(m_model->itemAt(row)))
            wanted.insert(*url);
    }
    m_thumbnails.retainOnly(wanted);
}

QMenu *HistoryView::createContextMenu(const QUuid &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("historyCardMenu"));
    QAction *remove
        = menu->addAction(Design::symbolIcon(QStringLiteral("trash"), Design::systemRed(palette())),
            HistoryListDelegate::deleteActionText());
    remove->setObjectName(QStringLiteral("deleteRecord"));
    connect(remove, &QAction::triggered, this, [this, id] { m_viewModel.deleteItem(id); });
    return menu;
}

void HistoryView::showContextMenu(const QPoint &position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    // The padding and the gaps between the cards belong to no card.
    if (!m_delegate->cardRect(m_list->visualRect(index), index).contains(position))
        return;
    QMenu *menu = createContextMenu(m_delegate->cardId(index), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_dateTimer->start();
    // The window coming back from being minimised is no new visit of the screen.
    if (!event->spontaneous())
        m_viewModel.loadHistory();
}

void HistoryView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_dateTimer->stop();
}
