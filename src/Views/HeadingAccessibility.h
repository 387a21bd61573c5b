#pragma once

class QWidget;

// Makes a label read as a heading: assistive technologies announce it with the heading role and
// let their users move from heading to heading. Its name is its accessible name, else its text.
void announceAsHeading(QWidget *label);
