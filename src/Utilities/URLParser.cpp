#include "Utilities/URLParser.h"

#include "Utilities/VideoSite.h"

#include <QLatin1String>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace {
// Where the parts of a link lie in its text, following the generic syntax's own decomposition
// (RFC 3986, appendix B). Working on the text itself lets a rebuilt link keep every other part
// exactly as the user wrote it.
struct LinkParts
{
    QStringView host;
    QStringView path;
    qsizetype queryStart = -1; // index of the '?', -1 when there is no query
    qsizetype queryEnd = 0; // index of the '#' or the end of the text
};

LinkParts split(QStringView link)
{
    LinkParts parts;
    const qsizetype fragmentStart = [&] {
        const qsizetype hash = link.indexOf(u'#');
        return hash < 0 ? link.size() : hash;
    }();
    parts.queryStart = link.first(fragmentStart).indexOf(u'?');
    parts.queryEnd = fragmentStart;
    const qsizetype hierarchyEnd = parts.queryStart < 0 ? fragmentStart : parts.queryStart;

    qsizetype pos = 0;
    for (qsizetype i = 0; i < hierarchyEnd; ++i) {
        const QChar c = link[i];
        if (c == u':') {
            if (i > 0)
                pos = i + 1;
            break;
        }
        if (c == u'/')
            break;
    }
    if (link.sliced(pos, hierarchyEnd - pos).startsWith(u"//")) {
        const qsizetype authorityStart = pos + 2;
        qsizetype authorityEnd = link.first(hierarchyEnd).indexOf(u'/', authorityStart);
        if (authorityEnd < 0)
            authorityEnd = hierarchyEnd;
        QStringView authority = link.sliced(authorityStart, authorityEnd - authorityStart);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0)
            authority = authority.sliced(at + 1);
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            parts.host = close < 0 ? authority : authority.first(close + 1);
        } else {
            const qsizetype colon = authority.indexOf(u':');
            parts.host = colon < 0 ? authority : authority.first(colon);
        }
        pos = authorityEnd;
    }
    parts.path = link.sliced(pos, hierarchyEnd - pos);
    return parts;
}

QString decoded(QStringView component)
{
    if (!component.contains(u'%'))
        return component.toString();
    return QUrl::fromPercentEncoding(component.toUtf8());
}

// The first query item named "v", as its text after the '=' (still percent-encoded); none when
// there is no such item or the first one has no '=' at all.
std::optional<QStringView> videoValue(QStringView query)
{
    for (QStringView item : query.tokenize(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView name = equals < 0 ? item : item.first(equals);
        if (decoded(name) != QLatin1String("v"))
            continue;
        if (equals < 0)
            return std::nullopt;
        return item.sliced(equals + 1);
    }
    return std::nullopt;
}

// A link that does not parse as an address is passed on untouched.
bool parses(const QString &link)
{
    return QUrl(link, QUrl::StrictMode).isValid();
}

QString joined(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    QString text;
    text.reserve(size);
    for (QStringView part : parts)
        text.append(part);
    return text;
}

// Characters that reorder how text is shown (RFC 3987 forbids them in a link): an override makes
// a link read backwards in the field and on the card.
bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// Characters of no width (space, non-joiner, joiner, word joiner, and the byte order mark that
// editors leave at the start): a link copied from a chat or a page can carry them unseen, and
// the request would ask for another address than the one the card shows.
bool isZeroWidth(char16_t u)
{
    return (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF;
}

// The piece without control characters, bidirectional controls and zero-width characters. A NUL
// would end the argument yt-dlp is given; the others are invisible in the field. A control that
// is white space (a tab, a carriage return) becomes a blank, so the words it kept apart stay
// apart.
QString withoutHiddenCharacters(QStringView piece)
{
    // Most pieces hold none: they are taken whole.
    const auto isHidden = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F)
            return false;
        return c.category() == QChar::Other_Control || isBidiControl(u) || isZeroWidth(u);
    };
    const auto first = std::find_if(piece.begin(), piece.end(), isHidden);
    if (first == piece.end())
        return piece.toString();

    QString text;
    text.reserve(piece.size());
    text.append(QStringView(piece.begin(), first));
    for (auto it = first; it != piece.end(); ++it) {
        if (!isHidden(*it))
            text.append(*it);
        else if (it->category() == QChar::Other_Control && it->isSpace())
            text.append(u' ');
    }
    return text;
}

QString withoutQuery(const QString &link, const LinkParts &parts)
{
    if (parts.queryStart < 0 || !parses(link))
        return link;
    const QStringView text(link);
    return joined({ text.first(parts.queryStart), text.sliced(parts.queryEnd) });
}
} // namespace

QStringList URLParser::parse(const QString &text)
{
    QStringList links;
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = start;
        while (end < all.size() && all[end] != u',' && all[end] != u'\n')
            ++end;
        const QString piece = withoutHiddenCharacters(all.sliced(start, end - start)).trimmed();
        if (!piece.isEmpty())
            links.append(normalize(piece));
        start = end + 1;
    }
    return links;
}

QString URLParser::normalize(const QString &link)
{
    const LinkParts parts = split(link);
    if (parts.host.isEmpty())
        return link;
    const QString host = parts.host.toString().toLower();
    const bool onMainDomain = host.contains(VideoSite::mainDomain);

    if (onMainDomain || host.contains(VideoSite::noCookieDomain)) {
        if (parts.queryStart >= 0 && decoded(parts.path) == QLatin1String("/watch")) {
            const QStringView query = QStringView(link).sliced(
                parts.queryStart + 1, parts.queryEnd - parts.queryStart - 1);
            if (const auto value = videoValue(query)) {
                if (!parses(link))
                    return link;
                const QStringView text(link);
                return joined({ text.first(parts.queryStart + 1), u"v=", *value,
                    text.sliced(parts.queryEnd) });
            }
        }
    }
    if (onMainDomain && decoded(parts.path).startsWith(QLatin1String("/shorts/")))
        return withoutQuery(link, parts);
    if (host.contains(VideoSite::shortLinkDomain))
        return withoutQuery(link, parts);
    return link;
}
