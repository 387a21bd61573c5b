#include "Utilities/URLValidator.h"

#include <QStringView>

bool URLValidator::isBlank(const QString &text)
{
    return QStringView(text).trimmed().isEmpty();
}
