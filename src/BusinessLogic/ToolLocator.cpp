#include "BusinessLogic/ToolLocator.h"

#include <QFileInfo>

namespace ToolLocator {

QStringList ffmpegCandidates(const QString &applicationFolder)
{
    QStringList candidates;
    if (!applicationFolder.isEmpty())
        candidates << applicationFolder + QStringLiteral("/ffmpeg");
    candidates << QStringLiteral("/opt/homebrew/bin/ffmpeg")
               << QStringLiteral("/usr/local/bin/ffmpeg") << QStringLiteral("/usr/bin/ffmpeg");
    return candidates;
}

QStringList denoCandidates(const QString &applicationFolder, const QString &homeFolder)
{
    QStringList candidates;
    if (!applicationFolder.isEmpty())
        candidates << applicationFolder + QStringLiteral("/deno");
    candidates << QStringLiteral("/opt/homebrew/bin/deno") << QStringLiteral("/usr/local/bin/deno");
    if (!homeFolder.isEmpty())
        candidates << homeFolder + QStringLiteral("/.deno/bin/deno");
    return candidates;
}

std::optional<QString> firstExisting(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

} // namespace ToolLocator
