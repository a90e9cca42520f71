// On a screen smaller than the windows the programs first open (1280 x 1024
// pixels at a scale factor of 2): a window that can be resized opens within
// the screen's available area, a fixed one keeps its size and shows its top
// left corner.
#include "TestMdiFrame.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>
#include <ostream>

namespace {

struct OpeningCase {
    const char* name;
    std::function<std::unique_ptr<forms::Form>()> make;
    double width, height;   // twips, as the program places it before it shows it
    bool resizable;
};

void PrintTo(const OpeningCase& c, std::ostream* out)
{
    *out << c.name;
}

class OpeningSize : public FormsTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningSize, OnASmallScreen)
{
    const OpeningCase& c = GetParam();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::unique_ptr<forms::Form> form = c.make();
    form->load();
    form->move(0, 0, c.width, c.height);
    const QSize designed = form->window()->frameGeometry().size();
    ASSERT_FALSE(area.size().expandedTo(designed) == area.size()) << "the window is larger than the screen";

    form->show();
    forms::DoEvents();
    const QRect frame = form->window()->frameGeometry();
    if (c.resizable) {
        EXPECT_TRUE(area.contains(frame)) << c.name << " at " << frame.width() << "x" << frame.height();
    } else {
        EXPECT_EQ(frame.size(), designed) << "a fixed window keeps its size";
        EXPECT_EQ(frame.topLeft(), area.topLeft());
    }
    form->unload();
}

std::unique_ptr<forms::Form> Sizable()
{
    return std::make_unique<TestForm>("frmSizable");
}

std::unique_ptr<forms::Form> Fixed()
{
    auto form = std::make_unique<TestForm>("frmFixed");
    form->setBorderStyle(forms::BorderStyle::FixedSingle);
    return form;
}

// The first sizes of the programs' main windows: 10000 x 8000 twips for the
// graphs' frame and the terminal, 10440 x 8520 for the wizard, which is fixed.
INSTANTIATE_TEST_SUITE_P(MainWindows, OpeningSize,
                         ::testing::Values(OpeningCase{"SizableWindow", Sizable, 10000, 8000, true},
                                           OpeningCase{"DocumentFrame", [] { return std::make_unique<Frame>(); },
                                                       10000, 8000, true},
                                           OpeningCase{"FixedWindow", Fixed, 10440, 8520, false}),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

}  // namespace
