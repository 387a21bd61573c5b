#include "Utilities/AppError.h"

const char *AppError::what() const noexcept
{
    m_what = description().toUtf8();
    return m_what.constData();
}
