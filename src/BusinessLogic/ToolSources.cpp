#include "BusinessLogic/ToolSources.h"

#include "Services/Endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace ToolSources {

namespace {
QUrl withPath(const QUrl &base, const QString &path)
{
    QString text = base.toString();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text + path);
}

// Only addresses that may be downloaded from count: a release listing could name any scheme.
std::optional<QUrl> parseURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !Endpoints::isSecureAddress(url))
        return std::nullopt;
    return url;
}
} // namespace

bool isArmMachine(const QString &machine)
{
    return machine.contains(QLatin1String("arm")) || machine.contains(QLatin1String("aarch"));
}

QString denoTargetTriple(Platform platform, const QString &machine)
{
    const QString cpu
        = isArmMachine(machine) ? QStringLiteral("aarch64") : QStringLiteral("x86_64");
    switch (platform) {
    case Platform::macOS:
        return cpu + QStringLiteral("-apple-darwin");
    case Platform::Linux:
        return cpu + QStringLiteral("-unknown-linux-gnu");
    }
    return QString();
}

QStringList ffmpegSystemPaths()
{
    return { QStringLiteral("/opt/homebrew/bin/ffmpeg"), QStringLiteral("/usr/local/bin/ffmpeg"),
        QStringLiteral("/usr/bin/ffmpeg") };
}

QStringList denoSystemPaths(const QString &homeFolder)
{
    return { QStringLiteral("/opt/homebrew/bin/deno"), QStringLiteral("/usr/local/bin/deno"),
        homeFolder + QStringLiteral("/.deno/bin/deno") };
}

QUrl denoReleaseEndpoint(const QUrl &apiBase)
{
    return withPath(apiBase, QStringLiteral("/repos/denoland/deno/releases/latest"));
}

std::optional<DenoAsset> findDenoAsset(const QByteArray &releaseBody, const QString &triple)
{
    const QJsonDocument document = QJsonDocument::fromJson(releaseBody);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue assetsValue = document.object().value(QStringLiteral("assets"));
    if (!assetsValue.isArray())
        return std::nullopt;
    const QJsonArray assets = assetsValue.toArray();
    const auto nameOf = [](const QJsonValue &value) {
        return value.toObject().value(QStringLiteral("name")).toString();
    };

    // The listing's order decides nothing when the command-line program's own archive is there:
    // "denort-<triple>.zip" (a runtime without the command line) matches the general rule too.
    const QString exactName = QStringLiteral("deno-") + triple + QStringLiteral(".zip");
    auto chosen = std::find_if(assets.begin(), assets.end(),
        [&](const QJsonValue &value) { return nameOf(value) == exactName; });
    if (chosen == assets.end())
        chosen = std::find_if(assets.begin(), assets.end(), [&](const QJsonValue &value) {
            const QString name = nameOf(value);
            return name.contains(triple) && name.endsWith(QLatin1String(".zip"))
                && !name.contains(QLatin1String("debug"));
        });
    if (chosen == assets.end())
        return std::nullopt;

    const QString name = nameOf(*chosen);
    const QJsonValue address = chosen->toObject().value(QStringLiteral("browser_download_url"));
    const std::optional<QUrl> url
        = address.isString() ? parseURL(address.toString()) : std::nullopt;
    if (!url)
        return std::nullopt;
    DenoAsset found { name, *url, QUrl() };
    const QString checksumName = name + QStringLiteral(".sha256sum");
    for (const QJsonValue &other : assets) {
        if (nameOf(other) == checksumName) {
            found.checksumURL = parseURL(
                other.toObject().value(QStringLiteral("browser_download_url")).toString())
                                    .value_or(QUrl());
            break;
        }
    }
    return found;
}

FFmpegSource ffmpegSource(Platform platform, const QString &machine, const QUrl &siteOrFolder)
{
    FFmpegSource source;
    switch (platform) {
    case Platform::macOS:
        source.archiveName = QStringLiteral("zip");
        source.archiveURL = withPath(siteOrFolder, QStringLiteral("/ffmpeg/getrelease/ffmpeg/zip"));
        source.layout = ArchiveLayout::topLevel;
        break;
    case Platform::Linux:
        source.archiveName = isArmMachine(machine)
            ? QStringLiteral("ffmpeg-master-latest-linuxarm64-gpl.tar.xz")
            : QStringLiteral("ffmpeg-master-latest-linux64-gpl.tar.xz");
        source.archiveURL = withPath(siteOrFolder, QLatin1Char('/') + source.archiveName);
        source.checksumsURL = withPath(siteOrFolder, QStringLiteral("/checksums.sha256"));
        source.layout = ArchiveLayout::singleFolderBin;
        break;
    }
    return source;
}

} // namespace ToolSources
