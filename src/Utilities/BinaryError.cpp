#include "Utilities/BinaryError.h"

QString BinaryError::description() const
{
    switch (m_kind) {
    case Kind::downloadFailed:
        return QStringLiteral("Failed to download yt-dlp: ") + m_payload
            + QStringLiteral(". Please check your internet connection.");
    case Kind::updateFailed:
        return QStringLiteral("Failed to update yt-dlp: ") + m_payload
            + QStringLiteral(". Continuing with current version.");
    case Kind::executionFailed:
        return executionFailureMessage(m_payload);
    case Kind::binaryNotFound:
        return QStringLiteral("yt-dlp not found. Zelp will attempt to download it automatically.");
    case Kind::permissionDenied:
        return PlatformProfile::permissionDeniedText(m_platform, m_payload);
    }
    return QString();
}

QString BinaryError::executionFailureMessage(const QString &stderrText)
{
    if (stderrText.contains(QLatin1String("command not found"))
        || stderrText.contains(QLatin1String("No such file")))
        return QStringLiteral("yt-dlp binary not found or not executable.");
    if (stderrText.contains(QLatin1String("Permission denied")))
        return QStringLiteral("Permission denied when executing yt-dlp.");
    return QStringLiteral("Failed to execute yt-dlp. Please check the installation.");
}
