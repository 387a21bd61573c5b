#include "Services/UpdaterController.h"

#include "Services/LinuxUpdaterController.h"

std::unique_ptr<UpdaterController> UpdaterController::createStandard()
{
    // No self-update framework is built in yet on any platform.
    return std::make_unique<LinuxUpdaterController>();
}
