#pragma once

#include "Utilities/AppError.h"

// A failure of the history database. The description is the database's own error text, led by
// the file's path when the file could not be opened.
class HistoryStoreError : public AppError
{
public:
    explicit HistoryStoreError(const QString &message, bool damagedFile = false)
        : m_message(message)
        , m_damagedFile(damagedFile)
    {
    }

    QString description() const override;
    // SQLite found the file itself damaged: corrupt, or not a database at all.
    bool isDamagedFile() const { return m_damagedFile; }

private:
    QString m_message;
    bool m_damagedFile;
};
