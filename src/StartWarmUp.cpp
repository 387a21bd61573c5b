/*
 * Runs three loading steps on a jthread so that Qt's SQLite driver, font list and image plugins
 * are ready before the main thread needs them; the stop request is checked between steps.
 */
#include "StartWarmUp.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QSqlDatabase>

namespace StartWarmUp {

std::jthread start()
{
    return std::jthread([](const std::stop_token &stop) {
        const QString probe = QStringLiteral("zelp-warm-up");
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
        // The connection is removed at once; only the loaded driver is wanted.
        QSqlDatabase::removeDatabase(probe);
        if (stop.stop_requested())
            return;
        QFontDatabase::families();
        if (stop.stop_requested())
            return;
        // Nothing to read: each plugin is loaded to be asked.
        QByteArray nothing;
        QBuffer device(&nothing);
        device.open(QIODevice::ReadOnly);
        QImageReader(&device).canRead();
    });
}

} // namespace StartWarmUp
