#pragma once

#include <QLabel>

namespace forms {
class Form;
}

// The picture column of the about box and the wizard-style windows: at the
// window's top-left corner, 2280/6120 of its inner width wide and its full
// inner height high, placed whenever the window loads.
namespace WizardPicture {

void Place(QLabel& picture, forms::Form& window);

}  // namespace WizardPicture
