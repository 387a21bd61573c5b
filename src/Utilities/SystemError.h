#pragma once

#include "Utilities/AppError.h"

// A failure reported by the operating system or a library, carried with its own text.
class SystemError : public AppError
{
public:
    explicit SystemError(const QString &text)
        : m_text(text)
    {
    }
    QString description() const override { return m_text; }

private:
    QString m_text;
};
