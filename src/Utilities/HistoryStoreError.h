#pragma once

#include "Utilities/AppError.h"

// A failure of the history database. The description is the database's own error text, led by
// the file's path when the file could not be opened.
class HistoryStoreError : public AppError
{
public:
    explicit HistoryStoreError(const QString &message)
        : m_message(message)
    {
    }

    QString description() const override;

private:
    QString m_message;
};
