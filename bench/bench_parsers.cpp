// Throughput of the two text parsers on realistic input: yt-dlp's standard output as the process
// runner feeds it line by line, and a large paste into the downloads screen's link field.
#include "Utilities/ProgressParser.h"
#include "Utilities/URLParser.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// One download's worth of yt-dlp output: mostly progress lines, with the lines around them.
QStringList ytdlpOutput()
{
    QStringList lines;
    const QString id = QStringLiteral("dQw4w9WgXcQ");
    lines << QStringLiteral("[youtube] Extracting URL: https://www.youtube.com/watch?v=") + id
          << QStringLiteral("[youtube] ") + id + QStringLiteral(": Downloading webpage")
          << QStringLiteral("[youtube] ") + id + QStringLiteral(": Downloading ios player API JSON")
          << QStringLiteral("[youtube] ") + id + QStringLiteral(": Downloading m3u8 information")
          << QStringLiteral("[info] ") + id + QStringLiteral(": Downloading 1 format(s): 137+140")
          << QStringLiteral("[download] Destination: /home/user/Downloads/Some video title [") + id
            + QStringLiteral("].f137.mp4")
          << QStringLiteral("[download]   0.0% of   87.21MiB at  Unknown B/s ETA Unknown");
    for (int i = 1; i <= 40; ++i) {
        const double percent = i * 2.5;
        lines << QStringLiteral("[download] %1% of   87.21MiB at    %2MiB/s ETA 00:%3")
                     .arg(percent, 5, 'f', 1)
                     .arg(3.0 + i * 0.07, 0, 'f', 2)
                     .arg(40 - i, 2, 10, QLatin1Char('0'));
    }
    lines << QStringLiteral("[download] 100% of   87.21MiB in 00:00:29 at 2.99MiB/s")
          << QStringLiteral("[download] Destination: /home/user/Downloads/Some video title [") + id
            + QStringLiteral("].f140.m4a");
    for (int i = 1; i <= 10; ++i) {
        lines << QStringLiteral("[download]  %1% of    3.27MiB at  812.34KiB/s ETA 00:0%2")
                     .arg(i * 10.0, 5, 'f', 1)
                     .arg(10 - i);
    }
    lines << QStringLiteral("[download] 100% of    3.27MiB in 00:00:04 at 790.11KiB/s")
          << QStringLiteral(
                 "[Merger] Merging formats into \"/home/user/Downloads/Some video title [")
            + id + QStringLiteral("].mp4\"")
          << QStringLiteral("Deleting original file /home/user/Downloads/Some video title [") + id
            + QStringLiteral("].f137.mp4 (pass -k to keep)")
          << QStringLiteral("1080");
    return lines;
}

void progressLines(benchmark::State &state)
{
    const QStringList lines = ytdlpOutput();
    const ProgressParser parser;
    qsizetype parsed = 0;
    for (auto _ : state) {
        for (const QString &line : lines) {
            auto progress = parser.parse(line);
            benchmark::DoNotOptimize(progress);
            parsed += progress.has_value();
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.counters["progress lines"] = double(parsed) / double(state.iterations());
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(progressLines);

// About 1 MB of text holding 10,000 links of every kind the field sees, with mixed separators.
QString largePaste()
{
    const QString separators[] = { QStringLiteral("\n"), QStringLiteral(", "),
        QStringLiteral("\r\n"), QStringLiteral(" ,\n") };
    QString text;
    text.reserve(1 << 20);
    for (int i = 0; i < 10000; ++i) {
        const QString n = QString::number(100000 + i);
        switch (i % 6) {
        case 0:
        case 1:
            text += QStringLiteral("https://www.youtube.com/watch?v=vid") + n
                + QStringLiteral("&list=PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf&index=") + n
                + QStringLiteral("&t=42s&pp=ygUKbXVzaWMgdmlkZW8");
            break;
        case 2:
            text += QStringLiteral("https://www.youtube.com/shorts/sht") + n
                + QStringLiteral("?feature=share&si=AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdef");
            break;
        case 3:
            text += QStringLiteral("https://youtu.be/sho") + n
                + QStringLiteral("?si=AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefghijklmnopqrstuvw");
            break;
        case 4:
            text += QStringLiteral(
                        "https://www.youtube.com/playlist?list=PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf")
                + QStringLiteral("&si=") + n + QStringLiteral("xyzxyzxyzxyzxyzxyz");
            break;
        default:
            text += QStringLiteral("https://vimeo.com/") + n
                + QStringLiteral(
                    "?share=copy&utm_source=newsletter&utm_medium=email&utm_campaign=abc");
            break;
        }
        text += separators[i % 4];
    }
    return text;
}

void largePasteOfLinks(benchmark::State &state)
{
    const QString text = largePaste();
    for (auto _ : state) {
        QStringList links = URLParser::parse(text);
        benchmark::DoNotOptimize(links);
        if (links.size() != 10000)
            state.SkipWithError("wrong number of links");
    }
    state.counters["bytes"] = double(text.toUtf8().size());
    state.counters["links"] = 10000;
}
BENCHMARK(largePasteOfLinks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
