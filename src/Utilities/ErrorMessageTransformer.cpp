#include "Utilities/ErrorMessageTransformer.h"

#include <initializer_list>

namespace {
bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}
} // namespace

QString ErrorMessageTransformer::transform(const QString &failureText)
{
    const QString text = failureText.trimmed();

    struct Rule
    {
        std::initializer_list<const char *> anyOf;
        const char16_t *message;
        std::initializer_list<const char *> noneOf = {};
    };
    static const Rule rules[] = {
        { { "Unsupported URL" }, u"This site is not supported for downloading." },
        // yt-dlp says "Unable to download webpage" whenever the page did not come, also when
        // the server answered with an error status; then the status tells what went wrong.
        { { "Unable to download webpage" },
            u"Network error. Please check your internet connection.",
            { "HTTP Error", "403 Forbidden", "404 Not Found", "429 Too Many Requests",
                "500 Internal Server Error", "503 Service Unavailable" } },
        { { "Video unavailable" },
            u"This video is private, deleted, or not available in your region." },
        { { "HTTP Error 403", "403 Forbidden" },
            u"Access denied \u2014 this video may be geo-restricted. Try enabling browser cookies "
            u"in Settings." },
        { { "HTTP Error 404", "404 Not Found" },
            u"Video not found. The URL may be incorrect or the video was removed." },
        { { "HTTP Error 429", "429 Too Many Requests" },
            u"Too many requests \u2014 YouTube has temporarily limited downloads. Wait 15\u201330 "
            u"minutes, "
            u"or enable browser cookies in Settings." },
        { { "HTTP Error 500", "500 Internal Server Error" },
            u"Server error. The video site is experiencing issues. Please try again later." },
        { { "HTTP Error 503", "503 Service Unavailable" },
            u"Service temporarily unavailable. Please try again later." },
        { { "HTTP Error" }, u"Network error occurred. Please try again." },
        { { "No space left on device", "Disk quota exceeded" },
            u"Insufficient disk space. Please free up space and try again." },
        { { "timed out", "timeout" },
            u"Connection timed out. Please check your internet connection and try again." },
        { { "SSL", "certificate" },
            u"Secure connection error. Please check your internet connection." },
        { { "requires payment", "premium", "members-only" },
            u"This content requires a subscription or payment on the source site." },
        { { "not available in your country", "geo-restricted" },
            u"This video is not available in your region." },
    };
    for (const Rule &rule : rules) {
        if (containsAny(text, rule.anyOf) && !containsAny(text, rule.noneOf))
            return QString::fromUtf16(rule.message);
    }
    if (text.contains(QLatin1String("age")) && text.contains(QLatin1String("restrict")))
        return QStringLiteral("This video is age-restricted and cannot be downloaded.");
    if (text.contains(QLatin1String("live")) && containsAny(text, { "stream", "broadcast" }))
        return QStringLiteral("Live streams cannot be downloaded while they are ongoing.");
    if (text.isEmpty())
        return QStringLiteral("An unknown error occurred.");
    return QStringLiteral("Download failed. Please check the URL and try again.");
}
