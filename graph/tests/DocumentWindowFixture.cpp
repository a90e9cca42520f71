/*
 * Drives the main window through input delivered to Qt's windows, for tests of which document
 * holds the focus and what that sends to the instrument. SetUp opens the fake link, makes two
 * impedance documents, tiles them and waits until the second is active with its chart focused,
 * then empties the record of writes, so Sent and Transcript see only what a test causes. Points
 * given in a widget's coordinates are mapped into its top-level window before the event goes to
 * that window's QWindow. The Window-menu helpers reach the menu through the menu bar entry named
 * mnuWindow.
 */
#include "DocumentWindowFixture.h"

#include "instrument/DeviceModule.h"

#include "forms/MenuBar.h"

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QWindow>

#include <algorithm>

void DocumentWindowFixture::SetUp()
{
    TarnveilFixture::SetUp();
    // Instance 0 must be openable before the open, or no link comes up and the fake link drops
    // every write.
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    // Set here as in SwitchingDocumentsSendsTheExtentsOnce, where a document's got-focus handling
    // then sends its extents to the instrument.
    DeviceModule::state().bfGraphExtents = true;
    QMainWindow* window = main->mainWindow();
    window->setGeometry(40, 40, 1000, 700);
    other = NewDocument(TestType::Impedance);
    other->gCurrentPen = 3;
    active = NewDocument(TestType::Impedance);
    main->mnuWindowTileVertical_Click();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(Settled(active)) << "the last new document has the focus";
    // Cleared last: opening the link and the focus changes of the set-up write commands of their
    // own.
    device->writes.clear();
}

bool DocumentWindowFixture::Settled(frmDocument* document)
{
    const auto reached = [&] {
        return main->mainWindow()->isActiveWindow() && main->ActiveDocument() == document &&
               document->sgGraph->hasFocus();
    };
    // The wait's own result is dropped: after it ends, whether reached or timed out, sync and
    // processEvents handle what the window system has sent meanwhile, and the condition checked
    // then decides.
    static_cast<void>(QTest::qWaitFor(reached));
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    return reached();
}

int DocumentWindowFixture::Sent(const std::string& command) const
{
    // A write counts when it starts with the word and a space, so Sent("start") does not count
    // "startfreq 100\r".
    return static_cast<int>(std::count_if(device->writes.begin(), device->writes.end(), [&](const std::string& w) {
        return w.rfind(command + " ", 0) == 0;
    }));
}

std::string DocumentWindowFixture::Transcript() const
{
    std::string text;
    // Each write loses its last character (the \r that ends the writes seen in these tests):
    // {"x\r", "linear 0\r"} gives "x; linear 0; ".
    for (const std::string& w : device->writes)
        text += w.substr(0, w.size() - 1) + "; ";
    return text;
}

QWindow* DocumentWindowFixture::WindowOf(QWidget* widget)
{
    return widget->window()->windowHandle();
}

QMdiSubWindow* DocumentWindowFixture::SubWindowOf(frmDocument* document)
{
    // Walks up from the chart through its parents to the first QMdiSubWindow; a document whose
    // chart sits in none gives nullptr.
    for (QWidget* w = document->sgGraph.get(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

void DocumentWindowFixture::Click(QWidget* widget, QPoint at)
{
    QTest::mouseClick(WindowOf(widget), Qt::LeftButton, Qt::NoModifier, widget->mapTo(widget->window(), at));
}

void DocumentWindowFixture::ClickTitleBar(frmDocument* document, QPoint at, int holdMs)
{
    // A y of 0 asks for the title bar's middle: with the content widget starting 30 pixels down
    // the sub-window, the press lands at y 15.
    QMdiSubWindow* sub = SubWindowOf(document);
    ASSERT_NE(sub, nullptr);
    // Below the frame's top border, within the title bar.
    if (at.y() == 0)
        at.setY(sub->widget()->geometry().top() / 2);
    QWindow* window = WindowOf(sub);
    const QPoint point = sub->mapTo(sub->window(), at);
    // The pointer comes to the place first, as a hand moves it there (from
    // a pixel away: Qt passes on no move to where the pointer already is).
    QTest::mouseMove(window, point + QPoint(1, 1));
    QTest::mouseMove(window, point);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point);
    if (holdMs > 0)
        QTest::qWait(holdMs);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point);
}

QPoint DocumentWindowFixture::CloseButtonCentre(frmDocument* document)
{
    QMdiSubWindow* sub = SubWindowOf(document);
    // The title bar as the sub-window lays it out: inside its border, as
    // high as the style makes it.
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = sub->windowFlags();
    option.titleBarState = sub->windowState();
    const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
    const int height = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub);
    // With a 4-pixel border, a 400-pixel-wide sub-window and a 24-pixel title height, the rect is
    // (4, 4, 392, 20).
    option.rect = QRect(border, border, sub->width() - 2 * border, height - border);
    return sub->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, sub).center();
}

void DocumentWindowFixture::ChooseFromWindowMenu(const std::function<bool(QAction*)>& pick)
{
    QMenuBar* bar = main->menuBar->widget();
    QMenu* menu = main->menuBar->item(QStringLiteral("mnuWindow"))->menu();
    // The menu title is clicked at its centre in the bar, and the entry is then clicked in the
    // popup's own window, a separate top-level.
    Click(bar, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QList<QAction*> actions = menu->actions();
    const auto entry = std::find_if(actions.begin(), actions.end(), pick);
    ASSERT_NE(entry, actions.end());
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(*entry).center());
}

void DocumentWindowFixture::TypeIntoWindowMenu(const std::vector<Qt::Key>& keys)
{
    QMenu* menu = main->menuBar->item(QStringLiteral("mnuWindow"))->menu();
    QTest::keyClick(WindowOf(main->mainWindow()), Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (Qt::Key key : keys)
        QTest::keyClick(menu->windowHandle(), key);
}

int DocumentWindowFixture::WindowMenuStepsTo(frmDocument* document)
{
    QMenu* menu = main->menuBar->item(QStringLiteral("mnuWindow"))->menu();
    // The document entries are listed as the menu opens.
    emit menu->aboutToShow();
    int steps = 0;
    // Counts only what the Down key can land on, visible and enabled non-separator actions;
    // entries carry a prefix such as "&1 " before the caption, so the match is on the end of the
    // text.
    for (QAction* action : menu->actions()) {
        if (action->text().endsWith(document->caption()))
            return steps;
        if (!action->isSeparator() && action->isVisible() && action->isEnabled())
            ++steps;
    }
    ADD_FAILURE() << "no entry for " << document->caption().toStdString();
    return 0;
}

void DocumentWindowFixture::OpenAndCloseModalDialog()
{
    forms::testing::ModalScript script;
    // The scripted operation runs when the dialog's modal request arrives, inside the key press
    // below, and closes the dialog with Esc.
    script.operate([](const forms::ModalRequest& request) {
        QWidget* dialog = request.form->window();
        // The dialog's window counts as active while its owner is; the
        // focus itself has to reach it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isActiveWindow(); }));
        QTest::keyClick(WindowOf(dialog), Qt::Key_Escape);
    });
    QTest::keyClick(WindowOf(main->mainWindow()), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(script.pending(), 0u) << "the dialog came and went";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->mainWindow()->isActiveWindow(); }));
}

void DocumentWindowFixture::FocusAnotherProgram()
{
    QWidget program;
    program.setWindowTitle(QStringLiteral("Another program"));
    program.setGeometry(600, 500, 200, 100);
    program.show();
    program.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program));
    program.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->mainWindow()->isActiveWindow(); }));
}

void DocumentWindowFixture::FocusMainWindow()
{
    main->mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->mainWindow()));
}
