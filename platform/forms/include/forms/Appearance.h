#pragma once

#include <QFont>

namespace forms {

// The forms are placed in twips for one font, so the program shows them in
// that font whatever the desktop's font is: a desktop font of another size or
// a wider family would otherwise cut their captions. A larger desktop scale
// factor grows the font and the twips together.
//
// The windows that Qt lays out itself (message boxes, input boxes, file and
// print dialogs) size themselves to their text, so they show the desktop's
// font, as the desktop's own windows do.
//
//   formFont()          DejaVu Sans at 9 points (12 pixels at 96 dots an inch)
//   desktopFont()       the desktop's font, as Qt's platform theme gives it
//   useFormAppearance() makes formFont() the program's font, for every form's
//                       window and the menus and pop-ups it opens, gives the
//                       windows Qt lays out itself (and their pop-ups) the
//                       desktop's font, and draws frames as the forms expect
//                       (FrameStyle.h). Form::load calls it, so the first
//                       form that loads sets it for the whole program.
QFont formFont();
QFont desktopFont();
void useFormAppearance();

}  // namespace forms
