#pragma once

#include "forms/App.h"
#include "forms/testing/CaptionFit.h"
#include "forms/testing/ModalScript.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <type_traits>

namespace forms::testing {

// Checks a window while it is shown: a form, or a window Qt lays out itself
// (the system message box).
class CheckWindow {
public:
    CheckWindow(std::function<void(Form&)> form, std::function<void(QWidget&)> dialog)
        : form_(std::move(form)), dialog_(std::move(dialog))
    {
    }
    void operator()(Form& form) const { form_(form); }
    void operator()(QWidget& dialog) const { dialog_(dialog); }

private:
    std::function<void(Form&)> form_;
    std::function<void(QWidget&)> dialog_;
};

// Fails the running test with the cut captions and the controls its frames
// do not hold on each page of a form, and when the form lies off its owner's
// screen; a form of several pages shows page i with showPage(form, i) first.
void expectCaptionsWhole(Form& form, int pages = 1, const std::function<void(Form&, int)>& showPage = {});

// The same for a shown window that is no form, over the window it is shown on.
void expectCaptionsWhole(QWidget& dialog);

// One row of a program's table of windows: the window's name, how the test
// opens it as the program does (with what it shows) and checks it while it is
// shown, and the pages it shows one at a time other than as tabs.
template <class Fixture>
struct WindowRow {
    const char* name;
    std::function<void(Fixture&, const CheckWindow&)> open;
    int pages = 1;
    std::function<void(Form&, int)> showPage = {};

    friend void PrintTo(const WindowRow& row, std::ostream* out) { *out << row.name; }
};

// The test of one row: the window is opened and every caption of every page
// fits its control.
template <class Fixture>
void expectWindowCaptionsWhole(std::type_identity_t<Fixture>& fixture, const WindowRow<Fixture>& row)
{
    bool shown = false;
    row.open(fixture, CheckWindow(
                          [&](Form& form) {
                              shown = true;
                              expectCaptionsWhole(form, row.pages, row.showPage);
                          },
                          [&](QWidget& dialog) {
                              shown = true;
                              expectCaptionsWhole(dialog);
                          }));
    EXPECT_TRUE(shown) << row.name << " was not shown";
}

// The opener of a row whose window is checked as soon as it is loaded.
template <class Window>
inline const auto checkLoaded = [](auto&, const CheckWindow& check) { check(forms::the<Window>()); };

// Opens a modal window with `open` and checks it inside its modal loop (after
// `fill`, when given, has put in what it shows); the window is then closed.
void checkModal(ModalScript& script, const std::function<void()>& open, const CheckWindow& check,
                const std::function<void(Form&)>& fill = {});

// Opens the system message box with `open` and checks it while it is shown,
// at the size and place it gives itself over the active window, and that it
// shows its message (whole, or its first lines where the screen cannot hold
// more); the box is then closed.
void checkSystemMessageBox(ModalScript& script, const std::function<void()>& open, const CheckWindow& check);

// A path as long as a user's folders make one (some 1,300 characters, a
// folder tree copied into itself), ending in the file name: for the windows
// that show a path.
QString longPath(const QString& fileName);

// The rows' names as the names of the test's instances.
template <class Row>
std::string windowRowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

}  // namespace forms::testing
