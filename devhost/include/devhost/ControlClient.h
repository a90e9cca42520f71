#pragma once

#include <filesystem>
#include <string>

namespace devhost {

// Runs one control-channel command (see ControlCommands.h) in the device host
// listening on the path. True when the host carried it out; `reply` holds its
// answer, or the reason it was refused. False with `reply` empty and `error` set
// when the host cannot be reached, or does not answer within answerLimit()
// (AnswerLimit.h; `error` is then noAnswerReason()).
bool runHostCommand(const std::filesystem::path& socketPath, const std::string& command, std::string& reply,
                    std::string& error);

// Whether the device host on the path answers a question (why it serves no
// instrument) within answerLimit(). False with the reason in `error` when it cannot
// be reached, or, with `noAnswer` set, when it did not answer in time.
bool hostAnswers(const std::filesystem::path& socketPath, std::string& error, bool& noAnswer);

}  // namespace devhost
