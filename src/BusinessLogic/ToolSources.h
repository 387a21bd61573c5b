#pragma once

#include "Platform/PlatformProfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Where ffmpeg and Deno come from and where they are looked for, per platform. Pure functions,
// so the rules of every platform can be tested on any machine.
namespace ToolSources {

// Machines whose uname name contains "arm" or, failing that, "aarch" count as 64-bit ARM.
bool isArmMachine(const QString &machine);

// Deno's release target for the machine ("x86_64-unknown-linux-gnu", "aarch64-apple-darwin", ...).
QString denoTargetTriple(Platform platform, const QString &machine);

// System copies, in the order they are searched.
QStringList ffmpegSystemPaths();
QStringList denoSystemPaths(const QString &homeFolder);

// "<base>/repos/denoland/deno/releases/latest".
QUrl denoReleaseEndpoint(const QUrl &apiBase);

struct DenoAsset
{
    QString name;
    QUrl downloadURL;
    QUrl checksumURL; // the asset named like this one plus ".sha256sum"; empty when absent
};

// The asset named exactly "deno-<triple>.zip" when the release lists it; else, walking the
// release's "assets" in order, the first whose name contains the triple, ends with ".zip" and
// does not contain "debug". None when the body is not such a release, no asset matches, or the
// chosen asset's address is missing, does not parse or is not a secure address.
std::optional<DenoAsset> findDenoAsset(const QByteArray &releaseBody, const QString &triple);

// How a tool sits in its downloaded archive.
enum class ArchiveLayout {
    topLevel, // "<tool>" at the archive's top level
    singleFolderBin, // "<the archive's single top-level folder>/bin/<tool>"
};

struct FFmpegSource
{
    QUrl archiveURL;
    QString archiveName;
    QUrl checksumsURL; // the release folder's digest list; empty when the source publishes none
    ArchiveLayout layout;
};

// macOS: the static-build site's zip (its address relative to siteOrFolder), no digest list.
// Linux: the yt-dlp project's FFmpeg builds in the release folder siteOrFolder.
FFmpegSource ffmpegSource(Platform platform, const QString &machine, const QUrl &siteOrFolder);

} // namespace ToolSources
