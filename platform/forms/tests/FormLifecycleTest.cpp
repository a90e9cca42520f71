/*
 * Exercises the load, show and unload cycle of forms::Form through TestForm, which records each
 * handler it runs in its log so that tests can compare the order of calls. Controls are built at
 * load and forgotten at unload, while plain fields keep their values. Touching a control or the
 * window loads the form without showing it. Further cases cover refused unloads, a modal show with
 * its own event loop, nested DoEvents, events posted from a worker thread, placement in twips,
 * Timer, ControlArray and endProgram. Widgets dropped at unload are only destroyed later, so tests
 * call flushDeferredDeletes before checking that a QPointer went null.
 */
#include "TestForm.h"

#include "forms/App.h"
#include "forms/Timer.h"
#include "forms/Twips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <thread>

using forms::UnloadMode;

namespace {

// An empty fixture, so these cases run with FormsTest's setup under their own name.
class FormLifecycleTest : public FormsTest {};

// The 1 after QueryUnload is the mode logged for an unload called from code; closing the window
// logs 0 instead, as a later test shows.
TEST_F(FormLifecycleTest, LoadBuildsControlsAndUnloadRunsQueryUnloadThenUnload)
{
    TestForm form;
    form.load();
    ASSERT_TRUE(form.isLoaded());
    EXPECT_FALSE(form.isVisible()) << "Load alone does not show";
    form.field = 42;
    EXPECT_TRUE(form.unload());
    EXPECT_FALSE(form.isLoaded());
    EXPECT_EQ(form.log, (QStringList{"createControls", "Load", "QueryUnload 1", "Unload"}));
    // peek gives the stored pointer without loading the form, so it can observe the null left by
    // unload.
    EXPECT_EQ(form.txtValue.peek(), nullptr) << "controls are forgotten at unload";
    EXPECT_EQ(form.field, 42) << "fields survive unload";
}

TEST_F(FormLifecycleTest, ControlsAreRebuiltAtTheNextLoad)
{
    TestForm form;
    // Reaching the control through -> loads the form and runs createControls the first time,
    // without any explicit load().
    form.txtValue->setText("old");
    ASSERT_TRUE(form.unload());
    // The old widgets are destroyed first, so the next access cannot be answered by a leftover
    // control.
    forms::testing::flushDeferredDeletes();
    // This access loads the form again, so createControls builds a second, empty text box and the
    // log counts two createControls entries.
    EXPECT_EQ(form.txtValue->text(), "") << "a fresh control after reload";
    EXPECT_EQ(form.log.count("createControls"), 2);
}

TEST_F(FormLifecycleTest, EitherUnloadHandlerMayCancel)
{
    // Either flag alone refuses the unload. When QueryUnload refuses, Unload never runs, so that
    // case logs a single entry.
    struct Case {
        bool cancelQuery;
        bool cancelUnload;
        QStringList expected;
    };
    const Case cases[] = {
        {true, false, {"QueryUnload 1"}},
        {false, true, {"QueryUnload 1", "Unload"}},
    };
    for (const Case& c : cases) {
        TestForm form;
        form.show();
        // The log is cleared after show, so only the handlers run by unload are compared.
        form.log.clear();
        form.cancelQueryUnload = c.cancelQuery;
        form.cancelUnload = c.cancelUnload;
        EXPECT_FALSE(form.unload());
        EXPECT_TRUE(form.isLoaded());
        EXPECT_TRUE(form.isVisible());
        EXPECT_NE(form.txtValue.peek(), nullptr);
        EXPECT_EQ(form.log, c.expected);
        // Both flags are cleared before the form leaves the loop body.
        form.cancelQueryUnload = form.cancelUnload = false;
    }
}

TEST_F(FormLifecycleTest, TouchingAControlOrTheWindowLoadsTheFormHidden)
{
    TestForm byControl("frmA");
    byControl.txtValue->setText("x");
    EXPECT_TRUE(byControl.isLoaded());
    EXPECT_FALSE(byControl.isVisible());
    EXPECT_EQ(byControl.log, (QStringList{"createControls", "Load"}));

    TestForm byPlacement("frmB");
    // The value is in twips and is read back unchanged; the call loads the form as a touch of the
    // control would.
    byPlacement.setLeft(300);
    EXPECT_TRUE(byPlacement.isLoaded());
    EXPECT_DOUBLE_EQ(byPlacement.left(), 300);
}

TEST_F(FormLifecycleTest, ClosingTheWindowAsksWithControlMenuModeAndMayBeRefused)
{
    TestForm form;
    form.show();
    form.cancelQueryUnload = true;
    // Closing the window asks QueryUnload with mode 0. While the handler refuses, the form stays
    // loaded and visible; the second close goes through and unloads it.
    form.window()->close();
    EXPECT_TRUE(form.isLoaded());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.log.contains("QueryUnload 0"));

    form.cancelQueryUnload = false;
    form.window()->close();
    EXPECT_FALSE(form.isLoaded());
}

TEST_F(FormLifecycleTest, AFormMayUnloadItselfInsideItsOwnHandler)
{
    TestForm form;
    form.show();
    // A QPointer turns null when Qt deletes the widget, which lets the test see exactly when the
    // window goes.
    QPointer<QWidget> window = form.window();
    // The handler unloads its own form while the button's clicked signal is still being delivered;
    // unload succeeds, yet the window must outlive the handler.
    form.onGo = [&] {
        ASSERT_TRUE(form.unload());
        // The button whose handler runs is still alive until the event loop returns.
        EXPECT_FALSE(window.isNull());
    };
    form.cmdGo->click();
    EXPECT_FALSE(form.isLoaded());
    // Only once deferred deletions run is the window destroyed.
    forms::testing::flushDeferredDeletes();
    EXPECT_TRUE(window.isNull()) << "the widgets are destroyed once the handler is done";
}

TEST_F(FormLifecycleTest, ModalShowRunsAnEventLoopThatEndsWhenTheFormHides)
{
    TestForm form;
    forms::testing::ModalScript script;
    bool timerFiredInsideLoop = false;
    // The script's callback runs inside showModal's loop, as the checks on request.form and
    // isShownModal inside it show.
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &form);
        EXPECT_TRUE(form.isShownModal());
        // Events keep coming inside the modal loop.
        QTimer::singleShot(0, [&] {
            timerFiredInsideLoop = true;
            form.hide();
        });
        forms::DoEvents();
    });
    form.showModal();
    EXPECT_TRUE(timerFiredInsideLoop);
    EXPECT_FALSE(form.isShownModal());
    EXPECT_TRUE(form.isLoaded()) << "hiding ends the modal show but keeps the form";
}

TEST_F(FormLifecycleTest, EventsPostedFromAnotherThreadArriveInsideAModalLoop)
{
    TestForm form;
    forms::testing::ModalScript script;
    // The worker only posts a call. With Qt::QueuedConnection, the lambda runs on the thread that
    // owns receiver, once that thread processes its events.
    QObject receiver;   // lives on this (the host) thread, like a link's notification window
    std::thread worker;
    script.operate([&](const forms::ModalRequest&) {
        worker = std::thread([&] {
            QMetaObject::invokeMethod(&receiver, [&] { form.hide(); }, Qt::QueuedConnection);
        });
        QElapsedTimer clock;
        clock.start();
        // The 5000 ms bound turns a lost event into a failed check instead of a hang.
        while (form.isVisible() && clock.elapsed() < 5000)
            forms::DoEvents();
    });
    form.showModal();
    // The std::thread must be joined before it is destroyed; by now showModal has returned.
    worker.join();
    EXPECT_FALSE(form.isVisible()) << "the posted event ended the modal show";
}

TEST_F(FormLifecycleTest, DoEventsMayBeCalledFromInsideAnEventHandler)
{
    QStringList order;
    // The inner timer is queued while the outer handler runs. The nested DoEvents delivers it
    // before the outer handler goes on, which gives the order outer begins, inner, outer ends.
    QTimer::singleShot(0, [&] {
        order << "outer begins";
        QTimer::singleShot(0, [&] { order << "inner"; });
        forms::DoEvents();
        order << "outer ends";
    });
    forms::DoEvents();
    EXPECT_EQ(order, (QStringList{"outer begins", "inner", "outer ends"}));
}

TEST_F(FormLifecycleTest, UnloadingAFormWhileItsModalLoopRunsEndsTheLoopSafely)
{
    TestForm form;
    forms::testing::ModalScript script;
    QPointer<QWidget> window;
    script.operate([&](const forms::ModalRequest&) {
        window = form.window();
        // Unloading from a click inside the modal loop must end showModal, destroy the window
        // after the flush and leave Unload as the last entry in the log.
        form.onGo = [&] { form.unload(); };
        form.cmdGo->click();
    });
    form.showModal();
    EXPECT_FALSE(form.isLoaded());
    forms::testing::flushDeferredDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(form.log.back(), "Unload");
}

// A form whose Form_Load lets the pending events in (as forms that scan for
// instruments do), with a control array beside its controls.
class EventsInLoadForm : public TestForm {
public:
    EventsInLoadForm() : TestForm("frmEventsInLoad") {}
    // An element array bound to this form. Element 0 is created in createControls, so it is
    // rebuilt at each load.
    forms::ControlArray<QPushButton> cmdOption{this};
    // When set, each Form_Load unloads the very form that is loading.
    bool unloadInEveryLoad = false;

protected:
    void createControls(QWidget* window) override
    {
        TestForm::createControls(window);
        cmdOption.setElement(0, new QPushButton("Option", window));
    }
    void Form_Load() override
    {
        TestForm::Form_Load();
        if (unloadInEveryLoad)
            unload();
        // Letting queued events run here means a queued unload can land in the middle of a load.
        forms::DoEvents();
    }
};

// name labels the trace, and touch returns the widget that one kind of access gives.
struct TouchCase {
    const char* name;
    std::function<QWidget*(EventsInLoadForm&)> touch;
};

// Code that touches a control after an event unloaded the form gets a control
// of the loaded form, also when that event came in the Form_Load of the very
// load the touch started: a live widget, never the forgotten one of the
// unloaded form (null) nor one destroyed with its window.
TEST_F(FormLifecycleTest, AControlTouchedAfterAnUnloadInANestedLoopIsOneOfTheLoadedForm)
{
    // Four routes to a widget: get(), dereferencing the Ctl, indexing the control array, and
    // window().
    const TouchCase touches[] = {
        {"text box", [](EventsInLoadForm& form) -> QWidget* { return form.txtValue.get(); }},
        {"button", [](EventsInLoadForm& form) -> QWidget* { return &*form.cmdGo; }},
        {"array element", [](EventsInLoadForm& form) -> QWidget* { return form.cmdOption[0]; }},
        {"window", [](EventsInLoadForm& form) { return form.window(); }},
    };
    for (const TouchCase& c : touches) {
        // With loadedBefore, the queued unload runs in the explicit DoEvents below and the touch
        // then reloads the form. Without it, the touch itself loads the form and the unload
        // arrives inside that load's Form_Load.
        for (const bool loadedBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (loadedBefore ? ", loaded before" : ", unloaded before"));
            EventsInLoadForm form;
            if (loadedBefore)
                form.load();
            // The event comes while the code waits (loaded before) or while
            // the touch's own load lets the events in.
            QTimer::singleShot(0, [&] { form.unload(); });
            if (loadedBefore)
                forms::DoEvents();
            QPointer<QWidget> touched = c.touch(form);
            forms::testing::flushDeferredDeletes();
            ASSERT_FALSE(touched.isNull());
            EXPECT_TRUE(form.isLoaded());
            // The widget returned must be the currently loaded window or lie inside it.
            EXPECT_TRUE(touched == form.window() || form.window()->isAncestorOf(touched));
            EXPECT_FALSE(form.isVisible()) << "loaded hidden";
        }
    }
}

// Showing is not touching: a form unloaded by an event its Form_Load let in
// is not shown after all. A form that unloads itself whenever it loads has no
// controls to give.
TEST_F(FormLifecycleTest, AFormUnloadedAsItLoadsIsNotShownAndOneThatAlwaysIsHasNoControls)
{
    EventsInLoadForm shown;
    // The queued unload runs inside Form_Load during show. Show does not load the form again, so
    // it stays unloaded with a single createControls.
    QTimer::singleShot(0, [&] { shown.unload(); });
    shown.show();
    EXPECT_FALSE(shown.isLoaded());
    EXPECT_EQ(shown.log.count("createControls"), 1);

    EventsInLoadForm refusing;
    refusing.unloadInEveryLoad = true;
    // Each load undoes itself, so get() has no control to return and throws std::logic_error.
    EXPECT_THROW(refusing.txtValue.get(), std::logic_error);
    EXPECT_FALSE(refusing.isLoaded());
}

TEST_F(FormLifecycleTest, PlacementIsInTwipsAndWindowStateRoundTrips)
{
    TestForm form;
    // The arguments are left, top, width and height, all in twips.
    form.move(1500, 3000, 6000, 4500);
    EXPECT_DOUBLE_EQ(form.left(), 1500);
    EXPECT_DOUBLE_EQ(form.top(), 3000);
    EXPECT_DOUBLE_EQ(form.width(), 6000) << "width and height are the outer size";
    EXPECT_DOUBLE_EQ(form.height(), 4500);
    EXPECT_LE(form.scaleWidth(), 6000) << "the inner size leaves out the frame";
    // 1215 twips map to 81 pixels and back, i.e. 15 twips per pixel in this test setup.
    EXPECT_EQ(forms::twipsToPixels(1215), 81);
    EXPECT_DOUBLE_EQ(forms::pixelsToTwips(81), 1215);
    // Each state is set and then read back, ending in normal.
    for (int state : {forms::StateMaximized, forms::StateMinimized, forms::StateNormal}) {
        form.setWindowState(state);
        EXPECT_EQ(form.windowState(), state);
    }
}

TEST_F(FormLifecycleTest, TimerIsIdleAtIntervalZeroAndFiresWhenEnabledWithAnInterval)
{
    TestForm form;
    int ticks = 0;
    // The arguments are the parent window, the tick callback, an interval of 0 and enabled. Even
    // while enabled, a zero interval must give no tick during 30 ms of DoEvents.
    auto* timer = new forms::Timer(form.window(), [&] { ++ticks; }, 0, true);
    QTimer::singleShot(30, [] {});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30)
        forms::DoEvents();
    EXPECT_EQ(ticks, 0) << "interval 0 is idle";

    // With a 1 ms interval, events are pumped for up to 2000 ms until the first tick.
    timer->setInterval(1);
    clock.restart();
    while (ticks == 0 && clock.elapsed() < 2000)
        forms::DoEvents();
    EXPECT_GT(ticks, 0);

    // Once disabled, 20 ms of events must add no tick.
    timer->setEnabled(false);
    const int before = ticks;
    clock.restart();
    while (clock.elapsed() < 20)
        forms::DoEvents();
    EXPECT_EQ(ticks, before);
}

TEST_F(FormLifecycleTest, ControlArrayCopiesElementZeroAndUnloadsElements)
{
    struct ArrayForm : forms::Form {
        ArrayForm() : Form("frmArray") {}
        forms::ControlArray<QPushButton> btn{this};
        QList<int> clicks;

    protected:
        void createControls(QWidget* window) override
        {
            // The callback is registered before element 0 is set and receives each element with
            // its index, so element 0 also records clicks, as the expected list's 0 shows.
            btn.setOnCreate([this](QPushButton* b, int index) {
                QObject::connect(b, &QPushButton::clicked, b, [this, index] { clicks << index; });
            });
            auto* first = new QPushButton("OK", window);
            first->setGeometry(10, 20, 81, 25);
            btn.setElement(0, first);
        }
    } form;

    // load(1) copies element 0's geometry and text, leaves the copy hidden and raises uBound to 1.
    QPushButton* copy = form.btn.load(1);
    EXPECT_EQ(copy->geometry(), QRect(10, 20, 81, 25));
    EXPECT_EQ(copy->text(), "OK");
    EXPECT_FALSE(copy->isVisibleTo(form.window())) << "a loaded element starts hidden";
    EXPECT_EQ(form.btn.uBound(), 1);
    copy->click();
    form.btn[0]->click();
    EXPECT_EQ(form.clicks, (QList<int>{1, 0}));
    // After the element is unloaded, count drops to 1 and indexing 1 throws std::out_of_range.
    form.btn.unload(1);
    EXPECT_FALSE(form.btn.exists(1));
    EXPECT_EQ(form.btn.count(), 1);
    EXPECT_THROW(form.btn[1], std::out_of_range);
}

TEST_F(FormLifecycleTest, EndProgramClosesEveryFormWithoutAskingAndLeavesTheEventLoop)
{
    TestForm refuses("frmRefuses");
    refuses.cancelQueryUnload = true;
    refuses.show();
    TestForm other("frmOther");
    other.show();
    // endProgram(3) is queued so that it runs inside exec, which returns 3. It unloads every form,
    // even one whose QueryUnload refuses, and runs no Unload handler.
    QTimer::singleShot(0, [] { forms::endProgram(3); });
    EXPECT_EQ(QCoreApplication::exec(), 3);
    EXPECT_FALSE(refuses.isLoaded());
    EXPECT_FALSE(other.isLoaded());
    EXPECT_FALSE(refuses.log.contains("Unload")) << "no handler runs at the end of the program";
}

}  // namespace
