// Switching documents in a real window on an X server, by every way a user
// has: each switch points the instrument at the newly active document once,
// its pen ("setpin") and its sweep extents ("startfreq", "endfreq",
// "linear"). The clicks and keys enter Qt where the X server's input does.
#include "TarnveilFixture.h"

#include "instrument/DeviceModule.h"

#include "forms/MdiFrame.h"
#include "forms/MenuBar.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

namespace {

enum class SwitchPath {
    WindowMenuNext,       // Window > Next document, with the mouse
    WindowMenuEntry,      // the document's entry in the Window menu
    NextDocumentKey,      // Shift+F1
    MdiAreaKey,           // Ctrl+Tab, the document area's own key
    ClickIntoChart,       // a click into the other document's chart
    ClickOnTitleBar,      // a click on the other document's title bar
    CloseActiveDocument,  // Ctrl+F4 closes the active document; the other one becomes active
};

struct SwitchCase {
    const char* name;
    SwitchPath path;
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class DocumentSwitch : public TarnveilFixture, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void SetUp() override
    {
        TarnveilFixture::SetUp();
        device->openableInstances = {0};
        main->OpenFirstDeviceFound();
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
        device->writes.clear();
    }

    // True once `document` is the active document with its chart focused and
    // every input and event before this call has been handled.
    bool Settled(frmDocument* document)
    {
        const bool reached = QTest::qWaitFor([&] {
            return main->ActiveDocument() == document && document->sgGraph->hasFocus();
        });
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        return reached && main->ActiveDocument() == document && document->sgGraph->hasFocus();
    }

    int Sent(const std::string& command) const
    {
        return static_cast<int>(std::count_if(device->writes.begin(), device->writes.end(), [&](const std::string& w) {
            return w.rfind(command + " ", 0) == 0;
        }));
    }

    std::string Transcript() const
    {
        std::string text;
        for (const std::string& w : device->writes)
            text += w.substr(0, w.size() - 1) + "; ";
        return text;
    }

    static QWindow* WindowOf(QWidget* widget) { return widget->window()->windowHandle(); }

    static void Click(QWidget* widget, QPoint at)
    {
        QTest::mouseClick(WindowOf(widget), Qt::LeftButton, Qt::NoModifier, widget->mapTo(widget->window(), at));
    }

    static QMdiSubWindow* SubWindowOf(frmDocument* document)
    {
        for (QWidget* w = document->sgGraph.get(); w; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
                return sub;
        return nullptr;
    }

    // Opens the Window menu with a click on the menu bar, then clicks the entry
    // the predicate picks.
    void ChooseFromWindowMenu(const std::function<bool(QAction*)>& pick)
    {
        QMenuBar* bar = main->menuBar->widget();
        QMenu* menu = main->menuBar->item(QStringLiteral("mnuWindow"))->menu();
        Click(bar, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QList<QAction*> actions = menu->actions();
        const auto entry = std::find_if(actions.begin(), actions.end(), pick);
        ASSERT_NE(entry, actions.end());
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(*entry).center());
    }

    void Switch(SwitchPath path)
    {
        QWindow* window = WindowOf(main->mainWindow());
        switch (path) {
        case SwitchPath::WindowMenuNext:
            ChooseFromWindowMenu([this](QAction* a) { return a == main->menuBar->item("mnuNextDocument")->action(); });
            break;
        case SwitchPath::WindowMenuEntry:
            ChooseFromWindowMenu([this](QAction* a) { return a->text().endsWith(other->caption()); });
            break;
        case SwitchPath::NextDocumentKey:
            QTest::keyClick(window, Qt::Key_F1, Qt::ShiftModifier);
            break;
        case SwitchPath::MdiAreaKey:
            QTest::keyPress(window, Qt::Key_Control);
            QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
            QTest::keyRelease(window, Qt::Key_Control);
            break;
        case SwitchPath::ClickIntoChart:
            Click(other->sgGraph.get(), other->sgGraph->rect().center());
            break;
        case SwitchPath::ClickOnTitleBar: {
            QMdiSubWindow* sub = SubWindowOf(other);
            ASSERT_NE(sub, nullptr);
            Click(sub, QPoint(sub->width() / 2, sub->widget()->geometry().top() / 2));
            break;
        }
        case SwitchPath::CloseActiveDocument:
            QTest::keyClick(window, Qt::Key_F4, Qt::ControlModifier);
            break;
        }
    }

    frmDocument* other = nullptr;
    frmDocument* active = nullptr;
};

TEST_P(DocumentSwitch, SendsThePenAndTheSweepExtentsOnce)
{
    Switch(GetParam().path);
    ASSERT_TRUE(Settled(other)) << "the switch did not reach the other document";
    for (const char* command : {"setpin", "startfreq", "endfreq", "linear"})
        EXPECT_EQ(Sent(command), 1) << command << " in " << Transcript();
    EXPECT_EQ(main->sbStatusBar->text(2), " 4") << "the pen bar follows the other document's pen";
    if (GetParam().path == SwitchPath::CloseActiveDocument) {
        EXPECT_EQ(MainModule::gcolDocuments->Count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DocumentSwitch,
                         ::testing::Values(SwitchCase{"WindowMenuNext", SwitchPath::WindowMenuNext},
                                           SwitchCase{"WindowMenuEntry", SwitchPath::WindowMenuEntry},
                                           SwitchCase{"NextDocumentKey", SwitchPath::NextDocumentKey},
                                           SwitchCase{"MdiAreaKey", SwitchPath::MdiAreaKey},
                                           SwitchCase{"ClickIntoChart", SwitchPath::ClickIntoChart},
                                           SwitchCase{"ClickOnTitleBar", SwitchPath::ClickOnTitleBar},
                                           SwitchCase{"CloseActiveDocument", SwitchPath::CloseActiveDocument}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

}  // namespace
