#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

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

} // namespace TestSupport
