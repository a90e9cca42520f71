#pragma once

#include <QFont>

namespace forms {

// The forms are placed in twips for one font, so the program shows them in
// that font whatever the desktop's font is: a desktop font of another size or
// a wider family would otherwise cut their captions. A larger desktop scale
// factor grows the font and the twips together.
//
//   formFont()          DejaVu Sans at 9 points (12 pixels at 96 dots an inch)
//   useFormAppearance() makes it the program's font, for every window and the
//                       popups they open, and draws frames as the forms
//                       expect (FrameStyle.h). Form::load calls it, so the
//                       first form that loads sets it for the whole program.
QFont formFont();
void useFormAppearance();

}  // namespace forms
