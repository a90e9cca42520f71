/*
 * Turns downloaded script text into command lines and splits those lines into a word and numeric
 * arguments. scriptLines runs a per-character state machine and calls finishLine at each
 * terminator. splitCommand cuts at the first blank, and leadingNumbers reads numbers through
 * parseLeadingNumber.
 */
#include "ScriptText.h"

#include <algorithm>

#include "EngineeringValue.h"

namespace sim {

namespace {

constexpr size_t kMaxLine = 256;

void finishLine(std::string& line, std::vector<std::string>& lines)
{
    // "@@ #x" starts at '#' and is dropped. A line of only blanks, TABs and "@" gives npos and is
    // dropped too.
    size_t start = line.find_first_not_of(" \t@");
    if (start != std::string::npos && line[start] != '#') {
        std::string cleaned = line.substr(start);
        std::replace(cleaned.begin(), cleaned.end(), '\t', ' ');
        lines.push_back(std::move(cleaned));
    }
    line.clear();
}

}  // namespace

std::vector<std::string> scriptLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    bool escapeMode = false;
    for (char c : text) {
        switch (c) {
        case '\x1b':
            // Once set, escape mode stays on for the rest of the text. ESC also discards the
            // characters collected so far.
            escapeMode = true;
            line.clear();
            break;
        case '\b':
            // BS can remove only characters of the current line, never an earlier finished line.
            if (!line.empty()) {
                line.pop_back();
            }
            break;
        case '\n':
            break;
        case '\r':
            finishLine(line, lines);
            break;
        case ';':
        case '~':
        case '\0':
            if (escapeMode) {
                finishLine(line, lines);
            } else if (c != '\0') {
                line += c;
            }
            break;
        default:
            // Characters after the 256th are dropped, but the line runs on until its terminator.
            if (line.size() < kMaxLine) {
                line += c;
            }
        }
    }
    // A last line with no CR is still kept.
    finishLine(line, lines);
    return lines;
}

CommandLine splitCommand(std::string_view line)
{
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        // A word with no blank gets an empty argument.
        return {std::string(line), {}};
    }
    return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

std::vector<double> leadingNumbers(std::string_view argument, size_t count)
{
    std::vector<double> numbers;
    while (numbers.size() < count) {
        size_t start = argument.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        argument.remove_prefix(start);
        // find returns npos for the last token, and the min turns that into the argument's size.
        size_t end = std::min(argument.find(' '), argument.size());
        double value = 0;
        // A token that is not a number ends the reading, so "10 abc 20" gives only {10}.
        if (!parseLeadingNumber(argument.substr(0, end), value)) {
            break;
        }
        numbers.push_back(value);
        argument.remove_prefix(end);
    }
    return numbers;
}

}  // namespace sim
