/*
 * Reads the machine name from uname(2), and returns an empty string when the call fails.
 */
#include "Services/PlatformProfile.h"

#include <sys/utsname.h>

namespace PlatformProfile {

QString machineName()
{
    struct utsname info {};
    if (uname(&info) != 0)
        return QString();
    return QString::fromLatin1(info.machine);
}

} // namespace PlatformProfile
