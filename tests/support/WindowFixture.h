#pragma once

// The window's parts over real services, for the Views tests: a download manager over the fake
// yt-dlp with its own history and settings files, an updater against a loopback release API, the
// three view models the window reads, a folder picker that answers what the test says, and a
// thumbnail loader for the screens that show cards.
// Header-only: it needs the view-model library, which only the Views tests link.

#include "ManagerHarness.h"
#include "ToolFixture.h"

#include "ViewModels/DownloadViewModel.h"
#include "ViewModels/FolderPicker.h"
#include "ViewModels/OnboardingViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/ThumbnailLoader.h"

#include <QCoroTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTest>
#include <QUuid>

#include <chrono>
#include <memory>

class ScriptedFolderPicker : public FolderPicker
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &title) override
    {
        titles.append(title);
        std::optional<QString> chosen = answer;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        co_return chosen;
    }

    std::optional<QString> answer;
    // How long the user takes to answer.
    std::chrono::milliseconds delay { 0 };
    QStringList titles;
};

struct WindowFixture
{
    WindowFixture()
    {
        downloadViewModel = std::make_unique<DownloadViewModel>(harness.manager());
        SettingsViewModel::Timings quiet;
        quiet.startupDelay = std::chrono::hours(24);
        settingsViewModel
            = std::make_unique<SettingsViewModel>(harness.config(), *tools.updater, picker, quiet);
        onboarding
            = std::make_unique<OnboardingViewModel>(harness.config(), *settingsViewModel, picker);
    }

    ~WindowFixture()
    {
        onboarding.reset();
        settingsViewModel.reset();
        downloadViewModel.reset();
        harness.drain();
    }

    QSettings &settings() { return *harness.config().defaults(); }

    // A queued job in the download list, as the engine files one. False when it was not
    // delivered in time.
    bool publishQueuedJob(const QString &title, const QString &url)
    {
        DownloadJob job;
        job.id = QUuid::createUuid();
        job.url = url;
        job.title = title;
        job.status = DownloadStatus::queued();
        auto &stream = harness.manager().updateStream();
        stream.publish(job);
        return QTest::qWaitFor([&stream] { return stream.pendingCount() == 0; });
    }

    ToolFixture tools;
    ManagerHarness harness;
    ScriptedFolderPicker picker;
    std::unique_ptr<DownloadViewModel> downloadViewModel;
    std::unique_ptr<SettingsViewModel> settingsViewModel;
    std::unique_ptr<OnboardingViewModel> onboarding;
    QNetworkAccessManager network;
    ThumbnailLoader thumbnails { network };
};
