#pragma once

// The answers to the instrument's script requests. A running script stops at
// each request it waits on until the program writes the acknowledgement (one
// blank, no CR) or the abort (" y" CR).
namespace ScriptReply {

// The script goes on.
void WriteAcknowledge();
// The script stops; written alone (the link's queues are left as they are).
void WriteAbort();
// The script stops, and whatever it sent before it saw the stop is thrown
// away unhandled: the link's receive queue is emptied before and after the
// abort, and so are the records already read but not yet handled.
void WritePurgedAbort();

}  // namespace ScriptReply

// Answers one script request exactly once, on every path. A handler makes one
// at its start; when it returns (or fails) without having answered, the guard
// writes the fallback answer.
class ScriptRequestGuard {
public:
    enum class Fallback { Acknowledge, PurgedAbort };

    explicit ScriptRequestGuard(Fallback fallback = Fallback::Acknowledge) : fallback_(fallback) {}
    ScriptRequestGuard(const ScriptRequestGuard&) = delete;
    ScriptRequestGuard& operator=(const ScriptRequestGuard&) = delete;
    ~ScriptRequestGuard();

    void Acknowledge();
    void PurgedAbort();

private:
    Fallback fallback_;
    bool answered_ = false;
};
