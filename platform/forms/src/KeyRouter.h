#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace forms {

// The key event that replaces a key by the character keyAscii.
QKeyEvent replacementKey(int keyAscii);

// The KeyDown and KeyPress steps of one key press, for a form's key preview
// and for one control's handlers alike. keyDown (when set) gets the key code
// and shift state and may set the code to 0 to drop the key; keyPress (when
// set) gets the character and may set it to 0 to drop the key or to another
// character, which is handed to `replace`. True when the key was dropped or
// replaced, so the original goes no further.
bool runKeyHandlers(const QKeyEvent& event, const std::function<void(int&, int)>& keyDown,
                    const std::function<void(int&)>& keyPress, const std::function<void(int)>& replace);

// The application-wide key filter. For a key pressed in a form's window it
// first gives the top-level window's menus their shortcuts (so no other part of
// Qt takes them), then the form's key preview (KeyDown, KeyPress), which may
// drop or replace the key before the focused control sees it; key releases
// reach the preview's KeyUp. The preview runs once for each key, on the widget
// that receives it first: Qt hands a key the focused widget ignores on to its
// parents, and the router delivers it along that way itself, so that it knows
// the later stops of the same key.
class KeyRouter : public QObject {
public:
    static void ensureInstalled();
    // Puts the router in front of filters installed after it (the MDI area
    // installs one that would take Ctrl+Tab).
    static void reinstall();

    // Sends a replacement key event to a widget; the router lets it pass.
    static void sendReplacement(QWidget* target, int keyAscii);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool menuShortcut(QWidget* target, QKeyEvent* event, bool dispatch);
    bool preview(QWidget* target, QKeyEvent* event);
    bool previewRelease(QWidget* target, QKeyEvent* event);
    // Delivers a key from its first receiver on to the parents that it
    // reaches; true (the key needs no further delivery).
    bool deliverOnwards(QWidget* target, QKeyEvent* event);

    std::vector<const QEvent*> delivering_;   // keys on their way, innermost last
};

}  // namespace forms
