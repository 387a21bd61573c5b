#pragma once

#include <QList>
#include <QStringView>

// Splitting text at line breaks the way yt-dlp's output is read: every one of U+000A to U+000D,
// U+0085, U+2028 and U+2029 ends a piece, so "\r\n" yields an empty piece between the two.
namespace TextLines {

bool isLineBreak(QChar c);
// All pieces in order, empty ones included. The views point into text.
QList<QStringView> split(QStringView text);

} // namespace TextLines
