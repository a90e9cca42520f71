#pragma once
// The instrument's script command table: 40 command words in a fixed order, each
// with the check that compares a script line with what the script has done so
// far, and a help text (argument letters, "<CR>", then a description).

#include <span>

namespace ferrow {

struct ReportBuffer;
struct ScriptParser;

// Checks one line of its command. `argument` is the text after the command word
// and one separating character; it lies inside the parser's line and may be
// changed in place. Returns 0 (no command of the table stops a check).
using ScriptCheck = int (*)(ScriptParser& parser, ReportBuffer& report, char* argument);

struct ScriptCommand {
    const char* word;
    ScriptCheck check;
    const char* help;
};

// The 40 entries, in lookup order.
std::span<const ScriptCommand> ScriptCommandTable();

}  // namespace ferrow
