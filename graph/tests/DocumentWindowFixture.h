#pragma once

#include "TarnveilFixture.h"

#include <QPoint>
#include <qnamespace.h>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMdiSubWindow;
class QWidget;
class QWindow;

// The main window on an X server with two impedance documents tiled side by
// side over an open link: `active` has the focus (pen 1 current), `other` has
// pen 4 current. The instrument's commands are recorded from the end of the
// set-up on. The clicks and keys enter Qt where the X server's input does.
class DocumentWindowFixture : public TarnveilFixture {
protected:
    void SetUp() override;

    // True once `document` is the active document with its chart focused and
    // every input and event before this call has been handled.
    bool Settled(frmDocument* document);
    // How many command lines begin with the command word.
    int Sent(const std::string& command) const;
    // The command lines sent, for messages.
    std::string Transcript() const;

    static QWindow* WindowOf(QWidget* widget);
    static QMdiSubWindow* SubWindowOf(frmDocument* document);
    static void Click(QWidget* widget, QPoint at);
    // A left-button press on a point of a document's title bar (in the
    // sub-window's coordinates), held for `holdMs`, then released.
    static void ClickTitleBar(frmDocument* document, QPoint at, int holdMs = 0);
    // The centre of the close button on a document's title bar.
    static QPoint CloseButtonCentre(frmDocument* document);

    // Opens the Window menu with a click on the menu bar, then clicks the
    // entry the predicate picks.
    void ChooseFromWindowMenu(const std::function<bool(QAction*)>& pick);
    // Opens the Window menu with Alt+W, then types the keys into it.
    void TypeIntoWindowMenu(const std::vector<Qt::Key>& keys);
    // How many Down keys lead from the Window menu's first entry to the
    // document's own entry.
    int WindowMenuStepsTo(frmDocument* document);
    // Help > About with its key, closed with Esc once it has the focus. The
    // focus goes nowhere then: no window manager gives it back here.
    void OpenAndCloseModalDialog();
    // Another program's window takes the focus and closes.
    void FocusAnotherProgram();
    // The window manager gives the main window the focus (back).
    void FocusMainWindow();

    frmDocument* other = nullptr;
    frmDocument* active = nullptr;
};
