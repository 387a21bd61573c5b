#pragma once

#include <QList>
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

} // namespace TextLines
