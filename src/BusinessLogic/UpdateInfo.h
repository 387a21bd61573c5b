#pragma once

#include <QString>
#include <QUrl>

// The result of a release check.
struct UpdateInfo
{
    QString currentVersion; // empty when made by the release client; filled in by the updater
    QString latestVersion;
    QUrl downloadURL;
    QString releaseNotes;
    // Needed to check the download's integrity: the chosen asset's name and the address of the
    // release's digest list (empty when the release publishes none).
    QString assetName;
    QUrl checksumsURL;

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};
