#include "BusinessLogic/VideoThumbnail.h"

#include "Utilities/VideoSite.h"

#include <QList>
#include <QPair>
#include <QUrlQuery>
#include <QVarLengthArray>

#include <algorithm>
#include <string_view>

namespace VideoThumbnail {

namespace {

// Whether the link's host can name the video site. In a link written in plain ASCII without
// percent escapes or IDNA labels the host is a piece of the text, up to case, so a link whose text
// names none of the site's domains has none of them in its host either: links of other sites
// are answered without being parsed, which matters for a playlist of thousands of them.
bool mayNameTheSite(QStringView link)
{
    QVarLengthArray<char, 256> lower(link.size());
    for (qsizetype i = 0; i < link.size(); ++i) {
        const char16_t c = link[i].unicode();
        if (c >= 0x80 || c == u'%')
            return true;
        lower[i] = char(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    const std::string_view text(lower.data(), std::size_t(lower.size()));
    for (const QLatin1String name : { QLatin1String("xn--"), VideoSite::mainDomain,
             VideoSite::noCookieDomain, VideoSite::shortLinkDomain }) {
        if (text.find(std::string_view(name.data(), std::size_t(name.size()))) != text.npos)
            return true;
    }
    return false;
}

} // namespace

std::optional<QUrl> thumbnailURL(const QString &link, const QUrl &thumbnailHost)
{
    if (!mayNameTheSite(link))
        return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();

    QString videoID;
    if (host.contains(VideoSite::mainDomain) || host.contains(VideoSite::noCookieDomain)) {
        const QString path = url.path(QUrl::FullyDecoded);
        const QString shortsPrefix = QStringLiteral("/shorts/");
        if (path.startsWith(shortsPrefix)) {
            videoID = path.mid(shortsPrefix.size()).section(QLatin1Char('/'), 0, 0);
        } else {
            if (!url.hasQuery())
                return std::nullopt;
            const QList<QPair<QString, QString>> items
                = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
            const auto item = std::find_if(items.cbegin(), items.cend(),
                [](const QPair<QString, QString> &pair) { return pair.first == u"v"; });
            if (item == items.cend())
                return std::nullopt;
            videoID = item->second;
        }
    } else if (host.contains(VideoSite::shortLinkDomain)) {
        videoID = url.path(QUrl::FullyDecoded).mid(1);
    } else {
        return std::nullopt;
    }
    if (videoID.isEmpty())
        return std::nullopt;

    QString base = thumbnailHost.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl address(base + QStringLiteral("/vi/") + videoID + QStringLiteral("/hqdefault.jpg"),
        QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}

} // namespace VideoThumbnail
