#include "Models/CookieBrowser.h"
#include "Models/DownloadFormat.h"
#include "Models/DownloadProgress.h"
#include "Models/DownloadStatus.h"
#include "Models/SubtitleFormat.h"
#include "Models/VideoQuality.h"

#include <QSet>
#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(DownloadStatus)
Q_DECLARE_METATYPE(CookieBrowser)
Q_DECLARE_METATYPE(SubtitleFormat)

namespace {
// Checks one case of an enumeration: its place in allCases(), raw value, display text, and that
// its raw value makes it again.
template <typename E> void checkCase(int index, const QString &raw, const QString &display)
{
    const QList<E> &cases = allCases<E>();
    QVERIFY(index < cases.size());
    const E value = cases[index];
    QCOMPARE(rawValue(value), raw);
    QCOMPARE(displayName(value), display);
    QCOMPARE(fromRawValue<E>(raw), std::optional<E>(value));
}

template <typename E> bool makesAValue(const QString &text)
{
    return fromRawValue<E>(text).has_value();
}

// Each case exactly once in allCases(), and the cases are distinct hash keys.
template <typename E> qsizetype distinctCases()
{
    const QList<E> &cases = allCases<E>();
    return QSet<E>(cases.begin(), cases.end()).size();
}

const DownloadProgress someProgress { 0.425, 425, 1000, 50, 11.5 };
} // namespace

class ModelsTest : public QObject
{
    Q_OBJECT
private slots:
    void enumerationCases_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");

        const auto add = [](const char *type, int index, const char *raw, const char *display) {
            QTest::addRow("%s %s", type, raw) << type << index << raw << QString::fromUtf8(display);
        };
        add("VideoQuality", 0, "audio_only", "Audio Only");
        add("VideoQuality", 1, "standard360p", "360p");
        add("VideoQuality", 2, "standard480p", "480p");
        add("VideoQuality", 3, "standard720p", "720p");
        add("VideoQuality", 4, "high1080p", "1080p");
        add("VideoQuality", 5, "high1440p", "1440p");
        add("VideoQuality", 6, "high4k", "4K (2160p)");
        add("VideoQuality", 7, "high8k", "8K (4320p)");
        add("DownloadFormat", 0, "mp4", "MP4");
        add("DownloadFormat", 1, "mp3", "MP3");
        add("SubtitleFormat", 0, "srt", "SRT");
        add("SubtitleFormat", 1, "vtt", "WebVTT");
        add("CookieBrowser", 0, "chrome", "Chrome");
        add("CookieBrowser", 1, "firefox", "Firefox");
        add("CookieBrowser", 2, "brave", "Brave");
    }

    void enumerationCases()
    {
        QFETCH(QString, type);
        QFETCH(int, index);
        QFETCH(QString, raw);
        QFETCH(QString, display);
        if (type == "VideoQuality")
            checkCase<VideoQuality>(index, raw, display);
        else if (type == "DownloadFormat")
            checkCase<DownloadFormat>(index, raw, display);
        else if (type == "SubtitleFormat")
            checkCase<SubtitleFormat>(index, raw, display);
        else
            checkCase<CookieBrowser>(index, raw, display);
    }

    void allCasesHaveNoMoreEntries()
    {
        QCOMPARE(allCases<VideoQuality>().size(), 8);
        QCOMPARE(allCases<DownloadFormat>().size(), 2);
        QCOMPARE(allCases<SubtitleFormat>().size(), 2);
        QCOMPARE(allCases<CookieBrowser>().size(), 3);
        QCOMPARE(distinctCases<VideoQuality>(), 8);
        QCOMPARE(distinctCases<DownloadFormat>(), 2);
        QCOMPARE(distinctCases<SubtitleFormat>(), 2);
        QCOMPARE(distinctCases<CookieBrowser>(), 3);
    }

    void onlyExactRawValuesMakeAValue_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("capital C") << "CookieBrowser"
                                   << "Chrome";
        QTest::newRow("leading blank") << "CookieBrowser"
                                       << " chrome";
        QTest::newRow("trailing line break") << "CookieBrowser"
                                             << "chrome\n";
        QTest::newRow("empty browser") << "CookieBrowser"
                                       << "";
        QTest::newRow("all capitals") << "CookieBrowser"
                                      << "FIREFOX";
        QTest::newRow("display text of a quality") << "VideoQuality"
                                                   << "Audio Only";
        QTest::newRow("quality in capitals") << "VideoQuality"
                                             << "HIGH4K";
        QTest::newRow("quality with blank") << "VideoQuality"
                                            << "high8k ";
        QTest::newRow("empty quality") << "VideoQuality"
                                       << "";
        QTest::newRow("format display text") << "DownloadFormat"
                                             << "MP4";
        QTest::newRow("format with extension dot") << "DownloadFormat"
                                                   << ".mp3";
        QTest::newRow("subtitle display text") << "SubtitleFormat"
                                               << "WebVTT";
        QTest::newRow("subtitle in capitals") << "SubtitleFormat"
                                              << "SRT";
    }

    void onlyExactRawValuesMakeAValue()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        bool made = true;
        if (type == "VideoQuality")
            made = makesAValue<VideoQuality>(text);
        else if (type == "DownloadFormat")
            made = makesAValue<DownloadFormat>(text);
        else if (type == "SubtitleFormat")
            made = makesAValue<SubtitleFormat>(text);
        else
            made = makesAValue<CookieBrowser>(text);
        QVERIFY(!made);
    }

    void subtitleArguments_data()
    {
        QTest::addColumn<SubtitleFormat>("format");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("arguments");

        const QStringList autoSrt
            = { "--write-auto-subs", "--sub-langs", "all", "--convert-subs", "srt" };
        QTest::newRow("vtt en") << SubtitleFormat::vtt << "en"
                                << QStringList { "--write-subs", "--sub-langs", "en",
                                       "--convert-subs", "vtt" };
        QTest::newRow("srt auto") << SubtitleFormat::srt << "auto" << autoSrt;
        QTest::newRow("vtt auto") << SubtitleFormat::vtt << "auto"
                                  << QStringList { "--write-auto-subs", "--sub-langs", "all",
                                         "--convert-subs", "vtt" };
        QTest::newRow("Auto is a language")
            << SubtitleFormat::srt << "Auto"
            << QStringList { "--write-subs", "--sub-langs", "Auto", "--convert-subs", "srt" };
        QTest::newRow("AUTO is a language")
            << SubtitleFormat::srt << "AUTO"
            << QStringList { "--write-subs", "--sub-langs", "AUTO", "--convert-subs", "srt" };
        QTest::newRow("auto with a blank is a language")
            << SubtitleFormat::srt << "auto "
            << QStringList { "--write-subs", "--sub-langs", "auto ", "--convert-subs", "srt" };
        QTest::newRow("empty language kept")
            << SubtitleFormat::vtt << ""
            << QStringList { "--write-subs", "--sub-langs", "", "--convert-subs", "vtt" };
        QTest::newRow("language list passed as written")
            << SubtitleFormat::srt << " en,de.*"
            << QStringList { "--write-subs", "--sub-langs", " en,de.*", "--convert-subs", "srt" };
    }

    void subtitleArguments()
    {
        QFETCH(SubtitleFormat, format);
        QFETCH(QString, language);
        QFETCH(QStringList, arguments);
        QCOMPARE(ytdlpArguments(format, language), arguments);
    }

    void statusEquality_data()
    {
        QTest::addColumn<DownloadStatus>("a");
        QTest::addColumn<DownloadStatus>("b");
        QTest::addColumn<bool>("equal");

        DownloadProgress fasterProgress = someProgress;
        fasterProgress.speed += 1;
        DownloadProgress laterEta = someProgress;
        laterEta.eta = 12;
        DownloadProgress notANumber = someProgress;
        notANumber.percentage = std::numeric_limits<double>::quiet_NaN();
        const QUrl file = QUrl::fromLocalFile("/home/me/Downloads/clip.mp4");

        QTest::newRow("queued, queued")
            << DownloadStatus::queued() << DownloadStatus::queued() << true;
        QTest::newRow("default is queued") << DownloadStatus() << DownloadStatus::queued() << true;
        QTest::newRow("cancelled, cancelled")
            << DownloadStatus::cancelled() << DownloadStatus::cancelled() << true;
        QTest::newRow("queued, cancelled")
            << DownloadStatus::queued() << DownloadStatus::cancelled() << false;
        QTest::newRow("active, same report")
            << DownloadStatus::active(someProgress) << DownloadStatus::active(someProgress) << true;
        QTest::newRow("active, speed differs") << DownloadStatus::active(someProgress)
                                               << DownloadStatus::active(fasterProgress) << false;
        QTest::newRow("active, eta differs")
            << DownloadStatus::active(someProgress) << DownloadStatus::active(laterEta) << false;
        QTest::newRow("active with NaN, itself")
            << DownloadStatus::active(notANumber) << DownloadStatus::active(notANumber) << false;
        QTest::newRow("active, queued")
            << DownloadStatus::active(DownloadProgress {}) << DownloadStatus::queued() << false;
        QTest::newRow("completed, same file")
            << DownloadStatus::completed(file)
            << DownloadStatus::completed(QUrl::fromLocalFile("/home/me/Downloads/clip.mp4"))
            << true;
        QTest::newRow("completed, other file")
            << DownloadStatus::completed(file)
            << DownloadStatus::completed(QUrl::fromLocalFile("/home/me/Downloads")) << false;
        QTest::newRow("failed, same text")
            << DownloadStatus::failed("Network error.")
            << DownloadStatus::failed(QString("Network") + " error.") << true;
        QTest::newRow("failed, other text") << DownloadStatus::failed("Network error.")
                                            << DownloadStatus::failed("network error.") << false;
        QTest::newRow("failed empty, cancelled")
            << DownloadStatus::failed("") << DownloadStatus::cancelled() << false;
        QTest::newRow("completed, failed")
            << DownloadStatus::completed(QUrl()) << DownloadStatus::failed("") << false;
    }

    void statusEquality()
    {
        QFETCH(DownloadStatus, a);
        QFETCH(DownloadStatus, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
        QCOMPARE(a != b, !equal);
    }

    void progressEquality_data()
    {
        QTest::addColumn<DownloadProgress>("other");
        QTest::addColumn<bool>("equal");
        const auto changed = [](auto change) {
            DownloadProgress p = someProgress;
            change(p);
            return p;
        };
        QTest::newRow("same fields") << DownloadProgress { 0.425, 425, 1000, 50, 11.5 } << true;
        QTest::newRow("percentage")
            << changed([](DownloadProgress &p) { p.percentage = 0.43; }) << false;
        QTest::newRow("downloaded")
            << changed([](DownloadProgress &p) { p.downloadedBytes = 426; }) << false;
        QTest::newRow("total") << changed([](DownloadProgress &p) { p.totalBytes = 999; }) << false;
        QTest::newRow("speed") << changed([](DownloadProgress &p) { p.speed = 51; }) << false;
        QTest::newRow("eta") << changed([](DownloadProgress &p) { p.eta = 11.25; }) << false;
        QTest::newRow("NaN eta") << changed([](DownloadProgress &p) { p.eta = std::nan(""); })
                                 << false;
    }

    void progressEquality()
    {
        QFETCH(DownloadProgress, other);
        QFETCH(bool, equal);
        QCOMPARE(someProgress == other, equal);
        QCOMPARE(other == someProgress, equal);
        QCOMPARE(someProgress != other, !equal);
    }

    void progressWithNaNEqualsNoReportItselfIncluded()
    {
        DownloadProgress p = someProgress;
        p.percentage = std::numeric_limits<double>::quiet_NaN();
        const DownloadProgress copy = p;
        QVERIFY(!(p == p));
        QVERIFY(!(p == copy));
        QVERIFY(p != p);
    }
};

QTEST_GUILESS_MAIN(ModelsTest)
#include "tst_models.moc"
