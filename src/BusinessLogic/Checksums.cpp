#include "BusinessLogic/Checksums.h"

#include <QList>
#include <QRegularExpression>

namespace Checksums {

std::optional<QByteArray> digestForFile(const QByteArray &list, const QString &fileName)
{
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+)$"));
    for (QByteArray raw : list.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
        if (match.hasMatch() && match.captured(2) == fileName)
            return match.captured(1).toLatin1().toLower();
    }
    return std::nullopt;
}

std::optional<QByteArray> firstDigest(const QByteArray &text)
{
    static const QRegularExpression run(
        QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
    const QRegularExpressionMatch match = run.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toLatin1().toLower();
}

bool matches(const QByteArray &expected, const QByteArray &actual)
{
    return expected.size() == 64 && expected.toLower() == actual.toLower();
}

} // namespace Checksums
