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

// A control that its container cannot hold: one that crosses its frame's
// border or caption, or a frame that lies beyond the edge of what holds it.
// Both rectangles are in the container's coordinates.
struct CrossedFrame {
    QString control;
    QString container;   // the frame's caption, or the class and name of what holds a frame
    QRect place;
    QRect room;
};

// The captions shown on a window that do not fit their controls: labels,
// option buttons, check boxes, push buttons, frame titles and status bar
// panels, measured with each control's own font as its style lays it out. A
// caption fits when its text, laid out as the control lays it out (wrapped
// where the control wraps; a push button's with the margin its style keeps
// round a caption), lies within the control's text area and that area
// within every parent up to the window. Only controls shown on the window
// count (the controls of a hidden page, Placement.h, are not shown);
// pictures and empty captions have nothing to cut.
std::vector<CutCaption> cutCaptions(QWidget* window);

// What the checks find on a window: the cut captions, and the controls shown
// on it that their frames cannot hold (each lies inside its frame's border and
// clear of its caption, as the frame's style draws them, and each frame lies
// wholly within what holds it).
struct WindowCheck {
    std::vector<CutCaption> cuts;
    std::vector<CrossedFrame> crossings;
    bool whole() const { return cuts.empty() && crossings.empty(); }
};

// Both checks on every page of the window: each tab of each tab strip is
// shown in turn (as a click on it would), and each control is reported once.
// The tabs shown before are shown again at the end.
WindowCheck checkOnEveryTab(QWidget* window);

// A form as the user first sees it: shown (without an owner, not modal) at
// the size it gives itself, and checked on every tab.
WindowCheck checkForm(Form& form);

// Where a shown form lies off the screen that holds its owner (the main
// form when it has none), and which of its buttons lie off that screen:
// empty when it lies wholly on it.
std::string offScreen(Form& form);
// The same for a shown window that is no form, over its parent's window.
std::string offScreen(const QWidget& window);

// One line for each finding, for a test's failure message.
std::string describe(const std::vector<CutCaption>& cuts);
std::string describe(const WindowCheck& check);

}  // namespace forms::testing
