/*
 * Maps each DownloadFilter to its raw string and lists the cases in button order; the display name
 * is simply the raw value.
 */
#include "ViewModels/DownloadFilter.h"

QString rawValue(DownloadFilter filter)
{
    switch (filter) {
    case DownloadFilter::all:
        return QStringLiteral("All");
    case DownloadFilter::downloading:
        return QStringLiteral("Downloading");
    case DownloadFilter::queued:
        return QStringLiteral("Queued");
    case DownloadFilter::completed:
        return QStringLiteral("Completed");
    }
    // Reached only when the value is none of the four named enumerators; the result is then an
    // empty string.
    return QString();
}

QString displayName(DownloadFilter filter)
{
    return rawValue(filter);
}

template <> const QList<DownloadFilter> &allCases<DownloadFilter>()
{
    static const QList<DownloadFilter> cases {
        DownloadFilter::all,
        DownloadFilter::downloading,
        DownloadFilter::queued,
        DownloadFilter::completed,
    };
    return cases;
}
