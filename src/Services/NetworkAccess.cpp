#include "Services/NetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace NetworkAccess {

QNetworkAccessManager *shared()
{
    // Never deleted: it must outlive every coroutine that still holds a reply from it.
    static QNetworkAccessManager *const manager = [] {
        auto *created = new QNetworkAccessManager;
        if (const QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return manager;
}

} // namespace NetworkAccess
