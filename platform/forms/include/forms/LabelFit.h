#pragma once

class QLabel;

namespace forms {

class Form;

// Gives a word-wrapped label on a form the height its text needs at its width,
// never less than the height it was designed with, and moves the controls below
// it and the form's bottom edge by as much, so that a text longer than designed
// shows whole. Called again after the text changed, it fits the new text (back to
// the design when that is enough).
void fitLabelToText(Form& form, QLabel* label);

}  // namespace forms
