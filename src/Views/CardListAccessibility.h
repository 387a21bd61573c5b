#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Assistive technologies see the painted cards of a CardListView as real elements: the list
// holds one element per card in sight, named as its delegate says, and each card holds its
// buttons with their names, hints and a press action, and offers the card's further actions
// (such as its context menu's) as actions of its own.
namespace CardListAccessibility {

// The accessibility factory for card lists; installed once by the first card list.
QAccessibleInterface *factory(const QString &className, QObject *object);
void install();

} // namespace CardListAccessibility
