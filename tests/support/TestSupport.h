#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace TestSupport {

// A helper program built with the tests (tests/support/programs/<name>.cpp).
inline QString programPath(const QString &name)
{
    return QStringLiteral(ZELP_TEST_PROGRAM_DIR) + QLatin1Char('/') + name;
}

inline QString sourceDir()
{
    return QStringLiteral(ZELP_TEST_SOURCE_DIR);
}

// The names of the download runs' private folders in a download folder.
inline QStringList runFolders(const QString &downloads)
{
    return QDir(downloads).entryList({ QStringLiteral(".zelp-run-*") },
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A new name of the form a run folder's has.
inline QString newRunFolderName()
{
    return QStringLiteral(".zelp-run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// This process's resident memory now, from /proc/self/status; 0 when it cannot be read.
inline qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace TestSupport
