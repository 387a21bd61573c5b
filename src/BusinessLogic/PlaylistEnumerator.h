#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class ChildProcess;

// Lists a playlist's entries through yt-dlp's flat listing, which prints one JSON object per
// entry and line without downloading anything.
class PlaylistEnumerator : public QObject
{
    Q_OBJECT
public:
    struct PlaylistEntry
    {
        QString url; // never empty
        QString title; // "Video <index>" when the line has none
        QString playlistTitle; // as this line gives it, or "Playlist"
        int index = 0; // 1-based position among the non-empty output lines
        int totalCount = 0; // number of non-empty output lines
        // For an entry without a link of its own (none, or the playlist's): url is the
        // playlist's link, and this is the entry's item in it (1-based).
        std::optional<int> playlistItem = std::nullopt;
        // The link as the listing gave it, when yt-dlp put data of its own after it for the
        // entry's download (the item's id in a feed, headers a site asks for): url is the link
        // without it, and a run passes this on. Absent when the listing's link is url.
        std::optional<QString> ytdlpURL = std::nullopt;

        friend bool operator==(const PlaylistEntry &, const PlaylistEntry &) = default;
    };

    explicit PlaylistEnumerator(const QString &binaryPath, QObject *parent = nullptr);
    ~PlaylistEnumerator() override;

    QString binaryPath() const { return m_binaryPath; }

    // The entries in output order. Throws PlaylistError: enumerationFailed when yt-dlp fails or
    // cannot be launched or the enumerator is destroyed meanwhile (the task then ends during the
    // destruction), emptyPlaylist when no line gives an entry.
    QCoro::Task<QList<PlaylistEntry>> enumeratePlaylist(QString url);

    // Which member names an entry's link: "url" in a flat listing; "webpage_url" in the whole
    // descriptions that yt-dlp prints for each entry of a link when it is not told to list flat
    // (there "url" is the media stream's address).
    enum class LinkMember { url, webpageURL };
    // The entries that yt-dlp's output for the playlist at playlistURL gives, one JSON object per
    // line.
    static QList<PlaylistEntry> entriesFromListing(const QByteArray &output,
        const QString &playlistURL, LinkMember linkMember = LinkMember::url);

private:
    QString m_binaryPath;
    QSet<ChildProcess *> m_children;
};
