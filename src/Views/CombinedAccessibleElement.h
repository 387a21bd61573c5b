#pragma once

class QWidget;

// Makes `widget` one element for assistive technologies: its accessible name (set by the caller)
// is what is read, its description joins the texts of everything inside it, and none of its child
// widgets is an element of its own.
void combineForAccessibility(QWidget *widget);
