#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

// Splitting text at line breaks the way yt-dlp's output is read: every one of U+000A to U+000D,
// U+0085, U+2028 and U+2029 ends a piece, so "\r\n" yields an empty piece between the two.
namespace TextLines {

inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// All pieces in order, empty ones included. The views point into text.
QList<QStringView> split(QStringView text);

// A child's output read as it arrives: UTF-8 decoded as one stream, so a character cut between
// two reads is joined and a byte that is not UTF-8 becomes U+FFFD without costing its
// neighbours; and split into the same lines as split() gives for the whole text, a line being
// handed out once its line break has arrived.
class Stream
{
public:
    Stream();

    // Decodes the next bytes; answers the lines they complete, in order.
    QStringList append(QByteArrayView bytes);
    // The end of the stream: the text after the last line break (empty when there is none).
    // Bytes of a character left incomplete at the end are dropped.
    QString finish();
    // Everything decoded so far.
    const QString &text() const { return m_text; }

private:
    QStringDecoder m_decoder;
    QString m_text;
    QString m_pending;
};

} // namespace TextLines
