#pragma once

#include "Services/UpdaterController.h"

#include <QObject>
#include <memory>

// The application's one contact with its self-update framework: starts the updater when made
// and publishes once whether it can check for updates.
class UpdaterManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    // With the platform's standard controller.
    explicit UpdaterManager(QObject *parent = nullptr);
    explicit UpdaterManager(
        std::unique_ptr<UpdaterController> controller, QObject *parent = nullptr);
    ~UpdaterManager() override;

    const UpdaterController &updaterController() const { return *m_updaterController; }
    // The controller's answer when this object was made; later changes are not followed.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

signals:
    void canCheckForUpdatesChanged(bool canCheckForUpdates);

private:
    void setCanCheckForUpdates(bool value);

    std::unique_ptr<UpdaterController> m_updaterController;
    bool m_canCheckForUpdates = false;
};
