#pragma once

#include <functional>
#include <memory>

namespace forms {

// One command of a menu item, a tool-bar button or a command button while it
// runs. A command
// that waits in DoEvents, WaitUntil or a modal loop lets the user's keys and
// clicks in, its own shortcut and button too: those are dropped while it
// runs, so that it is never started again inside itself; other commands run.
// The menu item or button owns its command by a shared pointer, which a run
// holds on to: the command may destroy its owner (an unloaded menu item, a
// window deleted while the command waited).
class CommandRun {
public:
    bool running() const { return running_; }

    // Runs the handler unless the command is running already; false when the
    // handler was not run.
    static bool run(std::shared_ptr<CommandRun> command, std::function<void()> handler);

private:
    bool running_ = false;
};

}  // namespace forms
