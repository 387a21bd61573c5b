#include "Views/SettingsView.h"

#include "Services/AppVersionProvider.h"
#include "Services/Endpoints.h"
#include "Views/Design.h"
#include "Views/SettingsSections.h"
#include "Views/SlimScrollBarStyle.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The form keeps a readable line length in a wide window and centres itself.
constexpr int maximumFormWidth = 680;
constexpr int formMargin = 24;
constexpr int sectionSpacing = 22;
} // namespace

SettingsView::About SettingsView::standardAbout()
{
    return About { AppVersionProvider::standard().shortVersion(),
        Endpoints::fromEnvironment().websiteURL };
}

QString SettingsView::appVersion(const std::optional<QString> &shortVersion)
{
    return shortVersion.value_or(QStringLiteral("1.0.0"));
}

SettingsView::SettingsView(
    SettingsViewModel &viewModel, UpdaterManager *updaterManager, QWidget *parent)
    : SettingsView(viewModel, updaterManager, standardAbout(), parent)
{
}

SettingsView::SettingsView(SettingsViewModel &viewModel, UpdaterManager *updaterManager,
    const About &about, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_updaterManager(updaterManager)
    , m_scrollArea(new QScrollArea(this))
{
    setWindowTitle(tr("Settings"));
    setMinimumSize(500, 400);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scrollArea);
    // The page is no Tab stop: it would take the focus without showing it. Tab brings each
    // control into view as it reaches it.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setAccessibleName(tr("Settings"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SlimScrollBarStyle::install(m_scrollArea);

    auto *page = new QWidget;
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(formMargin, formMargin - 4, formMargin, formMargin);
    auto *form = new QWidget(page);
    form->setObjectName(QStringLiteral("settingsForm"));
    form->setMaximumWidth(maximumFormWidth);
    centring->addStretch(0);
    centring->addWidget(form, 1);
    centring->addStretch(0);

    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(sectionSpacing);
    sections->addWidget(new DownloadsSection(m_viewModel, form));
    sections->addWidget(new EngineSection(m_viewModel, form));
    sections->addWidget(new AdvancedSection(m_viewModel, form));
    sections->addWidget(new SubtitlesSection(m_viewModel, form));
    sections->addWidget(new AboutSection(appVersion(about.appVersion), about.websiteURL, form));
    sections->addWidget(new ErrorSection(m_viewModel, form));
    sections->addStretch(1);

    m_scrollArea->setWidget(page);
    // The form stands on the window colour.
    m_scrollArea->viewport()->setBackgroundRole(QPalette::Window);
    m_scrollArea->viewport()->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    page->setAutoFillBackground(true);
}

SettingsView::~SettingsView() = default;

#include "moc_SettingsView.cpp"
