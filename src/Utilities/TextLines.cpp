#include "Utilities/TextLines.h"

#include <utility>

namespace TextLines {

QList<QStringView> split(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}

Stream::Stream()
    : m_decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom)
{
}

QStringList Stream::append(QByteArrayView bytes)
{
    const QString decoded = m_decoder.decode(bytes);
    m_text += decoded;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (!isLineBreak(decoded[i]))
            continue;
        m_pending += QStringView(decoded).sliced(start, i - start);
        lines.append(std::exchange(m_pending, QString()));
        start = i + 1;
    }
    m_pending += QStringView(decoded).sliced(start);
    return lines;
}

QString Stream::finish()
{
    return std::exchange(m_pending, QString());
}

} // namespace TextLines
