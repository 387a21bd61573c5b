#pragma once

#include <QString>
#include <QStringList>

// Cuts pasted text into links and brings links of the video site into one canonical form.
// Whether a link is well formed or supported is left to yt-dlp.
class URLParser
{
public:
    // The links of the text in their order (duplicates kept), each normalized. Pieces are cut
    // at commas and line feeds only, lose their control characters (one that is white space
    // becomes a blank), bidirectional controls and zero-width characters, are trimmed, and are
    // dropped when empty.
    static QStringList parse(const QString &text);

    // A single video's link without its other query items; any link that no rule changes comes
    // back exactly as given.
    static QString normalize(const QString &link);
};
