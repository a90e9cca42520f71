#pragma once

#include <QRect>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace forms {
class Form;
}

namespace forms::testing {

// A caption that its control cannot show whole: the text, what the font's
// metrics need for it and what the control (within its parents) gives it.
struct CutCaption {
    QString control;   // the control's class, and its object name when it has one
    QString text;
    QSize needed;
    QSize room;
};

// The captions shown on a window that do not fit their controls: labels,
// option buttons, check boxes, push buttons, frame titles and status bar
// panels, measured with each control's own font as its style lays it out. A
// caption fits when its text, laid out as the control lays it out (wrapped
// where the control wraps), lies within the control's text area and that area
// within every parent up to the window. Only controls shown on the window
// count; pictures and empty captions have nothing to cut.
std::vector<CutCaption> cutCaptions(QWidget* window);

// The same for every page of the window: each tab of each tab strip is shown
// in turn (as a click on it would), and each control is reported once. The
// tabs shown before are shown again at the end.
std::vector<CutCaption> cutCaptionsOnEveryTab(QWidget* window);

// A form as the user first sees it: shown (without an owner, not modal) at
// the size it gives itself, and checked on every tab.
std::vector<CutCaption> cutCaptionsOfForm(Form& form);

// One line for each cut caption, for a test's failure message.
std::string describe(const std::vector<CutCaption>& cuts);

}  // namespace forms::testing
