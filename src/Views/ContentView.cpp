#include "Views/ContentView.h"

#include "ViewModels/DownloadViewModel.h"
#include "ViewModels/OnboardingViewModel.h"
#include "ViewModels/SidebarListModel.h"
#include "Views/Design.h"
#include "Views/FirstFrame.h"
#include "Views/HeadingAccessibility.h"
#include "Views/OnboardingPermissionView.h"
#include "Views/SidebarView.h"
#include "Views/StyledLabel.h"
#include "Views/UpdateRequiredView.h"
#include "Views/WindowSheets.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QShowEvent>
#include <QSplitter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <utility>

namespace {

const char *const focusRequestedProperty = "focusRequested";

// Where the screens go: the window's ground, which the screens draw on.
class DetailPane : public QWidget
{
public:
    using QWidget::QWidget;
};

// A toolbar button whose focus ring reads on the toolbar: the style's own is a faint tint.
class ToolbarButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const bool ring = option.state.testFlag(QStyle::State_HasFocus);
        option.state.setFlag(QStyle::State_HasFocus, false);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        if (!ring)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Design::focusRing(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Design::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6));
    }
};

} // namespace

ContentView::ContentView(DownloadViewModel &downloadViewModel, OnboardingViewModel &onboarding,
    Screens screens, QWidget *parent)
    : QWidget(parent)
    , m_downloadViewModel(downloadViewModel)
    , m_onboarding(onboarding)
    , m_screens(std::move(screens))
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(minimumContentSize);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter);

    m_sidebar = new SidebarView(appVersion(), m_splitter);
    m_splitter->addWidget(m_sidebar);

    auto *detail = new DetailPane(m_splitter);
    detail->setObjectName(QStringLiteral("detail"));
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);

    auto *toolbar = new QWidget(detail);
    toolbar->setObjectName(QStringLiteral("detailToolbar"));
    toolbar->setFixedHeight(44);
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    m_toolbarLayout = toolbarLayout;
    toolbarLayout->setContentsMargins(20, 6, 12, 6);
    m_title = new StyledLabel(
        QString(), Design::font(Design::TextStyle::headline),
        [](const QPalette &palette) { return Design::primary(palette); }, toolbar);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    // The page's title: a screen reader's user finds each page by its heading.
    announceAsHeading(m_title);
    toolbarLayout->addWidget(m_title);
    toolbarLayout->addStretch(1);
    m_settingsButton = new ToolbarButton(toolbar);
    m_settingsButton->setObjectName(QStringLiteral("settingsToolbarItem"));
    m_settingsButton->setAccessibleName(tr("Settings"));
    m_settingsButton->setToolTip(tr("Open Settings"));
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setIconSize(QSize(18, 18));
    m_settingsButton->setFixedSize(30, 30);
    m_settingsButton->setFocusPolicy(Qt::TabFocus);
    updateSettingsIcon();
    toolbarLayout->addWidget(m_settingsButton);
    detailLayout->addWidget(toolbar);

    m_screenHost = new QWidget(detail);
    m_screenHost->setObjectName(QStringLiteral("screenHost"));
    auto *hostLayout = new QVBoxLayout(m_screenHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    detailLayout->addWidget(m_screenHost, 1);

    m_splitter->addWidget(detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ SidebarView::idealWidth, minimumContentSize.width() });

    connect(m_sidebar, &SidebarView::sectionChosen, this, &ContentView::setSelectedSection);
    connect(m_settingsButton, &QToolButton::clicked, this,
        [this] { setSelectedSection(NavigationSection::settings); });

    const auto updateBadge = [this] {
        m_sidebar->model().setDownloadsBadge(int(m_downloadViewModel.activeDownloads().size()));
    };
    connect(&m_downloadViewModel, &DownloadViewModel::activeDownloadsChanged, this, updateBadge);
    updateBadge();

    m_sidebar->setSelectedSection(m_selectedSection);
    showScreen();
}

ContentView::~ContentView()
{
    // The screen goes with the children, after this object's own members.
    if (m_screen) {
        m_screen->removeEventFilter(this);
        m_screen->disconnect(this);
    }
}

QString ContentView::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString ContentView::navigationTitle() const
{
    if (!m_selectedSection)
        return QString();
    // The root titles every section but Settings, whose screen names itself.
    if (*m_selectedSection == NavigationSection::settings)
        return m_screen ? m_screen->windowTitle() : QString();
    return title(*m_selectedSection);
}

void ContentView::setSelectedSection(std::optional<NavigationSection> section)
{
    if (section == m_selectedSection) {
        m_sidebar->setSelectedSection(section);
        return;
    }
    m_selectedSection = section;
    m_sidebar->setSelectedSection(section);
    showScreen();
    emit selectedSectionChanged(section);
    emit navigationTitleChanged(navigationTitle());
}

void ContentView::setNewDownloadAction(bool value)
{
    if (value == m_newDownloadAction)
        return;
    m_newDownloadAction = value;
    emit newDownloadActionChanged(value);
    if (!value)
        return;
    if (m_selectedSection != NavigationSection::downloads)
        setSelectedSection(NavigationSection::downloads); // the new screen takes the request
    else
        passFocusRequest();
}

QWidget *ContentView::buildScreen(NavigationSection section)
{
    const ScreenFactory *factory = nullptr;
    switch (section) {
    case NavigationSection::downloads:
        factory = &m_screens.downloads;
        break;
    case NavigationSection::history:
        factory = &m_screens.history;
        break;
    case NavigationSection::music:
        factory = &m_screens.music;
        break;
    case NavigationSection::videos:
        factory = &m_screens.videos;
        break;
    case NavigationSection::settings:
        factory = &m_screens.settings;
        break;
    }
    QWidget *screen = (factory && *factory) ? (*factory)(m_screenHost) : nullptr;
    if (!screen)
        screen = new QWidget(m_screenHost);
    screen->setParent(m_screenHost);
    return screen;
}

void ContentView::showScreen()
{
    removeScreenToolbarItems();
    if (m_screen) {
        m_screen->removeEventFilter(this);
        m_screen->hide();
        m_screenHost->layout()->removeWidget(m_screen);
        m_screen->disconnect(this);
        m_screen->deleteLater();
    }

    if (m_selectedSection) {
        m_screen = buildScreen(*m_selectedSection);
    } else {
        auto *placeholder = new StyledLabel(
            tr("Select a section"), Design::font(Design::TextStyle::title2),
            [](const QPalette &palette) { return Design::secondaryText(palette); }, m_screenHost);
        placeholder->setObjectName(QStringLiteral("selectASection"));
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_screen = placeholder;
    }
    m_screenHost->layout()->addWidget(m_screen);
    const QList<QAction *> actions = m_screen->actions();
    for (QAction *action : actions)
        addScreenToolbarItem(action, nullptr);
    // Actions the screen adds or removes later come and go with it.
    m_screen->installEventFilter(this);
    connect(m_screen, &QObject::destroyed, this, &ContentView::removeScreenToolbarItems);
    m_screen->show();
    m_title->setText(navigationTitle());

    const QMetaObject *meta = m_screen->metaObject();
    const int index = meta->indexOfProperty(focusRequestedProperty);
    if (index >= 0 && meta->property(index).hasNotifySignal()) {
        const QMetaMethod slot
            = metaObject()->method(metaObject()->indexOfSlot("screenFocusRequestChanged()"));
        connect(m_screen, meta->property(index).notifySignal(), this, slot);
    }
    if (m_newDownloadAction && m_selectedSection == NavigationSection::downloads)
        passFocusRequest();
}

void ContentView::passFocusRequest()
{
    if (m_screen && m_screen->metaObject()->indexOfProperty(focusRequestedProperty) >= 0)
        m_screen->setProperty(focusRequestedProperty, true);
}

void ContentView::screenFocusRequestChanged()
{
    // The screen consumed the trigger: the next "New Download" changes it from false to true
    // again.
    if (m_screen && !m_screen->property(focusRequestedProperty).toBool())
        setNewDownloadAction(false);
}

QList<QToolButton *> ContentView::screenToolbarItems() const
{
    QList<QToolButton *> buttons;
    for (const ScreenItem &item : m_screenItems)
        buttons.append(item.button);
    return buttons;
}

void ContentView::addScreenToolbarItem(QAction *action, QAction *before)
{
    if (action->isSeparator())
        return;
    auto *button = new ToolbarButton(m_toolbarLayout->parentWidget());
    button->setObjectName(action->objectName() + QStringLiteral("ToolbarItem"));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setIconSize(m_settingsButton->iconSize());
    // Of the gear's fixed size, so that no screen changes the toolbar's height or the room
    // left to the screens.
    button->setFixedSize(m_settingsButton->size());
    button->setFocusPolicy(Qt::TabFocus);

    qsizetype position = m_screenItems.size();
    for (qsizetype i = 0; before && i < m_screenItems.size(); ++i) {
        if (m_screenItems.at(i).action == before) {
            position = i;
            break;
        }
    }
    const int gear = m_toolbarLayout->indexOf(m_settingsButton);
    m_toolbarLayout->insertWidget(gear - int(m_screenItems.size() - position), button);
    m_screenItems.insert(position, { action, button });
    // Read and reached by Tab in their order on screen, leading to trailing: the child order is
    // the reading order.
    QWidget *next = position + 1 < m_screenItems.size() ? m_screenItems.at(position + 1).button
                                                        : m_settingsButton;
    button->stackUnder(next);
    // Qt orders only widgets that take the focus.
    QWidget *previous = next->previousInFocusChain();
    while (previous != next && previous != button && previous->focusPolicy() == Qt::NoFocus)
        previous = previous->previousInFocusChain();
    if (previous != next && previous != button)
        setTabOrder(previous, button);
    // At once, not at the layout's next turn.
    button->show();
}

void ContentView::removeScreenToolbarItem(QAction *action)
{
    for (qsizetype i = 0; i < m_screenItems.size(); ++i) {
        if (m_screenItems.at(i).action != action)
            continue;
        QToolButton *button = m_screenItems.takeAt(i).button;
        button->hide();
        m_toolbarLayout->removeWidget(button);
        // Not at once: the action may be running from this very button's click.
        button->deleteLater();
        return;
    }
}

void ContentView::removeScreenToolbarItems()
{
    const QList<ScreenItem> items = std::exchange(m_screenItems, {});
    for (const ScreenItem &item : items) {
        item.button->hide();
        m_toolbarLayout->removeWidget(item.button);
        item.button->deleteLater();
    }
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen) {
        if (event->type() == QEvent::ActionAdded) {
            const auto *change = static_cast<QActionEvent *>(event);
            addScreenToolbarItem(change->action(), change->before());
        } else if (event->type() == QEvent::ActionRemoved) {
            removeScreenToolbarItem(static_cast<QActionEvent *>(event)->action());
        } else if (event->type() == QEvent::WindowTitleChange) {
            const QString shown = navigationTitle();
            if (shown != m_title->text()) {
                m_title->setText(shown);
                emit navigationTitleChanged(shown);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        checkOnboarding();
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateSettingsIcon();
}

void ContentView::updateSettingsIcon()
{
    m_settingsButton->setIcon(Design::symbolIcon(QStringLiteral("gear"),
        Design::legible(Design::secondary(palette()), palette(), Design::graphicContrast)));
}

void ContentView::checkOnboarding()
{
    if (m_onboarding.hasCompletedOnboarding())
        return;
    // A window blocked by the update-required dialog asks nothing; an alert over it does not
    // stop the question, which comes up over the alert.
    for (QDialog *sheet : WindowSheets::of(this).sheets()) {
        if (qobject_cast<UpdateRequiredView *>(sheet))
            return;
    }
    setShowOnboarding(true);
}

void ContentView::setShowOnboarding(bool show)
{
    if (show == m_showOnboarding)
        return;
    m_showOnboarding = show;
    emit showOnboardingChanged(show);

    if (!show) {
        if (OnboardingPermissionView *sheet = m_onboardingSheet) {
            m_onboardingSheet = nullptr;
            sheet->disconnect(this);
            sheet->done(QDialog::Accepted);
            sheet->deleteLater();
            // The user's next step is a link: the field takes the focus as the window comes back.
            passFocusRequest();
        }
        return;
    }

    // The sheet is built once the window's first frame is on screen: the window does not wait
    // for it, and it opens over the window.
    FirstFrame::whenShown(this, this, [this] { presentOnboardingSheet(); });
}

void ContentView::presentOnboardingSheet()
{
    if (!m_showOnboarding || m_onboardingSheet)
        return;
    auto *sheet = new OnboardingPermissionView(m_onboarding.downloadFolderPath(), window());
    m_onboardingSheet = sheet;
    connect(sheet, &OnboardingPermissionView::grantAccessRequested, this, [this] {
        QCoro::connect(grantFolderAccess(), this, [this] { setShowOnboarding(false); });
    });
    connect(sheet, &OnboardingPermissionView::skipRequested, this, [this] {
        completeOnboarding();
        setShowOnboarding(false);
    });
    // Closed by anything but its buttons: the question stays unanswered and comes back at the
    // next start.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_onboardingSheet == sheet)
            setShowOnboarding(false);
    });
    // A sheet, not a modal dialog, so that closing the window and Ctrl+Q still quit.
    WindowSheets::of(sheet->parentWidget()).present(sheet);
}

QCoro::Task<void> ContentView::grantFolderAccess()
{
    const QPointer<ContentView> self(this);
    co_await selectDownloadFolder();
    if (self)
        m_onboarding.completeOnboarding();
}

QCoro::Task<void> ContentView::selectDownloadFolder()
{
    co_await m_onboarding.selectDownloadFolder();
}

void ContentView::completeOnboarding()
{
    m_onboarding.completeOnboarding();
}
