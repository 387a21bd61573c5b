#include "Platform/PlatformProfile.h"

#include <sys/utsname.h>

namespace PlatformProfile {

QString machineName()
{
    struct utsname info
    {
    };
    if (uname(&info) != 0)
        return QString();
    return QString::fromLatin1(info.machine);
}

QString permissionDeniedText(Platform platform, const QString &applicationFolder)
{
    if (platform == Platform::macOS)
        return QStringLiteral(
            "Permission denied. Please grant Zelp access to the Application Support directory.");
    if (applicationFolder.isEmpty())
        return QStringLiteral("Permission denied. Please grant Zelp access to its data folder.");
    return QStringLiteral("Permission denied. Please grant Zelp access to its data folder (%1).")
        .arg(applicationFolder);
}

QString applicationFolderNotFoundText(Platform platform)
{
    if (platform == Platform::macOS)
        return QStringLiteral("Could not locate Application Support directory");
    return QStringLiteral("Could not locate the data folder (~/.local/share)");
}

QString cookiePromptNote(Platform platform)
{
    if (platform == Platform::macOS)
        return QString::fromUtf8("Click \"Always Allow\" if prompted \u2014 required to use your "
                                 "browser cookies for seamless downloads.");
    return QString::fromUtf8("Enter your keyring password if prompted \u2014 required to use your "
                             "browser cookies for seamless downloads.");
}

} // namespace PlatformProfile
