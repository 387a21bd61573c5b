#pragma once

#include "Services/UpdaterController.h"

// On Linux the system's package manager updates the application, so there is no update cycle
// to start and the application cannot check for updates itself.
class LinuxUpdaterController final : public UpdaterController
{
public:
    void startUpdater() override;
    bool canCheckForUpdates() const override;
};
