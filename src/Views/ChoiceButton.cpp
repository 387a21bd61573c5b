#include "Views/ChoiceButton.h"

#include <QButtonGroup>

ChoiceButton::ChoiceButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // Makes the accessibility layer report a radio button rather than a check box.
    setAutoExclusive(true);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::toggled, this, &ChoiceButton::takeTabStop);
}

void ChoiceButton::takeTabStop(bool checked)
{
    // Qt moves the Tab stop only when a choice takes the focus; a click (these take no click
    // focus) or the model would otherwise leave it on the choice before.
    if (!checked || !group())
        return;
    for (QAbstractButton *choice : group()->buttons())
        choice->setFocusPolicy(choice == this ? Qt::TabFocus : Qt::NoFocus);
}
