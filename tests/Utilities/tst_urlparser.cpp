#include "Utilities/URLParser.h"
#include "Utilities/URLValidator.h"

#include <QtTest>

class URLParserTest : public QObject
{
    Q_OBJECT
private slots:
    void parseSplitsTrimsAndNormalizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");

        const QString a = "https://vimeo.com/1";
        const QString b = "https://example.org/v?id=2";
        const QString c = "https://www.youtube.com/watch?v=CCC";

        QTest::newRow("comma, blank, line feed")
            << a + ", " + b + "\n" + c << QStringList { a, b, c };
        QTest::newRow("empty text") << "" << QStringList {};
        QTest::newRow("only separators and blanks") << " ,, \n , \n\n" << QStringList {};
        QTest::newRow("blank does not split") << a + " " + b << QStringList { a + " " + b };
        QTest::newRow("tab does not split, becomes a blank")
            << a + "\t" + b << QStringList { a + " " + b };
        QTest::newRow("semicolon does not split") << a + ";" + b << QStringList { a + ";" + b };
        QTest::newRow("carriage return alone does not split, becomes a blank")
            << a + "\r" + b << QStringList { a + " " + b };
        QTest::newRow("CRLF cut at the line feed, CR trimmed") << a + "\r\n" + b + "\r\n"
                                                               << QStringList { a, b };
        QTest::newRow("white space of every kind trimmed")
            << QString("\t ") + a + " \v\f\n\u00A0\u2003" + b + "\u2028\u0085"
            << QStringList { a, b };
        QTest::newRow("duplicates kept in order")
            << b + "\n" + a + "," + b << QStringList { b, a, b };
        QTest::newRow("each piece normalized")
            << "https://www.youtube.com/watch?v=AAA&list=PL1&t=42,\nhttps://youtu.be/BBB?si=x"
            << QStringList { "https://www.youtube.com/watch?v=AAA", "https://youtu.be/BBB" };
        QTest::newRow("two video links joined by a blank pass on untouched")
            << "https://www.youtube.com/watch?v=A&t=1 https://youtu.be/B?si=2"
            << QStringList { "https://www.youtube.com/watch?v=A&t=1 https://youtu.be/B?si=2" };
    }

    // Control characters, bidirectional controls and zero-width characters leave every link,
    // wherever they stand.
    void parseRemovesHiddenCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        const QString a = "https://vimeo.com/1";
        const QString b = "https://example.org/v?id=2";
        const auto with = [](std::initializer_list<char16_t> characters) {
            QString text;
            for (const char16_t c : characters)
                text.append(QChar(c));
            return text;
        };
        QTest::newRow("NUL at the start") << QString(QChar(0)) + a << QStringList { a };
        QTest::newRow("NUL in the middle and at the end")
            << "https://vimeo.com/" + QString(QChar(0)) + "1" + QString(QChar(0))
            << QStringList { a };
        QTest::newRow("right-to-left override") << with({ 0x202E }) + "https://example.org/4pm.exe"
                + with({ 0x202C }) << QStringList { "https://example.org/4pm.exe" };
        QTest::newRow("every bidirectional control")
            << with({ 0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                   0x2067, 0x2068, 0x2069 })
                + a
            << QStringList { a };
        QTest::newRow("C0, DEL and C1 controls") << with({ 0x01, 0x07, 0x1B }) + "https://vimeo"
                + with({ 0x7F, 0x80, 0x9B, 0x9F })
                + ".com/1" << QStringList { a };
        QTest::newRow("in every link of a batch") << QString(QChar(0)) + a + "," + with({ 0x202E })
                + b + "\n" + with({ 0x1B }) + a << QStringList { a, b, a };
        QTest::newRow("a piece of controls only is dropped")
            << a + "," + with({ 0x00, 0x202E, 0x1B }) + "\n" + b << QStringList { a, b };
        QTest::newRow("normalized once clean")
            << "https://www.youtube.com/watch?v=A" + with({ 0x00 }) + "AA&t=1"
            << QStringList { "https://www.youtube.com/watch?v=AAA" };
        // Letters of right-to-left scripts are no controls.
        QTest::newRow("right-to-left letters kept")
            << QString::fromUtf16(u"https://example.org/\u05D0\u05D1")
            << QStringList { QString::fromUtf16(u"https://example.org/\u05D0\u05D1") };

        // Characters of no width: the card would show one address and the request go to
        // another.
        const QString episode = "https://media.example.org/m/ep1.mp4";
        const auto inEpisode
            = [&](char16_t c) { return "https://media.example.org/m/e" + with({ c }) + "p1.mp4"; };
        QTest::newRow("zero-width space") << inEpisode(0x200B) << QStringList { episode };
        QTest::newRow("zero-width non-joiner") << inEpisode(0x200C) << QStringList { episode };
        QTest::newRow("zero-width joiner") << inEpisode(0x200D) << QStringList { episode };
        QTest::newRow("word joiner") << inEpisode(0x2060) << QStringList { episode };
        QTest::newRow("byte order mark") << inEpisode(0xFEFF) << QStringList { episode };
        QTest::newRow("byte order mark before a link, zero-width space after")
            << with({ 0xFEFF }) + episode + with({ 0x200B }) << QStringList { episode };
        QTest::newRow("zero-width space in the host") << "https://media.exam" + with({ 0x200B })
                + "ple.org/m/ep1.mp4" << QStringList { episode };
        QTest::newRow("zero-width characters beside separators, in every link of a batch")
            << inEpisode(0x2060) + with({ 0x200B }) + "," + with({ 0x200D }) + a + "\n"
                + inEpisode(0x200C)
            << QStringList { episode, a, episode };
        QTest::newRow("a piece of zero-width characters only is dropped") << episode + "\n"
                + with({ 0x200B, 0xFEFF, 0x2060 }) + "\n" + a << QStringList { episode, a };
        QTest::newRow("zero-width space in a video id, normalized once clean")
            << "https://www.youtube.com/watch?v=AB" + with({ 0x200B }) + "C&t=1"
            << QStringList { "https://www.youtube.com/watch?v=ABC" };
    }

    void parseRemovesHiddenCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QCOMPARE(URLParser::parse(text), links);
    }

    void parseSplitsTrimsAndNormalizes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QCOMPARE(URLParser::parse(text), links);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");

        const QString watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
        // Watch rule.
        QTest::newRow("watch: playlist and time dropped") << watch + "&list=PLabc&t=42s" << watch;
        QTest::newRow("watch: v not first")
            << "https://www.youtube.com/watch?list=PLabc&v=dQw4w9WgXcQ&index=3" << watch;
        QTest::newRow("watch: already canonical") << watch << watch;
        QTest::newRow("watch: no v item unchanged")
            << "https://www.youtube.com/watch?list=PLabc&t=4"
            << "https://www.youtube.com/watch?list=PLabc&t=4";
        QTest::newRow("watch: v without equals unchanged")
            << "https://www.youtube.com/watch?v&list=PL"
            << "https://www.youtube.com/watch?v&list=PL";
        QTest::newRow("watch: empty v value counts") << "https://www.youtube.com/watch?v=&list=PL"
                                                     << "https://www.youtube.com/watch?v=";
        QTest::newRow("watch: first v wins") << "https://www.youtube.com/watch?v=AAA&v=BBB&t=1"
                                             << "https://www.youtube.com/watch?v=AAA";
        QTest::newRow("watch: first v has no value") << "https://www.youtube.com/watch?v&v=BBB&t=1"
                                                     << "https://www.youtube.com/watch?v&v=BBB&t=1";
        QTest::newRow("watch: item name is case-sensitive")
            << "https://www.youtube.com/watch?V=AAA&t=1"
            << "https://www.youtube.com/watch?V=AAA&t=1";
        QTest::newRow("watch: percent-encoded item name")
            << "https://www.youtube.com/watch?%76=AAA&t=1"
            << "https://www.youtube.com/watch?v=AAA";
        QTest::newRow("watch: value kept as written") << "https://www.youtube.com/watch?v=a%2Db&t=1"
                                                      << "https://www.youtube.com/watch?v=a%2Db";
        QTest::newRow("watch: fragment kept") << watch + "&t=1#comments" << watch + "#comments";
        QTest::newRow("watch: port and user kept")
            << "https://me@www.youtube.com:443/watch?v=AAA&t=1"
            << "https://me@www.youtube.com:443/watch?v=AAA";
        QTest::newRow("watch: no scheme-specific change")
            << "http://youtube.com/watch?v=AAA&feature=share"
            << "http://youtube.com/watch?v=AAA";
        QTest::newRow("watch: mobile subdomain") << "https://m.youtube.com/watch?v=AAA&pp=x"
                                                 << "https://m.youtube.com/watch?v=AAA";
        QTest::newRow("watch: music subdomain") << "https://music.youtube.com/watch?v=AAA&list=RD1"
                                                << "https://music.youtube.com/watch?v=AAA";
        QTest::newRow("watch: host in capitals") << "https://WWW.YouTube.COM/watch?v=AAA&t=9"
                                                 << "https://WWW.YouTube.COM/watch?v=AAA";
        QTest::newRow("watch: domain as a plain substring of the host")
            << "https://notyoutube.com.example/watch?v=AAA&t=1"
            << "https://notyoutube.com.example/watch?v=AAA";
        QTest::newRow("watch: no-cookie domain")
            << "https://www.youtube-nocookie.com/watch?v=AAA&t=1"
            << "https://www.youtube-nocookie.com/watch?v=AAA";
        QTest::newRow("watch: path with trailing slash unchanged")
            << "https://www.youtube.com/watch/?v=AAA&t=1"
            << "https://www.youtube.com/watch/?v=AAA&t=1";
        QTest::newRow("watch: path is case-sensitive") << "https://www.youtube.com/Watch?v=AAA&t=1"
                                                       << "https://www.youtube.com/Watch?v=AAA&t=1";
        QTest::newRow("watch: percent-encoded path") << "https://www.youtube.com/w%61tch?v=AAA&t=1"
                                                     << "https://www.youtube.com/w%61tch?v=AAA";
        QTest::newRow("playlist page keeps its query")
            << "https://www.youtube.com/playlist?list=PLabc&si=1"
            << "https://www.youtube.com/playlist?list=PLabc&si=1";
        QTest::newRow("no-cookie embed unchanged")
            << "https://www.youtube-nocookie.com/embed/AAA?start=3"
            << "https://www.youtube-nocookie.com/embed/AAA?start=3";
        QTest::newRow("short-link domain does not take the watch rule")
            << "https://youtu.be/watch?v=AAA&t=1"
            << "https://youtu.be/watch";
        // Shorts rule.
        QTest::newRow("shorts: sharing parameter dropped")
            << "https://www.youtube.com/shorts/SSS?feature=share"
            << "https://www.youtube.com/shorts/SSS";
        QTest::newRow("shorts: empty query dropped with its mark")
            << "https://youtube.com/shorts/SSS?"
            << "https://youtube.com/shorts/SSS";
        QTest::newRow("shorts: fragment kept") << "https://youtube.com/shorts/SSS?si=1#top"
                                               << "https://youtube.com/shorts/SSS#top";
        QTest::newRow("shorts: no query unchanged") << "https://youtube.com/shorts/SSS"
                                                    << "https://youtube.com/shorts/SSS";
        QTest::newRow("shorts: needs the slash after shorts") << "https://youtube.com/shorts?si=1"
                                                              << "https://youtube.com/shorts?si=1";
        QTest::newRow("shorts: no-cookie domain unchanged")
            << "https://www.youtube-nocookie.com/shorts/SSS?si=1"
            << "https://www.youtube-nocookie.com/shorts/SSS?si=1";
        // Short-link rule.
        QTest::newRow("short link: sharing parameter dropped, id kept")
            << "https://youtu.be/dQw4w9WgXcQ?si=abc&t=5"
            << "https://youtu.be/dQw4w9WgXcQ";
        QTest::newRow("short link: fragment kept") << "https://youtu.be/ID?si=abc#x"
                                                   << "https://youtu.be/ID#x";
        QTest::newRow("short link: capitals") << "HTTPS://YOUTU.BE/ID?si=1"
                                              << "HTTPS://YOUTU.BE/ID";
        QTest::newRow("short link: scheme-relative") << "//youtu.be/ID?si=1"
                                                     << "//youtu.be/ID";
        // Links no rule changes.
        QTest::newRow("other site") << "https://vimeo.com/123?share=copy&t=1"
                                    << "https://vimeo.com/123?share=copy&t=1";
        QTest::newRow("domain only in the query")
            << "https://example.com/watch?v=AAA&u=youtube.com"
            << "https://example.com/watch?v=AAA&u=youtube.com";
        QTest::newRow("domain only in the user part")
            << "https://youtube.com@example.com/watch?v=AAA&t=1"
            << "https://youtube.com@example.com/watch?v=AAA&t=1";
        QTest::newRow("watch link without scheme") << "www.youtube.com/watch?v=AAA&t=1"
                                                   << "www.youtube.com/watch?v=AAA&t=1";
        QTest::newRow("short link without scheme") << "youtu.be/ID?si=1"
                                                   << "youtu.be/ID?si=1";
        QTest::newRow("no host") << "mailto:someone@youtube.com?subject=x"
                                 << "mailto:someone@youtube.com?subject=x";
        QTest::newRow("not text of an address: blank") << "https://youtu.be/ID?si=a b"
                                                       << "https://youtu.be/ID?si=a b";
        QTest::newRow("not text of an address: bar") << "https://www.youtube.com/watch?v=A|B&t=1"
                                                     << "https://www.youtube.com/watch?v=A|B&t=1";
        QTest::newRow("not text of an address: bad escape") << "https://youtu.be/ID?si=%zz"
                                                            << "https://youtu.be/ID?si=%zz";
        QTest::newRow("empty") << ""
                               << "";
    }

    void normalize()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(URLParser::normalize(link), expected);
    }

    void isBlank_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("line breaks, tabs, carriage returns") << "\n\r\t \n" << true;
        QTest::newRow("unicode spaces and separators") << "\u00A0\u2003\u2028\u0085" << true;
        QTest::newRow("a link between blanks") << "  https://youtu.be/x \n" << false;
        QTest::newRow("a comma") << " , " << false;
        QTest::newRow("one letter") << "x" << false;
    }

    void isBlank()
    {
        QFETCH(QString, text);
        QFETCH(bool, blank);
        QCOMPARE(URLValidator::isBlank(text), blank);
    }
};

QTEST_GUILESS_MAIN(URLParserTest)
#include "tst_urlparser.moc"
