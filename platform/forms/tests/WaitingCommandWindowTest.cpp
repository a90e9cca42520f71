// A command that waits in DoEvents on an X server, where the user's keys and
// clicks come in while it waits: its own shortcut, menu choice or tool button
// does not start it again inside itself, another command runs meanwhile, and
// once it has returned it runs again as before.
#include "RealWindows.h"
#include "TestMdiFrame.h"

#include "forms/Events.h"
#include "forms/MenuBar.h"
#include "forms/ToolBar.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <functional>
#include <ostream>
#include <utility>

namespace {

// Waits in DoEvents, as a command that waits for the instrument does, until
// `meanwhile` (taken, so that it runs once) has run inside the wait.
void WaitInDoEvents(std::function<void()>& meanwhile)
{
    bool done = false;
    QTimer::singleShot(0, [&] {
        if (auto inside = std::exchange(meanwhile, {}))
            inside();
        done = true;
    });
    while (!done)
        forms::DoEvents();
}

// Shows the form at 40, 40 in the size given, and waits until it is the active
// window; false when it did not become so.
bool ShowActive(forms::Form& form, int width, int height)
{
    form.load();
    form.window()->setGeometry(40, 40, width, height);
    form.show();
    return QTest::qWaitForWindowActive(form.window());
}

// A click of the user's on a control, as the X server brings it in.
void ClickOn(QWidget* control)
{
    QWidget* top = control->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(top, control->rect().center()));
}

// A main window whose Test > Wait (F8) and tool button "Hold" wait in
// DoEvents until `meanwhile` has run inside the wait; Test > Other (F7) and
// the tool button "Other" return at once.
class CommandsFrame : public forms::MdiFrame {
public:
    CommandsFrame() : MdiFrame("frmCommands") {}

    QStringList ran;
    std::function<void()> meanwhile;
    forms::MenuBar* menus = nullptr;
    forms::ToolBar* tools = nullptr;

protected:
    void createControls(QWidget* window) override
    {
        menus = new forms::MenuBar(window);
        forms::MenuItem& test = menus->addMenu("mnuTest", "&Test");
        menus->addItem(test, "mnuWait", "&Wait", "F8", [this](int) { Wait("Wait"); });
        menus->addItem(test, "mnuOther", "&Other", "F7", [this](int) { ran << "Other"; });
        tools = new forms::ToolBar(window, "tbTools");
        tools->addButton("Hold", "Hold", forms::ButtonStyle::Check);
        tools->addButton("Other", "Other");
        tools->ButtonClick = [this](forms::ToolBarButton& button) {
            if (button.key() == "Hold")
                Wait("Hold");
            else
                ran << "Other";
        };
    }

private:
    void Wait(const QString& command)
    {
        ran << command;
        WaitInDoEvents(meanwhile);
    }
};

// The user's input, as the X server brings it in, and a menu choice.
void PressKey(CommandsFrame& frame, Qt::Key key)
{
    QTest::keyClick(frame.window()->windowHandle(), key);
}

void PressF8(CommandsFrame& frame) { PressKey(frame, Qt::Key_F8); }
void PressF7(CommandsFrame& frame) { PressKey(frame, Qt::Key_F7); }

void ClickToolButton(CommandsFrame& frame, const char* key)
{
    ClickOn(frame.tools->widget()->widgetForAction(frame.tools->button(key)->action()));
}

void ClickHold(CommandsFrame& frame) { ClickToolButton(frame, "Hold"); }
void ClickOther(CommandsFrame& frame) { ClickToolButton(frame, "Other"); }
void ChooseWait(CommandsFrame& frame) { frame.menus->item("mnuWait")->action()->trigger(); }
void ChooseOther(CommandsFrame& frame) { frame.menus->item("mnuOther")->action()->trigger(); }

struct WaitingCase {
    const char* name;
    const char* command;                             // what the command logs
    std::function<void(CommandsFrame&)> start;       // the user starts it
    std::function<void(CommandsFrame&)> again;       // and asks for it again while it waits
    std::function<void(CommandsFrame&)> other;       // and for another command
};

void PrintTo(const WaitingCase& c, std::ostream* out)
{
    *out << c.name;
}

class WaitingCommand : public FormsTest, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(WaitingCommand, IsNotStartedAgainInsideItself)
{
    const WaitingCase& c = GetParam();
    CommandsFrame frame;
    ASSERT_TRUE(ShowActive(frame, 600, 400));

    frame.meanwhile = [&] {
        c.again(frame);
        c.other(frame);
    };
    c.start(frame);
    EXPECT_EQ(frame.ran, (QStringList{c.command, "Other"}));
    EXPECT_EQ(frame.tools->button("Hold")->value(), c.command == QString("Hold") ? 1 : 0)
        << "the click that was dropped toggled nothing";

    frame.ran.clear();
    c.start(frame);
    EXPECT_EQ(frame.ran, QStringList{c.command}) << "it runs again once it has returned";
}

INSTANTIATE_TEST_SUITE_P(Commands, WaitingCommand,
                         ::testing::Values(WaitingCase{"ShortcutPressedAgain", "Wait", PressF8, PressF8, PressF7},
                                           WaitingCase{"ChosenFromTheMenuWhileItsShortcutWaits", "Wait", PressF8,
                                                       ChooseWait, ChooseOther},
                                           WaitingCase{"ShortcutPressedWhileTheMenuChoiceWaits", "Wait", ChooseWait,
                                                       PressF8, PressF7},
                                           WaitingCase{"ToolButtonClickedAgain", "Hold", ClickHold, ClickHold,
                                                       ClickOther}),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) { return info.param.name; });

// A dialog whose Refresh waits in DoEvents until `meanwhile` has run inside
// the wait, and whose Other returns at once.
class ButtonsForm : public forms::Form {
public:
    ButtonsForm() : Form(QStringLiteral("frmButtons")) { setDesignSize(4500, 1500); }

    forms::Ctl<QPushButton> cmdRefresh{this};
    forms::Ctl<QPushButton> cmdOther{this};
    QStringList ran;
    std::function<void()> meanwhile;

protected:
    void createControls(QWidget* window) override
    {
        cmdRefresh = new QPushButton(QStringLiteral("Refresh"), window);
        cmdRefresh.peek()->setGeometry(10, 10, 80, 24);
        cmdOther = new QPushButton(QStringLiteral("Other"), window);
        cmdOther.peek()->setGeometry(100, 10, 80, 24);
        forms::onClick(static_cast<QAbstractButton*>(cmdRefresh.peek()), [this] {
            ran << "Refresh";
            WaitInDoEvents(meanwhile);
        });
        forms::onClick(static_cast<QAbstractButton*>(cmdOther.peek()), [this] { ran << "Other"; });
    }
};

// A command button clicked again while its handler waits (Refresh while the
// list is being filled) does not run it again inside itself; another button
// runs meanwhile, and once the handler has returned the button runs it again.
TEST_F(FormsTest, ACommandButtonClickedAgainWhileItsHandlerWaitsIsNotRunInsideItself)
{
    ButtonsForm form;
    ASSERT_TRUE(ShowActive(form, 300, 100));

    form.meanwhile = [&] {
        ClickOn(form.cmdRefresh.get());
        ClickOn(form.cmdOther.get());
    };
    ClickOn(form.cmdRefresh.get());
    EXPECT_EQ(form.ran, (QStringList{"Refresh", "Other"}));

    form.ran.clear();
    ClickOn(form.cmdRefresh.get());
    EXPECT_EQ(form.ran, QStringList{"Refresh"}) << "it runs again once it has returned";
    form.unload();
}

}  // namespace
