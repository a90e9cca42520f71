#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace forms {

class Form;

// Processes the pending events (input, timers, posted link events) and
// returns. May be called from inside handlers and modal loops.
void DoEvents();

// Processes events until the condition holds, sleeping while none is pending
// (no busy wait): for code that waits for a timer or the link while the
// window stays alive. Ends early when the program ends (every event loop is
// told to return); the result is the condition then.
bool WaitUntil(const std::function<bool()>& done);

// The program as the forms see it.
class App {
public:
    static QString title();                 // the running title (settings name of placements)
    static void setTitle(const QString& title);
    static QString exeName();               // the program's file name without folder
    static QString path();                  // the program's folder
    static Form* mainForm();                // the main window, over which dialogs centre
    static void setMainForm(Form* form);
};

// All forms of the program (loaded or not) and the loaded ones.
const std::vector<Form*>& allForms();
std::vector<Form*> loadedForms();

// Unloads every loaded form, newest first, without asking (for shutdown and
// tests); forms that cancel stay loaded. Returns true when all went.
bool unloadAllForms();

// Ends every loaded form without asking (the end of the program).
void destroyAllForms();

// Ends the program at once: every form goes without asking and the
// application's event loop returns with the code.
void endProgram(int exitCode = 0);

// The default instance of a form class: one object for the whole run, made on
// first use, as the programs refer to their forms by class name.
template <class T>
T& the()
{
    static T instance;
    return instance;
}

}  // namespace forms
