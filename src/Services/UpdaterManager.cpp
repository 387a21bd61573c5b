/*
 * Owns an updater controller, starts it on construction and copies its canCheckForUpdates answer
 * once.
 */
#include "Services/UpdaterManager.h"

UpdaterManager::UpdaterManager(QObject *parent)
    : UpdaterManager(UpdaterController::createStandard(), parent)
{
}

UpdaterManager::UpdaterManager(std::unique_ptr<UpdaterController> controller, QObject *parent)
    : QObject(parent)
    , m_updaterController(std::move(controller))
{
    m_updaterController->startUpdater();
    setCanCheckForUpdates(m_updaterController->canCheckForUpdates());
}

UpdaterManager::~UpdaterManager() = default;

void UpdaterManager::setCanCheckForUpdates(bool value)
{
    // The field starts at false, so a controller that answers false emits nothing; only a true
    // answer emits the change signal.
    if (m_canCheckForUpdates == value)
        return;
    m_canCheckForUpdates = value;
    emit canCheckForUpdatesChanged(value);
}
