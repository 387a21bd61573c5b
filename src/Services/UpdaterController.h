#pragma once

#include <memory>

// The application's self-update framework as UpdaterManager needs it: an updater that can be
// started and that says whether it can check for updates.
class UpdaterController
{
public:
    virtual ~UpdaterController() = default;

    // Starts the framework's own update cycle (when, what it shows and where it looks are the
    // framework's business).
    virtual void startUpdater() = 0;
    virtual bool canCheckForUpdates() const = 0;

    // The platform's standard controller.
    static std::unique_ptr<UpdaterController> createStandard();
};
