#pragma once

#include <QString>

// One downloadable file of a release, as the release API lists it.
struct GitHubAsset
{
    QString name;
    QString browserDownloadUrl;

    friend bool operator==(const GitHubAsset &, const GitHubAsset &) = default;
};
