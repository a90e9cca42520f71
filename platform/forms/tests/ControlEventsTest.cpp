/*
 * Checks how the forms layer reports control changes and how its text box and wait behave. Each
 * test builds its controls on a window on the stack, attaches a handler through forms::onClick,
 * onChange or onKeyPress, drives the control from code or with sent keys, and compares the
 * handler's count or log with what it expects.
 */
#include "TestForm.h"

#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/TextBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

namespace {

class ControlEventsTest : public FormsTest {};

// Each control is set from code to a new value, to the same value again, and to
// another value: the handler runs for the two changes only.
TEST_F(ControlEventsTest, ChangesFromCodeRaiseTheHandlerOnlyWhenTheValueChanges)
{
    QWidget window;
    struct Case {
        const char* control;
        std::function<void(std::function<void()>)> connect;
        std::function<void(int step)> set;   // steps 0, 1 (same as 0), 2
    };
    auto* check = new QCheckBox(&window);
    auto* combo = new QComboBox(&window);
    combo->addItems({"a", "b", "c"});
    // Starting with no item chosen makes step 0 (index 1) a real change, so the count of two can
    // hold.
    combo->setCurrentIndex(-1);
    auto* list = new QListWidget(&window);
    list->addItems({"a", "b", "c"});
    auto* text = new QLineEdit(&window);
    auto* slider = new QSlider(&window);
    slider->setRange(0, 10);
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, "1");
    tabs->addTab(new QWidget, "2");
    tabs->addTab(new QWidget, "3");

    // Step 0 and step 1 set the same value and step 2 another, so the two expected runs are step 0
    // and step 2; the check box, for instance, goes 1, 1 again, then 0.
    const Case cases[] = {
        {"check box", [&](auto h) { forms::onClick(check, h); },
         [&](int s) { forms::setCheckValue(check, s == 2 ? 0 : 1); }},
        {"combo box", [&](auto h) { forms::onClick(combo, h); }, [&](int s) { forms::setListIndex(combo, s == 2 ? 2 : 1); }},
        {"list box", [&](auto h) { forms::onClick(list, h); }, [&](int s) { list->setCurrentRow(s == 2 ? 2 : 1); }},
        {"text box", [&](auto h) { forms::onChange(text, h); }, [&](int s) { text->setText(s == 2 ? "y" : "x"); }},
        {"slider", [&](auto h) { forms::onChange(slider, h); }, [&](int s) { slider->setValue(s == 2 ? 7 : 3); }},
        {"tab", [&](auto h) { forms::onClick(tabs, [h](int) { h(); }); },
         [&](int s) { tabs->setCurrentIndex(s == 2 ? 2 : 1); }},
    };
    for (const Case& c : cases) {
        // Each case counts from zero and connects its own handler.
        int raised = 0;
        c.connect([&] { ++raised; });
        for (int step = 0; step < 3; ++step)
            c.set(step);
        EXPECT_EQ(raised, 2) << c.control;
    }
}

TEST_F(ControlEventsTest, OptionButtonRaisesClickWhenItBecomesSelected)
{
    QWidget window;
    auto* first = new QRadioButton(&window);
    auto* second = new QRadioButton(&window);
    QStringList clicks;
    forms::onClick(first, [&] { clicks << "first"; });
    forms::onClick(second, [&] { clicks << "second"; });
    first->setChecked(true);
    // Checking the button that is already checked is no change and must add no click.
    first->setChecked(true);
    // Choosing the second button clears the first, yet only the newly selected one is expected to
    // click.
    second->setChecked(true);
    EXPECT_EQ(clicks, (QStringList{"first", "second"}));
}

TEST_F(ControlEventsTest, TabClickReportsThePreviousTab)
{
    QTabWidget tabs;
    tabs.addTab(new QWidget, "1");
    tabs.addTab(new QWidget, "2");
    tabs.addTab(new QWidget, "3");
    QList<int> previous;
    forms::onClick(&tabs, [&](int before) { previous << before; });
    tabs.setCurrentIndex(2);
    tabs.setCurrentIndex(1);
    // The tab starts at 0: moving to 2 reports 0, then moving to 1 reports 2.
    EXPECT_EQ(previous, (QList<int>{0, 2}));
}

TEST_F(ControlEventsTest, DialogReadyGuardSuppressesHandlersWhileAFormFillsItself)
{
    // The pattern the forms use: handlers do nothing until the form is filled.
    QWidget window;
    auto* text = new QLineEdit(&window);
    bool dialogReady = false;
    int sent = 0;
    forms::onChange(text, [&] {
        if (dialogReady)
            ++sent;
    });
    // Filling before the flag is set is the form loading itself, so it must not count.
    text->setText("1000");
    dialogReady = true;
    text->setText("2000");
    EXPECT_EQ(sent, 1);
}

}  // namespace

namespace {

// Text keeps every character as given; the box shows CR LF, a lone CR and a
// lone LF as one line break each and draws no other control character.
TEST_F(ControlEventsTest, TextBoxKeepsItsTextExactlyAndShowsItsLineBreaks)
{
    QWidget window;
    auto* box = new forms::TextBox(&window);
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"ver\r\nR41\r\n> ", "ver\nR41\n> "},
        {"a\rb\nc", "a\nb\nc"},
        {"x\b \by\x1b", "x y"},
        {"\r\n\r\n", "\n\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        box->setText(QString::fromLatin1(c.text));
        // text() gives back every character as set, while toPlainText() shows the drawn form.
        EXPECT_EQ(box->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(box->toPlainText(), QString::fromLatin1(c.shown)) << c.text;
        // selStart counts in text() characters, so the caret can sit after the last character
        // given.
        box->setSelStart(box->text().size());
        EXPECT_EQ(box->selStart(), box->text().size()) << "the caret at the end of " << c.text;
    }
    box->setText("ab\r\ncd");
    box->setSelStart(4);
    // In "ab\r\ncd", position 4 in text() falls after CR LF; drawn as "ab\ncd", the same spot is
    // cursor position 3.
    EXPECT_EQ(box->textCursor().position(), 3) << "CR LF is one shown character";
    EXPECT_EQ(box->selStart(), 4);
}

TEST_F(ControlEventsTest, ALockedTextBoxTakesNoTypingButItsKeyHandlerSeesTheKeys)
{
    QWidget window;
    auto* box = new forms::TextBox(&window);
    box->setLocked(true);
    QList<int> keys;
    forms::onKeyPress(box, [&](int& keyAscii) { keys << keyAscii; });
    forms::sendKey(box, Qt::Key_A, Qt::NoModifier, "a");
    forms::sendKey(box, Qt::Key_Return);
    // Return reaches the key handler as keyAscii 13.
    EXPECT_EQ(keys, (QList<int>{'a', 13}));
    // Being locked, the box takes in none of the keys, though the handler saw them and focus stays
    // strong.
    EXPECT_EQ(box->toPlainText(), QString());
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
}

// The wait sleeps between events: a condition set by a timer 40 ms later is
// looked at a handful of times, not in a busy loop.
TEST_F(ControlEventsTest, WaitUntilSleepsUntilAnEventMakesTheConditionHold)
{
    bool flag = false;
    int looks = 0;
    QTimer::singleShot(40, [&] { flag = true; });
    EXPECT_TRUE(forms::WaitUntil([&] {
        ++looks;
        return flag;
    }));
    // With a 40 ms timer, fewer than 50 looks shows the wait sleeps between events.
    EXPECT_LT(looks, 50);
    // A condition that already holds returns true at once.
    EXPECT_TRUE(forms::WaitUntil([] { return true; }));
}

}  // namespace
