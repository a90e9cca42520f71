#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Cuts a downloaded script into its command lines the way the instrument's line
// assembler reads it: CR ends a line, LF is ignored, BS removes the character
// before it, ESC empties the line and switches to escape mode in which ";", "~"
// and a zero byte also end a line; a line keeps its first 256 characters. Leading
// blanks, TABs and "@" are dropped, TABs become blanks, and empty lines and
// comments (first character "#") are left out.
std::vector<std::string> scriptLines(std::string_view text);

// A command line split into its word and its argument (everything after the
// word's one following blank).
struct CommandLine {
    std::string word;
    std::string argument;
};
CommandLine splitCommand(std::string_view line);

// Up to count whole numbers read from the front of an argument, separated by
// blanks; reading stops at the first text that is not a number.
std::vector<double> leadingNumbers(std::string_view argument, size_t count);

}  // namespace sim
