#include "CommandRun.h"

namespace forms {

bool CommandRun::run(std::shared_ptr<CommandRun> command, std::function<void()> handler)
{
    if (command->running_)
        return false;
    // Ends the run however the handler ends, an exception too.
    struct Running {
        CommandRun& command;
        explicit Running(CommandRun& c) : command(c) { command.running_ = true; }
        ~Running() { command.running_ = false; }
    } running(*command);
    handler();
    return true;
}

}  // namespace forms
