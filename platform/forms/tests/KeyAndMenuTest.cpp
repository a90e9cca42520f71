/*
 * Checks keyboard routing. With KeyPreview, the form's KeyDown, KeyPress and KeyUp handlers see
 * each key once, before the focused control, and may replace or drop it. Menu keys of a
 * forms::MdiFrame are matched before Qt shortcuts and before the focused document. MainFrame
 * builds a menu bar, a tool bar and a status bar in createControls, while Document and NestedForm
 * are TestForm children of it. Keys are fed either straight to a widget with forms::sendKey or
 * through the window system with QTest::keyClick. Further tests cover menu checking, enabling and
 * array items, tool-button values and status panels.
 */
#include "TestForm.h"

#include "forms/Keys.h"
#include "forms/MdiFrame.h"
#include "forms/MenuBar.h"
#include "forms/StatusBar.h"
#include "forms/ToolBar.h"

#include <QApplication>
#include <QFrame>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>

namespace {

class KeyPreviewTest : public FormsTest {
protected:
    // Each character is sent with its upper-case code as the key, so 'a' is sent as 65, and with
    // the character itself as the text.
    void typeInto(QWidget* target, const QString& text)
    {
        for (QChar c : text)
            forms::sendKey(target, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
};

TEST_F(KeyPreviewTest, FormSeesKeysFirstAndMayReplaceOrDropThem)
{
    TestForm form;
    form.KeyPreview = true;
    form.show();
    // TestForm's preview handlers turn 'a' into 'b' and drop '*'. "KeyDown 65 0" logs key code 65
    // with shift state 0, and "KeyPress 42" logs the code of '*'.
    typeInto(form.txtValue.get(), "a*c");
    EXPECT_EQ(form.txtValue->text(), "bc") << "a replaced by b, * dropped";
    EXPECT_TRUE(form.log.contains("KeyDown 65 0"));
    EXPECT_TRUE(form.log.contains("KeyPress 42"));
}

TEST_F(KeyPreviewTest, WithoutKeyPreviewTheFormSeesNothing)
{
    TestForm form;
    form.show();
    // The log is cleared after show, so an empty log proves no key handler of the form ran.
    form.log.clear();
    typeInto(form.txtValue.get(), "a*");
    EXPECT_EQ(form.txtValue->text(), "a*");
    EXPECT_TRUE(form.log.isEmpty());
}

TEST_F(KeyPreviewTest, ControlKeyPressRunsAfterThePreviewOnTheReplacedKey)
{
    TestForm form;
    form.KeyPreview = true;
    form.show();
    QList<int> seenByControl;
    // The control's handler gets keyAscii by reference, and setting it to 0 drops the key. It runs
    // after the preview, so it sees 'b' where 'a' was typed.
    forms::onKeyPress(form.txtValue.get(), [&](int& keyAscii) {
        seenByControl << keyAscii;
        if (keyAscii == 'x')
            keyAscii = 0;
    });
    typeInto(form.txtValue.get(), "axd");
    EXPECT_EQ(seenByControl, (QList<int>{'b', 'x', 'd'}));
    EXPECT_EQ(form.txtValue->text(), "bd");
}

TEST_F(KeyPreviewTest, EnterAndEscapeArriveAsKeyAscii13And27)
{
    TestForm form;
    form.KeyPreview = true;
    form.show();
    form.log.clear();
    // Return and Escape must reach KeyPress as 13 and 27, and Shift+F5 must reach KeyDown as key
    // 116 with shift state 1.
    forms::sendKey(form.txtValue.get(), Qt::Key_Return);
    forms::sendKey(form.txtValue.get(), Qt::Key_Escape);
    forms::sendKey(form.txtValue.get(), Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(form.log.contains("KeyPress 13"));
    EXPECT_TRUE(form.log.contains("KeyPress 27"));
    EXPECT_TRUE(form.log.contains("KeyDown 116 1"));
}

TEST_F(KeyPreviewTest, KeyUpReportsTheKeyAndTheShiftState)
{
    struct UpForm : TestForm {
        QList<int> ups;
        // Ctrl+F2 must arrive as key 113 with shift state 2.
        void Form_KeyUp(int& keyCode, int shift) override { ups << keyCode << shift; }
    } form;
    form.KeyPreview = true;
    form.show();
    forms::sendKey(form.txtValue.get(), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.ups, (QList<int>{113, 2}));
}

// A main window with menus, bars and one document, as the programs build them.
class MainFrame : public forms::MdiFrame {
public:
    MainFrame() : MdiFrame("frmMainTest") {}
    forms::MenuBar* menus = nullptr;
    forms::ToolBar* tools = nullptr;
    forms::StatusBar* status = nullptr;
    QStringList ran;

protected:
    void createControls(QWidget* window) override
    {
        menus = new forms::MenuBar(window);
        forms::MenuItem& file = menus->addMenu("mnuFile", "&File");
        // The caption carries the key text, and the handler receives an index argument that plain
        // items ignore.
        menus->addItem(file, "mnuFileClose", "&Close", "Ctrl+F4", [this](int) { ran << "Close"; });
        menus->addItem(file, "mnuFileMRU", "", {}, {});
        menus->addSeparator(file, "mnuFileBar4");
        // This element is index 1 of the mnuFileMRU array, and its handler logs the index it
        // receives.
        menus->addArrayItem(file, "mnuFileMRU", 1, "1 a.gzd", [this](int i) { ran << QString("MRU %1").arg(i); });
        menus->addItem(file, "mnuFileExit", "E&xit", {}, [this](int) { ran << "Exit"; });
        forms::MenuItem& view = menus->addMenu("mnuView", "&View");
        menus->addItem(view, "mnuViewZoomExtents", "&Zoom Extents", "Ctrl+W", [this](int) { ran << "ZoomExtents"; });
        menus->addItem(view, "mnuViewToolbar", "&Toolbar", "Ctrl+T", [this](int) { ran << "Toolbar"; });
        forms::MenuItem& test = menus->addMenu("mnuTest", "&Test");
        menus->addItem(test, "mnuTestReRun", "Re-Run &Last Script", "Shift+F5", [this](int) { ran << "ReRun"; });
        menus->addItem(test, "mnuCheckMask", "&Check Mask", "Ctrl+Shift+F5", [this](int) { ran << "CheckMask"; });
        menus->addItem(test, "mnuNext", "&Next document", "Ctrl+Tab", [this](int) { ran << "Next"; });

        tools = new forms::ToolBar(window, "tbToolBar");
        tools->addButton("New", "New document");
        // The separator takes a button index too: New is 1 and Lock is 3, as the click indices in
        // a later test show.
        tools->addButton("", "", forms::ButtonStyle::Separator);
        tools->addButton("Lock", "Lock pen", forms::ButtonStyle::Check);
        // The handler logs the button's key and value, so a test can read the order of clicks and
        // each button's state at its click.
        tools->ButtonClick = [this](forms::ToolBarButton& b) { ran << QString("%1=%2").arg(b.key()).arg(b.value()); };

        status = new forms::StatusBar(window);
        // Panels are numbered from 1 in the order they are added.
        status->addPanel("Disconnected", "Device link status");
        status->addPanel("", "Current Pen ");
    }
};

class Document : public TestForm {
public:
    // setMdiChild makes the form a document of the given frame.
    explicit Document(MainFrame& frame, const QString& name) : TestForm(name) { setMdiChild(&frame); }
};

// A form whose controls lie in frames within frames, logging its key-up too.
class NestedForm : public TestForm {
public:
    // A null frame gives a standalone form; otherwise the form becomes a document of that frame.
    explicit NestedForm(MainFrame* frame) : TestForm("frmNested")
    {
        if (frame)
            setMdiChild(frame);
    }
    QPushButton* inner = nullptr;
    void Form_KeyUp(int& keyCode, int) override { log << QString("KeyUp %1").arg(keyCode); }

protected:
    void createControls(QWidget* window) override
    {
        TestForm::createControls(window);
        auto* outer = new QFrame(window);
        auto* middle = new QFrame(outer);
        // The button sits two frames deep, so a key it leaves unhandled passes through two QFrame
        // parents before it reaches the window.
        inner = new QPushButton("Inner", middle);
    }
};

// The preview sees each key once, whichever widget has the focus: also when
// that widget leaves the key to its parents, and in a document of a frame
// window, whose key goes on through the frame's own widgets.
TEST_F(KeyPreviewTest, EachKeyReachesThePreviewOnceWhereverTheFocusIs)
{
    enum class Focus { TextBox, Button, ButtonInNestedFrames, NoControl };
    struct Case {
        const char* name;
        Focus focus;
        bool inFrameWindow;
    };
    const Case cases[] = {
        {"text box, which takes the key", Focus::TextBox, false},
        {"button, which leaves the key to its window", Focus::Button, false},
        {"button in a frame in a frame", Focus::ButtonInNestedFrames, false},
        {"the window itself", Focus::NoControl, false},
        {"button of a document", Focus::Button, true},
        {"button in nested frames of a document", Focus::ButtonInNestedFrames, true},
    };
    // With throughWindow, the key goes in through the top-level QWindow, through Qt's shortcut map
    // and focus handling. Otherwise sendKey hands it straight to the focused widget, or to the
    // form's window when no control has the focus.
    for (const bool throughWindow : {true, false}) {
        for (const Case& c : cases) {
            const std::string where = std::string(c.name) + (throughWindow ? ", typed" : ", sent to the widget");
            MainFrame frame;
            NestedForm form(c.inFrameWindow ? &frame : nullptr);
            form.KeyPreview = true;
            if (c.inFrameWindow)
                frame.show();
            form.show();
            // For a document, the form's window sits inside the frame, so window() again gives the
            // frame's top-level window.
            QWidget* top = form.window()->window();
            QApplication::setActiveWindow(top);
            QWidget* focus = c.focus == Focus::TextBox                ? static_cast<QWidget*>(form.txtValue.get())
                             : c.focus == Focus::Button               ? static_cast<QWidget*>(form.cmdGo.get())
                             : c.focus == Focus::ButtonInNestedFrames ? static_cast<QWidget*>(form.inner)
                                                                      : nullptr;
            if (focus)
                focus->setFocus();
            else if (QWidget* current = top->focusWidget())
                current->clearFocus();
            form.log.clear();
            if (throughWindow)
                QTest::keyClick(top->windowHandle(), Qt::Key_V);
            else
                forms::sendKey(focus ? focus : form.window(), Qt::Key_V, Qt::NoModifier, "v");
            // Each handler must log exactly once: a duplicate entry would show the key passing the
            // preview twice on its way through parents or the frame.
            EXPECT_EQ(form.log, (QStringList{"KeyDown 86 0", "KeyPress 118", "KeyUp 86"})) << where;
            if (c.focus == Focus::TextBox) {
                EXPECT_EQ(form.txtValue->text(), "v") << where << ": the key reaches the control after the preview";
            }
            // Both are unloaded at the end of each pass before the next case builds new ones.
            form.unload();
            frame.unload();
        }
    }
}

class MenuTest : public FormsTest {};

TEST_F(MenuTest, MenuShortcutsWinOverQtKeysWhileADocumentHasTheFocus)
{
    MainFrame frame;
    frame.show();
    Document doc(frame, "Doc1");
    doc.show();
    QWidget* focus = doc.txtValue.get();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* ran;
    };
    const Case cases[] = {
        {Qt::Key_F4, Qt::ControlModifier, "Close"},
        {Qt::Key_W, Qt::ControlModifier, "ZoomExtents"},
        {Qt::Key_F5, Qt::ShiftModifier, "ReRun"},
        {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, "CheckMask"},
        {Qt::Key_Tab, Qt::ControlModifier, "Next"},
    };
    for (const Case& c : cases) {
        frame.ran.clear();
        // Each key is sent to the document's text box. Each case must run exactly one menu
        // handler, the one named in that case.
        forms::sendKey(focus, c.key, c.modifiers);
        EXPECT_EQ(frame.ran, QStringList{c.ran}) << c.ran;
    }
    // Had Ctrl+F4 reached the MDI sub-window, the document would have been closed.
    EXPECT_TRUE(doc.isLoaded()) << "Ctrl+F4 reached the menu, not the sub-window";
}

// Keys typed through the window system meet Qt's shortcut map first: a Qt
// shortcut on the same key must not take a key that the menus own.
TEST_F(MenuTest, TypedMenuKeysBeatQtShortcutsOnTheSameKey)
{
    MainFrame frame;
    frame.show();
    Document doc(frame, "Doc1");
    doc.show();
    QApplication::setActiveWindow(frame.window());
    doc.txtValue->setFocus();
    int stolen = 0;
    for (const char* key : {"Ctrl+W", "Ctrl+F4", "Ctrl+Tab"}) {
        // A rival shortcut with window context on each menu key must never fire while the menus
        // take those keys.
        auto* rival = new QShortcut(QKeySequence(key), doc.window());
        rival->setContext(Qt::WindowShortcut);
        QObject::connect(rival, &QShortcut::activated, [&] { ++stolen; });
    }
    QWindow* window = frame.window()->windowHandle();
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_F4, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(frame.ran, (QStringList{"ZoomExtents", "Close", "Next"}));
    EXPECT_EQ(stolen, 0);

    frame.ran.clear();
    // A key that no menu owns still reaches the focused text box, and no menu handler runs.
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_EQ(doc.txtValue->text(), "a") << "other keys reach the focused control";
    EXPECT_TRUE(frame.ran.isEmpty());
}

TEST_F(MenuTest, ShortcutsAreShownWithTheCaptionAndDisabledItemsIgnoreThem)
{
    MainFrame frame;
    frame.load();
    forms::MenuItem* zoom = frame.menus->item("mnuViewZoomExtents");
    ASSERT_NE(zoom, nullptr);
    // The shortcut text follows the caption after a tab, but the QAction carries no key sequence;
    // the menu bar matches keys itself.
    EXPECT_EQ(zoom->action()->text(), "&Zoom Extents\tCtrl+W");
    EXPECT_TRUE(zoom->action()->shortcut().isEmpty()) << "no Qt shortcut that could clash";
    zoom->setEnabled(false);
    forms::sendKey(frame.window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(frame.ran.isEmpty());
    // Disabling the menu that contains Ctrl+T must block that item as well, though the item itself
    // stays enabled.
    frame.menus->item("mnuView")->setEnabled(false);
    forms::sendKey(frame.window(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(frame.ran.isEmpty()) << "an item of a disabled menu is disabled too";
}

TEST_F(MenuTest, ACheckedItemChangesOnlyWhenItsHandlerSaysSo)
{
    MainFrame frame;
    frame.load();
    forms::MenuItem* toolbar = frame.menus->item("mnuViewToolbar");
    toolbar->setChecked(true);
    frame.ran.clear();
    // The handler only logs, so the check set from code must survive both the trigger and the
    // shortcut.
    toolbar->action()->trigger();                   // a user's choice
    EXPECT_TRUE(toolbar->checked()) << "the handler did not change it";
    EXPECT_TRUE(toolbar->action()->isChecked());
    EXPECT_EQ(frame.ran, QStringList{"Toolbar"});

    forms::sendKey(frame.window(), Qt::Key_T, Qt::ControlModifier);   // its shortcut
    EXPECT_TRUE(toolbar->checked());
    // Changes made from code are passed on to the QAction.
    toolbar->setChecked(false);
    EXPECT_FALSE(toolbar->action()->isChecked());
}

TEST_F(MenuTest, MenuControlArrayItemsLoadAfterTheLastElementAndReportTheirIndex)
{
    MainFrame frame;
    frame.load();
    // New array elements go after the last element and before Exit, so 2 lands two places above
    // Exit and 3 one above it.
    forms::MenuItem& second = frame.menus->loadArrayItem("mnuFileMRU", 2);
    second.setCaption("2 b.gzd");
    forms::MenuItem& third = frame.menus->loadArrayItem("mnuFileMRU", 3);
    third.setCaption("3 c.gzd");
    const QList<QAction*> actions = frame.menus->item("mnuFile")->menu()->actions();
    const qsizetype exitAt = actions.indexOf(frame.menus->item("mnuFileExit")->action());
    EXPECT_EQ(actions.indexOf(third.action()), exitAt - 1);
    EXPECT_EQ(actions.indexOf(second.action()), exitAt - 2);
    third.action()->trigger();
    EXPECT_EQ(frame.ran, QStringList{"MRU 3"});
    // After element 3 is unloaded, item lookup gives nullptr for it and the array holds two items.
    frame.menus->unloadArrayItem("mnuFileMRU", 3);
    EXPECT_EQ(frame.menus->item("mnuFileMRU", 3), nullptr);
    EXPECT_EQ(frame.menus->arrayItems("mnuFileMRU").size(), 2u);
}

TEST_F(MenuTest, CheckStyleToolButtonsToggleBeforeButtonClickAndStatusPanelsAreNumberedFromOne)
{
    MainFrame frame;
    frame.load();
    // The Check-style Lock button toggles before ButtonClick runs, logging 1 and then 0, while New
    // logs its own value, 0.
    frame.tools->click(3);
    frame.tools->click(3);
    frame.tools->click(1);
    EXPECT_EQ(frame.ran, (QStringList{"Lock=1", "Lock=0", "New=0"}));
    frame.tools->button("Lock")->setValue(1);
    EXPECT_EQ(frame.ran.size(), 3) << "setting a value from code raises no click";

    // A default-style button shows the state the program gives it, and a click does not change it.
    frame.tools->button("New")->setValue(1);
    frame.tools->click(1);
    EXPECT_EQ(frame.ran.last(), "New=1");
    frame.tools->button("New")->setValue(0);
    frame.tools->click(1);
    EXPECT_EQ(frame.ran.last(), "New=0");

    EXPECT_EQ(frame.status->text(1), "Disconnected");
    EXPECT_EQ(frame.status->toolTipText(2), "Current Pen ");
    frame.status->setText(2, " 1");
    EXPECT_EQ(frame.status->text(2), " 1");
    // Only panels 1 and 2 exist, so 13 throws std::out_of_range.
    EXPECT_THROW(frame.status->text(13), std::out_of_range);
}

}  // namespace
