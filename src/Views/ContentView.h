#pragma once

#include "ViewModels/NavigationSection.h"
#include "Views/OnboardingPermissionView.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DownloadViewModel;
class QAction;
class QHBoxLayout;
class OnboardingViewModel;
class QLabel;
class QSplitter;
class QToolButton;
class SidebarView;
class StyledLabel;

// The window's root: the sidebar with the five sections, and the detail area with the chosen
// section's screen under its title and the settings button. It owns the selected section and the
// new-download trigger, and asks the first-run question when it appears.
//
// The screens come from one factory per section and are built anew each time their section is
// shown, so a screen keeps nothing across section changes that its view model does not hold. A
// screen with a `focusRequested` property (bool, with a notify signal) takes the new-download
// trigger: it is set to true there, and the screen sets it back to false once it has consumed it.
// A screen's own widget actions (QWidget::addAction) are its toolbar items: while it is shown,
// each has a button in the toolbar, before the settings button.
class ContentView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool newDownloadAction READ newDownloadAction WRITE setNewDownloadAction NOTIFY
            newDownloadActionChanged)

public:
    using ScreenFactory = std::function<QWidget *(QWidget *parent)>;
    struct Screens
    {
        ScreenFactory downloads;
        ScreenFactory history; // every record
        ScreenFactory music; // the "MP3" records
        ScreenFactory videos; // the "MP4" records
        ScreenFactory settings;
    };

    // Both view models must outlive the view.
    ContentView(DownloadViewModel &downloadViewModel, OnboardingViewModel &onboarding,
        Screens screens, QWidget *parent = nullptr);
    ~ContentView() override;

    static constexpr QSize minimumContentSize { 800, 600 };

    std::optional<NavigationSection> selectedSection() const { return m_selectedSection; }
    void setSelectedSection(std::optional<NavigationSection> section);

    bool newDownloadAction() const { return m_newDownloadAction; }
    void setNewDownloadAction(bool value);

    // The navigation title of the detail area: the section's title; for Settings the screen's own
    // title (its window title); empty when nothing is selected.
    QString navigationTitle() const;
    // The screen on show (the "Select a section" text when nothing is selected).
    QWidget *currentScreen() const { return m_screen; }

    SidebarView *sidebar() const { return m_sidebar; }
    QToolButton *settingsToolbarItem() const { return m_settingsButton; }
    // The buttons of the shown screen's actions, in the screen's order.
    QList<QToolButton *> screenToolbarItems() const;
    QSplitter *splitter() const { return m_splitter; }

    // The first run: the question is due while its flag is unset.
    bool showOnboarding() const { return m_showOnboarding; }
    void setShowOnboarding(bool show);
    OnboardingPermissionView *onboardingSheet() const { return m_onboardingSheet; }
    void checkOnboarding();
    QCoro::Task<void> grantFolderAccess();
    QCoro::Task<void> selectDownloadFolder();
    void completeOnboarding();

    // The application's version, or "1.0.0" when it has none.
    static QString appVersion();

signals:
    void selectedSectionChanged(std::optional<NavigationSection> section);
    void newDownloadActionChanged(bool value);
    void navigationTitleChanged(const QString &title);
    void showOnboardingChanged(bool show);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void screenFocusRequestChanged();

private:
    void showScreen();
    void presentOnboardingSheet();
    QWidget *buildScreen(NavigationSection section);
    void passFocusRequest();
    void updateSettingsIcon();
    void addScreenToolbarItem(QAction *action, QAction *before);
    void removeScreenToolbarItem(QAction *action);
    void removeScreenToolbarItems();

    DownloadViewModel &m_downloadViewModel;
    OnboardingViewModel &m_onboarding;
    Screens m_screens;

    std::optional<NavigationSection> m_selectedSection = NavigationSection::downloads;
    bool m_newDownloadAction = false;
    bool m_showOnboarding = false;

    QSplitter *m_splitter = nullptr;
    SidebarView *m_sidebar = nullptr;
    StyledLabel *m_title = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QHBoxLayout *m_toolbarLayout = nullptr;
    struct ScreenItem
    {
        QAction *action; // only compared: a dying action has left its button already
        QToolButton *button;
    };
    QList<ScreenItem> m_screenItems;
    QWidget *m_screenHost = nullptr;
    QPointer<QWidget> m_screen;
    QPointer<OnboardingPermissionView> m_onboardingSheet;
};
