#pragma once

class QComboBox;

// Makes a pop-up menu (a combo box that is not editable) read as what it is for: its accessible
// name (the label beside it) is its name and the chosen item its value. Qt names a combo box on
// Linux by its current text and leaves its label to a relation, so a screen reader would announce
// "720p" or "Chrome" and not what the menu chooses. It also reports whether its list is open, and
// offers to open and close it.
void nameByLabel(QComboBox *popUp);
