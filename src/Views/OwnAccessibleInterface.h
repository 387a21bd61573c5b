#pragma once

#include <QAccessible>
#include <QObject>

// Gives object an accessibility interface of this application's own, Interface, in place of the
// one Qt would make: object is marked with property, and factory (installed on the first call),
// which makes an Interface for each object so marked, is asked before Qt's own.
template <typename Interface>
void useOwnAccessibleInterface(
    QObject *object, const char *property, QAccessible::InterfaceFactory factory)
{
    static const bool installed = [factory] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    object->setProperty(property, true);
    // An interface made before (an announcement of the object, such as a name set earlier or a
    // combo box's first item, makes one) goes, so that the next query makes the application's own.
    QAccessibleInterface *cached = QAccessible::queryAccessibleInterface(object);
    if (cached && !dynamic_cast<Interface *>(cached))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}
