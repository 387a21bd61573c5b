#include "Utilities/HistoryStoreError.h"

QString HistoryStoreError::description() const
{
    return m_message;
}
