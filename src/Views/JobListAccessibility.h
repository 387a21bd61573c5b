#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Assistive technologies see the painted cards of the job column as real elements: the list
// holds one element per card in sight, named after its job, and each card holds its buttons with
// their names, hints and a press action.
namespace JobListAccessibility {

// The accessibility factory for the job column; installed once by the job column.
QAccessibleInterface *factory(const QString &className, QObject *object);
void install();

} // namespace JobListAccessibility
