#include "Utilities/DownloadError.h"

QString DownloadError::description() const
{
    switch (m_kind) {
    case Kind::unsupportedURL:
        return QStringLiteral("This site is not supported for downloading: ") + m_payload;
    case Kind::videoUnavailable:
        return m_payload;
    case Kind::invalidOutputPath:
        return QStringLiteral("Invalid download location: ") + m_payload;
    case Kind::ytdlpError:
        return ytdlpErrorMessage(m_payload);
    case Kind::networkFailure:
        return QStringLiteral(
            "Network error. Please check your internet connection and try again.");
    case Kind::rateLimited:
        return QStringLiteral("Too many requests \u2014 YouTube has temporarily limited downloads. "
                              "Wait 15\u201330 minutes, or enable browser cookies in Settings to "
                              "bypass this.");
    case Kind::diskSpaceExhausted:
        return QStringLiteral("Insufficient disk space. Please free up space and try again.");
    case Kind::timeout:
        return QStringLiteral("Download timed out. Please try again.");
    case Kind::folderNotWritable:
        return QStringLiteral("Cannot save to the download folder \u201c%1\u201d (%2). Please "
                              "make it writable or choose another folder in Settings.")
            .arg(m_payload, m_systemReason);
    case Kind::folderUnavailable:
        return QStringLiteral("The download folder \u201c%1\u201d is not available (%2) \u2014 it "
                              "may have been removed or disconnected. Please reconnect it or "
                              "choose another folder in Settings.")
            .arg(m_payload, m_systemReason);
    case Kind::fileNotMoved:
        return QStringLiteral("The finished file could not be moved into the download folder "
                              "\u201c%1\u201d (%2). Please check the folder and try again.")
            .arg(m_payload, m_systemReason);
    case Kind::incompleteStream:
        return QStringLiteral("Part of the stream could not be fetched. Please try again later.");
    case Kind::noFileProduced:
        return QStringLiteral("The download ended without saving a file. Please check the URL "
                              "and try again.");
    }
    return QString();
}

bool DownloadError::namesItsCause() const
{
    switch (m_kind) {
    case Kind::diskSpaceExhausted:
    case Kind::folderNotWritable:
    case Kind::folderUnavailable:
    case Kind::fileNotMoved:
    case Kind::incompleteStream:
    case Kind::noFileProduced:
        return true;
    default:
        return false;
    }
}

QString DownloadError::ytdlpErrorMessage(const QString &stderrText)
{
    struct Rule
    {
        const char *phrase;
        const char16_t *text;
        bool network = false;
    };
    static const Rule rules[] = {
        { "Unsupported URL", u"This site is not supported for downloading." },
        { "Unable to download webpage", u"Network error. Please check your internet connection.",
            true },
        { "Video unavailable",
            u"This video is private, deleted, or not available in your region." },
        { "HTTP Error 403",
            u"Access denied \u2014 this video may be geo-restricted. Try enabling browser cookies "
            u"in Settings." },
        { "HTTP Error 404",
            u"Video not found \u2014 the URL may be wrong or the video was removed." },
        { "No space left on device",
            u"Insufficient disk space. Please free up space and try again." },
    };
    // A page that came with an error status did not fail for want of a network.
    const bool statusGiven = stderrText.contains(QLatin1String("HTTP Error "));
    for (const Rule &rule : rules) {
        if (statusGiven && rule.network)
            continue;
        if (stderrText.contains(QLatin1String(rule.phrase)))
            return QString::fromUtf16(rule.text);
    }
    return QStringLiteral("Download failed. Please check the URL and try again.");
}
