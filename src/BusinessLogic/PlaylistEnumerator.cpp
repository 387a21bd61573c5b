#include "BusinessLogic/PlaylistEnumerator.h"

#include "BusinessLogic/ChildProcess.h"
#include "Utilities/PlaylistError.h"
#include "Utilities/TextLines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

#include <limits>

namespace {

const QString kWatchAddress = QStringLiteral("https://www.youtube.com/watch?v=");

std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> stringValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

constexpr QUrl::FormattingOptions linkNormalisation
    = QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;

QUrl normalLink(const QString &link)
{
    return QUrl(link, QUrl::StrictMode).adjusted(linkNormalisation);
}

// Whether link names the same page as the playlist's link, whose normal form is given: the
// playlist's is made once for a listing, and an entry's is compared without making a copy.
bool sameLink(const QString &link, const QString &playlistLink, const QUrl &playlistNormal)
{
    if (link == playlistLink)
        return true;
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.isEmpty() && playlistNormal.isValid() && !playlistNormal.isEmpty()
        && url.matches(playlistNormal, linkNormalisation);
}

// yt-dlp ends a listed link with "#__youtubedl_smuggle=" and data for the entry's download; the
// link without it is the page's own address.
QString withoutYtdlpData(const QString &link)
{
    const qsizetype hash = link.lastIndexOf(QLatin1Char('#'));
    if (hash < 0 || !QStringView(link).sliced(hash + 1).startsWith(u"__youtubedl_smuggle="))
        return link;
    return link.left(hash);
}

bool isPositiveInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong
        && value.toInteger() >= 1 && value.toInteger() <= std::numeric_limits<int>::max();
}

} // namespace

PlaylistEnumerator::PlaylistEnumerator(const QString &binaryPath, QObject *parent)
    : QObject(parent)
    , m_binaryPath(binaryPath)
{
}

PlaylistEnumerator::~PlaylistEnumerator()
{
    // Each waiting enumeration ends here, and leaves the enumerator alone once it sees its child
    // abandoned.
    while (!m_children.isEmpty()) {
        ChildProcess *child = *m_children.cbegin();
        m_children.erase(m_children.cbegin());
        child->abandon();
    }
}

QCoro::Task<QList<PlaylistEnumerator::PlaylistEntry>> PlaylistEnumerator::enumeratePlaylist(
    QString url)
{
    const QStringList arguments { QStringLiteral("--flat-playlist"), QStringLiteral("--dump-json"),
        QStringLiteral("--no-warnings"), QStringLiteral("--"), url };
    ChildProcess child(m_binaryPath, arguments);
    m_children.insert(&child);
    const int status = co_await child.run();
    if (child.abandoned())
        throw PlaylistError::enumerationFailed(QStringLiteral("Playlist enumerator closed."));
    m_children.remove(&child);

    if (status != 0)
        throw PlaylistError::enumerationFailed(utf8(child.standardError()).value_or(QString()));

    const QList<PlaylistEntry> entries = entriesFromListing(child.standardOutput(), url);
    if (entries.isEmpty())
        throw PlaylistError::emptyPlaylist();
    co_return entries;
}

QList<PlaylistEnumerator::PlaylistEntry> PlaylistEnumerator::entriesFromListing(
    const QByteArray &output, const QString &playlistURL, LinkMember linkMember)
{
    const QString firstMember
        = linkMember == LinkMember::url ? QStringLiteral("url") : QStringLiteral("webpage_url");
    const QString secondMember
        = linkMember == LinkMember::url ? QStringLiteral("webpage_url") : QStringLiteral("url");
    const std::optional<QString> text = utf8(output);
    if (!text)
        return {};
    QList<QStringView> lines;
    for (QStringView piece : TextLines::split(*text)) {
        if (!piece.isEmpty())
            lines.append(piece);
    }

    const int total = int(lines.size());
    const QUrl playlistNormal = normalLink(playlistURL);
    QList<PlaylistEntry> entries;
    entries.reserve(total);
    for (int i = 0; i < total; ++i) {
        const int index = i + 1;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i].toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();

        QString link;
        if (const auto url = stringValue(object, firstMember))
            link = *url;
        else if (const auto page = stringValue(object, secondMember))
            link = *page;
        else if (const auto id = stringValue(object, QStringLiteral("id")))
            link = kWatchAddress + *id;

        PlaylistEntry entry;
        entry.url = withoutYtdlpData(link);
        if (entry.url != link)
            entry.ytdlpURL = link;
        // An item that only the playlist's page links to (a page with several videos): its link
        // would download them all, so the entry names its own item of the playlist.
        if (entry.url.isEmpty() || sameLink(entry.url, playlistURL, playlistNormal)) {
            entry.ytdlpURL.reset();
            entry.url = playlistURL;
            const QJsonValue position = object.value(QStringLiteral("playlist_index"));
            entry.playlistItem = isPositiveInteger(position) ? position.toInt() : index;
        }
        entry.title = stringValue(object, QStringLiteral("title"))
                          .value_or(QStringLiteral("Video ") + QString::number(index));
        entry.playlistTitle = stringValue(object, QStringLiteral("playlist_title"))
                                  .value_or(stringValue(object, QStringLiteral("playlist"))
                                                .value_or(QStringLiteral("Playlist")));
        entry.index = index;
        entry.totalCount = total;
        entries.append(std::move(entry));
    }
    return entries;
}
