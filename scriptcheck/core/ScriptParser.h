#pragma once
// The checker's line assembler. It takes the script byte by byte the way the
// instrument's console does (ESC, BS, LF and CR, and in escape mode ";", "~" and
// the zero byte as line ends), counts lines and columns, and hands every
// finished line to the command whose word it starts with.

#include <cstdint>
#include <span>

#include "ScriptCommand.h"

namespace ferrow {

struct ReportBuffer;
struct ScriptCheckState;

// Longest line the instrument accepts, in characters.
constexpr std::uint32_t kScriptLineLength = 256;

// Results of the feeding operations.
constexpr int kFeedLineTooLong = 2;  // a byte was refused because its line is full
constexpr int kFeedEndOfText = 3;    // the whole text has been checked

struct ScriptParser {
    char szLine[kScriptLineLength + 1] = {};  // the line being assembled and a terminating zero
    bool bfEscapeMode = false;                // ESC seen: ";", "~" and zero also end a line
    std::uint32_t iPosition = 0;              // characters in szLine
    unsigned char cCurrent = 0;               // the byte being fed
    std::uint32_t iColumn = 0;                // bytes since the last line end, this one included
    std::uint32_t iLine = 0;                  // number of the line being assembled, from 1
    ReportBuffer* pReport = nullptr;
    const char* pText = nullptr;              // next byte of the script; the text ends at a zero byte
    std::span<const ScriptCommand> pCommands;
    ScriptCheckState* pState = nullptr;       // what the script has done so far
};

// Clears the parser and points it at the commands, text, report and check state; line 1.
void InitScriptParser(ScriptParser& parser, std::span<const ScriptCommand> commands, const char* text,
                      ReportBuffer& report, ScriptCheckState& state);

// Feeds bytes until the text ends (3) or a byte is refused because its line is
// full (2, after reporting it). Each call goes on from the next unread byte.
int FeedScriptText(ScriptParser& parser);

// One byte into the assembler. `found` is cleared first and set when the byte
// finished a line that held a known command. Returns 0, 2 when the byte is
// refused, or the result of the finished line's check.
int FeedChar(ScriptParser& parser, unsigned char byte, bool& found);

// Checks the finished line in szLine; returns the command check's result or 0.
int ProcessLine(ScriptParser& parser, bool& found);

// Looks the first word of szLine up and runs its check; `found` tells whether there was one.
int FindCommand(ScriptParser& parser, std::uint32_t lineLength, bool& found);

// Characters before the first blank, LF, CR or the end of the text.
std::uint32_t FirstWordLength(const char* text);

}  // namespace ferrow
