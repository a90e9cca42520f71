// The keys a document handles, typed into a real window on an X server while
// its chart has the focus: each acts once on the current pen, the pen bar
// follows, and the instrument is told the current pen once.
#include "ClickLabel.h"
#include "DocumentWindowFixture.h"

#include <QMainWindow>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <ostream>

namespace {

// One key typed into the window and what must follow: pen is the index of the current pen, while
// locked and hidden are pen index 0's lock and display state.
struct KeyCase {
    const char* name;
    char key;
    int pen;              // the current pen afterwards (index)
    bool locked;          // pen 1's state afterwards
    bool hidden;
    int setpins;          // "setpin" lines sent
    // Copied into MainModule::gbfTesting before the key; the only case that sets it expects the
    // digit to leave pen 0 current and send no setpin.
    bool sweeping = false;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class DocumentKeys : public DocumentWindowFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DocumentKeys, ActOnceOnTheCurrentPen)
{
    const KeyCase& c = GetParam();
    MainModule::gbfTesting = c.sweeping;
    QTest::keyClick(WindowOf(main->mainWindow()), c.key);
    // Lets the queued key handling run before the state is read.
    QCoreApplication::processEvents();

    EXPECT_EQ(active->gCurrentPen, c.pen);
    EXPECT_EQ(active->GetPenLock(0), c.locked ? 1 : 0);
    EXPECT_EQ(active->GetPenDisplay(0), c.hidden ? 1 : 0);
    const std::vector<int> drawn = active->DrawnSubsets();
    // Pen index 0's curve is subset 0, so it must be missing from the drawn subsets exactly when
    // the case expects it hidden.
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), 0) == drawn.end(), c.hidden) << "pen 1's curve";
    // The pen bar and label checks are skipped for the sweeping case.
    if (!c.sweeping) {
        EXPECT_EQ(main->tbPenBar->button(frmMain::PenBarLock).value(), active->GetPenLock(active->gCurrentPen))
            << "the lock button shows the current pen";
        EXPECT_EQ(main->tbPenBar->button(frmMain::PenBarView).value(), active->GetPenDisplay(active->gCurrentPen))
            << "the eye button shows the current pen";
        EXPECT_EQ(main->lblPen[0]->text() == "X", c.locked) << "pen 1's label";
    }
    EXPECT_EQ(Sent("setpin"), c.setpins) << Transcript();
    if (c.setpins == 1) {
        // The single setpin carries 1 and then the pen index: '3' gives index 2 and so "setpin 12"
        // with a carriage return, while '0' gives "setpin 19".
        EXPECT_EQ(device->writes.front(), "setpin 1" + std::to_string(c.pen) + "\r");
    }
    // A key never counts as a switch, so no sweep-extent command may go out.
    EXPECT_EQ(Sent("startfreq") + Sent("endfreq") + Sent("linear"), 0) << "no switch: " << Transcript();
    EXPECT_EQ(main->ActiveDocument(), active);
}

// '0' selects the tenth pen; V and L in either case toggle the hide and lock state of pen index 0
// while it stays current; any other key changes nothing.
INSTANTIATE_TEST_SUITE_P(Keys, DocumentKeys,
                         ::testing::Values(KeyCase{"Digit3", '3', 2, false, false, 1},
                                           KeyCase{"Digit0IsPen10", '0', 9, false, false, 1},
                                           KeyCase{"CapitalV", 'V', 0, false, true, 1},
                                           KeyCase{"SmallV", 'v', 0, false, true, 1},
                                           KeyCase{"CapitalL", 'L', 0, true, false, 1},
                                           KeyCase{"SmallL", 'l', 0, true, false, 1},
                                           KeyCase{"OtherKey", 'x', 0, false, false, 0},
                                           KeyCase{"DigitWhileSweeping", '3', 0, false, false, 0, true}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
