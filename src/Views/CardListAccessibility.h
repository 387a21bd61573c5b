#pragma once

class CardListView;
class QAccessibleEvent;
class QAccessibleInterface;
class QObject;
class QString;

// Assistive technologies see the painted cards of a CardListView as real elements: the list
// holds one element per card, every card of the model whether in sight or not, made only when an
// assistive technology asks for it. A card is named as its delegate says (its title and state),
// describes the rest of what it shows, holds its buttons with their names, hints and a press
// action, and offers its further actions (such as its context menu's) as actions of its own.
namespace CardListAccessibility {

// The accessibility factory for card lists; installed once by the first card list.
QAccessibleInterface *factory(const QString &className, QObject *object);
void install();

// What the view tells the elements made for it so far; nothing when none were.
void rowsInserted(const CardListView *view, int first, int last);
void rowsAboutToBeRemoved(const CardListView *view, int first, int last);
void rowsChanged(const CardListView *view, int first, int last);
void modelReset(const CardListView *view);
// The keyboard focus moved to another card or button, or into the list.
void focusChanged(const CardListView *view);
void viewDestroyed(const CardListView *view);

// Where the elements' events go: to the platform (the default, null), or to a function of the
// tests' own, which sees them also where the platform has no accessibility to switch on.
using EventSink = void (*)(QAccessibleEvent *event);
void setEventSink(EventSink sink);

} // namespace CardListAccessibility
