#pragma once

#include "Models/RawValue.h"

// The job list's filters, in the order of their buttons. The raw value is also the button text;
// fromRawValue<DownloadFilter>() accepts exactly the four raw values.
enum class DownloadFilter { all, downloading, queued, completed };

QString rawValue(DownloadFilter filter);
QString displayName(DownloadFilter filter);
template <> const QList<DownloadFilter> &allCases<DownloadFilter>();
