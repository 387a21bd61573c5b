#include "BusinessLogic/YtdlpOutputReader.h"

#include "Utilities/ProgressParser.h"
#include "Utilities/TextLines.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace YtdlpOutputReader {

namespace {

// Calls visit with each line of text from the last to the first until it returns true.
template <typename Visit> void visitLinesBackwards(QStringView text, Visit visit)
{
    qsizetype end = text.size();
    for (qsizetype i = text.size() - 1; i >= -1; --i) {
        if (i >= 0 && !TextLines::isLineBreak(text[i]))
            continue;
        if (visit(text.sliced(i + 1, end - i - 1)))
            return;
        end = i;
    }
}

} // namespace

std::optional<DownloadProgress> progressReport(QStringView line)
{
    // Both expressions need this marker; most lines lack it.
    if (!line.contains(u"[download]"))
        return std::nullopt;
    // Borrows the line's characters; it does not outlive this call.
    const QString text = QString::fromRawData(line.data(), line.size());
    // The final line's expression holds "100" literally.
    if (line.contains(u"100")) {
        static const QRegularExpression finalLine(
            QStringLiteral(
                "\\[download\\]\\s+100(?:\\.\\d+)?%\\s+of\\s+([\\d.]+)(\\w+)\\s+in\\s+\\d+:\\d+"),
            QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch match = finalLine.match(text);
        if (match.hasMatch()) {
            bool ok = false;
            const double size = match.capturedView(1).toDouble(&ok);
            if (ok) {
                if (const auto bytes = ProgressParser::bytes(size, match.captured(2)))
                    return DownloadProgress { 1.0, *bytes, *bytes, 0, 0 };
            }
        }
    }
    return ProgressParser().parse(text);
}

std::optional<int> downloadedHeight(QStringView output)
{
    std::optional<int> height;
    visitLinesBackwards(output, [&height](QStringView line) {
        // A decimal integer: an optional sign, then ASCII digits and nothing else.
        const QStringView trimmed = line.trimmed();
        const QStringView digits
            = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? trimmed.mid(1) : trimmed;
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c >= u'0' && c <= u'9';
            }))
            return false;
        bool ok = false;
        const qint64 value = trimmed.toLongLong(&ok);
        if (ok && value >= 1 && value <= 9999)
            height = int(value);
        return height.has_value();
    });
    return height;
}

QStringList reportedFilePaths(QStringView output, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    QStringList paths;
    if (canonicalFolder.isEmpty())
        return paths;
    visitLinesBackwards(output, [&](QStringView line) {
        if (!line.startsWith(u'/'))
            return false;
        const QFileInfo file(line.toString());
        if (file.isFile() && QFileInfo(file.absolutePath()).canonicalFilePath() == canonicalFolder)
            paths.prepend(file.absoluteFilePath());
        return false;
    });
    paths.removeDuplicates();
    return paths;
}

QStringList errorLines(QStringView errorOutput)
{
    QStringList lines;
    qsizetype start = 0;
    while (start <= errorOutput.size()) {
        qsizetype end = start;
        while (end < errorOutput.size()
            && (errorOutput[end] == u'\r' || !TextLines::isLineBreak(errorOutput[end])))
            ++end;
        const QStringView line = errorOutput.sliced(start, end - start);
        // What a carriage return overwrote on a terminal may come before the error: the line
        // starts at "ERROR:" at the start of the line or just after a carriage return.
        qsizetype from = 0;
        for (;;) {
            const QStringView rest = line.sliced(from);
            if (rest.trimmed().startsWith(u"ERROR:")) {
                lines.append(rest.trimmed().toString());
                break;
            }
            const qsizetype carriageReturn = rest.indexOf(u'\r');
            if (carriageReturn < 0)
                break;
            from += carriageReturn + 1;
        }
        start = end + 1;
    }
    return lines;
}

} // namespace YtdlpOutputReader
