/*
 * Leaves updating to the system: starting does nothing and checking is never offered.
 */
#include "Services/LinuxUpdaterController.h"

void LinuxUpdaterController::startUpdater()
{
}

bool LinuxUpdaterController::canCheckForUpdates() const
{
    return false;
}
