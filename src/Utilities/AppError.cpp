#include "Utilities/AppError.h"

const char *AppError::what() const noexcept
{
    m_what = description().toUtf8();
    return m_what.constData();
}

QString AppError::userText(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->description();
    return QString::fromUtf8(error.what());
}
