/*
 * Checks the NavigationSection mapping functions case by case, from one table. For each of the
 * five sections it checks the raw string, title, symbol name and sidebar group, and that
 * fromRawValue turns the raw string back into the same section. It also checks the order allCases
 * returns and that parsing accepts only an exact raw string.
 */
#include "ViewModels/NavigationSection.h"

#include <QtTest>

// Needed so NavigationSection can be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(NavigationSection)

class NavigationSectionTest : public QObject
{
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<NavigationSection>("section");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("titleText");
        QTest::addColumn<QString>("symbolName");
        QTest::addColumn<QString>("groupName");
        QTest::newRow("downloads") << NavigationSection::downloads << "downloads"
                                   << "Downloads"
                                   << "arrow.down.circle"
                                   << "LIBRARY";
        QTest::newRow("history") << NavigationSection::history << "history"
                                 << "History"
                                 << "clock.arrow.circlepath"
                                 << "LIBRARY";
        QTest::newRow("music") << NavigationSection::music << "music"
                               << "Music"
                               << "music.note"
                               << "COLLECTIONS";
        QTest::newRow("videos") << NavigationSection::videos << "videos"
                                << "Videos"
                                << "film"
                                << "COLLECTIONS";
        QTest::newRow("settings") << NavigationSection::settings << "settings"
                                  << "Settings"
                                  << "gear"
                                  << "SYSTEM";
    }

    void table()
    {
        QFETCH(NavigationSection, section);
        QFETCH(QString, raw);
        QCOMPARE(rawValue(section), raw);
        QFETCH(QString, titleText);
        QFETCH(QString, symbolName);
        QFETCH(QString, groupName);
        QCOMPARE(title(section), titleText);
        QCOMPARE(systemImage(section), symbolName);
        QCOMPARE(sidebarGroup(section), groupName);
        // The round trip: parsing the raw value gives the same section wrapped in an optional.
        QCOMPARE(fromRawValue<NavigationSection>(raw), std::optional(section));
    }

    void casesInSidebarOrder()
    {
        // The sidebar order, which the table rows above follow; allCases must return exactly this
        // sequence.
        const QList<NavigationSection> expected { NavigationSection::downloads,
            NavigationSection::history, NavigationSection::music, NavigationSection::videos,
            NavigationSection::settings };
        QCOMPARE(allCases<NavigationSection>(), expected);
    }

    void rawValuesAreCaseSensitive_data()
    {
        // Each row is close to a valid raw value or a label, yet must be rejected: a title with a
        // capital letter, an empty string, a raw value with a leading space, and a lower-cased
        // group name.
        QTest::addColumn<QString>("text");
        QTest::newRow("capital") << "Downloads";
        QTest::newRow("blank") << "";
        QTest::newRow("padded") << " music";
        QTest::newRow("unknown") << "library";
    }

    void rawValuesAreCaseSensitive()
    {
        QFETCH(QString, text);
        QVERIFY(!fromRawValue<NavigationSection>(text).has_value());
    }
};

QTEST_GUILESS_MAIN(NavigationSectionTest)
#include "tst_navigationsection.moc"
