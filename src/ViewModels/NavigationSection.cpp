/*
 * Maps each navigation section to a fixed identity string, a translated title, a symbol name and a
 * translated sidebar group heading, and lists the sections in sidebar order. Each mapping is a
 * switch with one case per enumerator. The empty string after each switch is reached only by a
 * value outside the five enumerators. allCases hands out one list built on first use, and the
 * sidebar model derives its headings and row order from that list together with sidebarGroup.
 */
#include "ViewModels/NavigationSection.h"

#include <QCoreApplication>

// Built with QStringLiteral and never translated, so the identity stays the same in every
// language.
QString rawValue(NavigationSection section)
{
    switch (section) {
    case NavigationSection::downloads:
        return QStringLiteral("downloads");
    case NavigationSection::history:
        return QStringLiteral("history");
    case NavigationSection::music:
        return QStringLiteral("music");
    case NavigationSection::videos:
        return QStringLiteral("videos");
    case NavigationSection::settings:
        return QStringLiteral("settings");
    }
    return QString();
}

// Translated in the NavigationSection context on each call, so the text follows whatever
// translator is installed at that moment.
QString title(NavigationSection section)
{
    switch (section) {
    case NavigationSection::downloads:
        return QCoreApplication::translate("NavigationSection", "Downloads");
    case NavigationSection::history:
        return QCoreApplication::translate("NavigationSection", "History");
    case NavigationSection::music:
        return QCoreApplication::translate("NavigationSection", "Music");
    case NavigationSection::videos:
        return QCoreApplication::translate("NavigationSection", "Videos");
    case NavigationSection::settings:
        return QCoreApplication::translate("NavigationSection", "Settings");
    }
    return QString();
}

// Symbol names are identifiers rather than shown text, so they are not translated.
QString systemImage(NavigationSection section)
{
    switch (section) {
    case NavigationSection::downloads:
        return QStringLiteral("arrow.down.circle");
    case NavigationSection::history:
        return QStringLiteral("clock.arrow.circlepath");
    case NavigationSection::music:
        return QStringLiteral("music.note");
    case NavigationSection::videos:
        return QStringLiteral("film");
    case NavigationSection::settings:
        return QStringLiteral("gear");
    }
    return QString();
}

// Sections that return the same heading form one group, and groups appear in the order of their
// first section in allCases. Moving a section to another case here therefore changes the sidebar
// rows.
QString sidebarGroup(NavigationSection section)
{
    switch (section) {
    case NavigationSection::downloads:
    case NavigationSection::history:
        return QCoreApplication::translate("NavigationSection", "LIBRARY");
    case NavigationSection::music:
    case NavigationSection::videos:
        return QCoreApplication::translate("NavigationSection", "COLLECTIONS");
    case NavigationSection::settings:
        return QCoreApplication::translate("NavigationSection", "SYSTEM");
    }
    return QString();
}

template <> const QList<NavigationSection> &allCases<NavigationSection>()
{
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid for the rest of the program.
    static const QList<NavigationSection> cases { NavigationSection::downloads,
        NavigationSection::history, NavigationSection::music, NavigationSection::videos,
        NavigationSection::settings };
    return cases;
}
