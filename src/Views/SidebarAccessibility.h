#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Assistive technologies see the sidebar's list as a list of sections under their group
// headings: a heading is a heading (no choice, no action), a section an item that can be chosen,
// selected while it is the chosen one and focused only while the list has the keyboard focus.
// Qt's own elements for list rows would make every row a choice with a Toggle action, and call
// the current row focused wherever the focus is.
namespace SidebarAccessibility {

// The accessibility factory for the sidebar's list; installed once by the first sidebar.
QAccessibleInterface *factory(const QString &className, QObject *object);
void install();

} // namespace SidebarAccessibility
