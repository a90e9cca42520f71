#pragma once

#include "forms/App.h"
#include "forms/testing/CaptionFit.h"
#include "forms/testing/ModalScript.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <type_traits>

namespace forms::testing {

// Checks a window while it is shown.
using CheckWindow = std::function<void(Form&)>;

// Fails the running test with the cut captions and the controls its frames
// do not hold on each page of a form, and when the form lies off its owner's
// screen; a form of several pages shows page i with showPage(form, i) first.
void expectCaptionsWhole(Form& form, int pages = 1, const std::function<void(Form&, int)>& showPage = {});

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
    row.open(fixture, [&](Form& form) {
        shown = true;
        expectCaptionsWhole(form, row.pages, row.showPage);
    });
    EXPECT_TRUE(shown) << row.name << " was not shown";
}

// The opener of a row whose window is checked as soon as it is loaded.
template <class Window>
inline const auto checkLoaded = [](auto&, const CheckWindow& check) { check(forms::the<Window>()); };

// Opens a modal window with `open` and checks it inside its modal loop (after
// `fill`, when given, has put in what it shows); the window is then closed.
void checkModal(ModalScript& script, const std::function<void()>& open, const CheckWindow& check,
                const std::function<void(Form&)>& fill = {});

// The rows' names as the names of the test's instances.
template <class Row>
std::string windowRowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

}  // namespace forms::testing
