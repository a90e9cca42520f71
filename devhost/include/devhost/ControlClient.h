#pragma once

#include <filesystem>
#include <string>

namespace devhost {

// Runs one control-channel command (see ControlCommands.h) in the device host
// listening on the path. True when the host carried it out; `reply` holds its
// answer, or the reason it was refused. False with `reply` empty and `error` set
// when the host cannot be reached.
bool runHostCommand(const std::filesystem::path& socketPath, const std::string& command, std::string& reply,
                    std::string& error);

}  // namespace devhost
