#pragma once

#include "Models/RawValue.h"

// The sections of the window, in sidebar order. Nothing stores a section: the raw values are
// identities only.
enum class NavigationSection { downloads, history, music, videos, settings };

QString rawValue(NavigationSection section);
// The sidebar and navigation title.
QString title(NavigationSection section);
// The symbol of the sidebar row.
QString systemImage(NavigationSection section);
// The heading of the sidebar group the section stands in.
QString sidebarGroup(NavigationSection section);
template <> const QList<NavigationSection> &allCases<NavigationSection>();
