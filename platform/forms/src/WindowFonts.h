#pragma once

#include <QObject>

namespace forms {

// Gives each window its font as it is first polished. The application's font
// is the forms' (Appearance.h), which a form's window shows; a window that Qt
// lays out itself (a message box, an input box, a file or print dialog) shows
// the desktop's font instead, and a pop-up (a menu, a list, a tool tip) the
// font of the widget it opens from, so a dialog's lists are as large as the
// dialog's text and a form's as small as the form's.
class WindowFonts : public QObject {
public:
    static void ensureInstalled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace forms
