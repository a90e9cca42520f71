/*
 * Assembles script lines byte by byte and checks each finished line. FeedScriptText walks the
 * zero-terminated text, reports bytes above 0x7F, and passes each byte to FeedChar, which edits
 * szLine for ESC and BS and calls EndLine at a line end. EndLine terminates the line and calls
 * ProcessLine, which strips leading blanks, TABs and "@", looks the first word up through
 * FindCommand, and reports unknown commands and stray "#". Position, column and line count are
 * state shared by all these functions, so InitScriptParser must run before the first feed.
 */
#include "ScriptParser.h"

#include <cstring>

#include "ReportBuffer.h"
#include "ScriptCheckState.h"

namespace ferrow {
namespace {

constexpr unsigned char kEscape = 27;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;

int EndLine(ScriptParser& parser, bool& found)
{
    // iPosition is at most kScriptLineLength here, and szLine has one byte more, so the zero
    // always fits.
    parser.szLine[parser.iPosition] = 0;
    const int result = ProcessLine(parser, found);
    // Column and line move on only after the check, so messages written by the check carry the
    // number of the line they belong to.
    parser.iColumn = 0;
    ++parser.iLine;
    return result;
}

int StoreChar(ScriptParser& parser, unsigned char byte)
{
    // szLine holds 256 characters; the 257th byte of a line is refused with 2 and is not stored.
    if (parser.iPosition >= kScriptLineLength)
        return kFeedLineTooLong;
    parser.szLine[parser.iPosition++] = static_cast<char>(byte);
    return 0;
}

bool IsLeadingFiller(char c)
{
    return c == ' ' || c == '\t' || c == '@';
}

// Drops leading blanks, TABs and "@", moves the rest to the front and turns
// TABs into blanks. Returns the length of what is left.
std::uint32_t PrepareLine(char* line)
{
    std::uint32_t start = 0;
    while (line[start] != 0 && IsLeadingFiller(line[start]))
        ++start;
    const std::size_t length = std::strlen(line + start);
    // Source and target overlap, hence memmove; length + 1 brings the terminating zero along.
    std::memmove(line, line + start, length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] == '\t')
            line[i] = ' ';
    }
    return static_cast<std::uint32_t>(length);
}

}  // namespace

void InitScriptParser(ScriptParser& parser, std::span<const ScriptCommand> commands, const char* text,
                      ReportBuffer& report, ScriptCheckState& state)
{
    parser = ScriptParser{};
    parser.pCommands = commands;
    parser.pText = text;
    parser.pReport = &report;
    parser.pState = &state;
    parser.iLine = 1;
}

int FeedScriptText(ScriptParser& parser)
{
    ReportBuffer& report = *parser.pReport;
    bool found = false;
    while (*parser.pText != 0) {
        // pText moves past each byte before the byte is handled, so after a refused byte the next
        // call resumes with the byte after it.
        const auto byte = static_cast<unsigned char>(*parser.pText++);
        parser.cCurrent = byte;
        ++parser.iColumn;
        // Such a byte is reported but still stored in the line like any other.
        if (byte >= 0x80) {
            ReportMessage(report, parser.iLine, parser.iColumn, kSeverityError,
                          "Invalid ASCII character 0x%X\r\n", static_cast<unsigned>(byte));
        }
        const int result = FeedChar(parser, byte, found);
        if (result == kFeedLineTooLong) {
            ReportMessage(report, parser.iLine, parser.iColumn, kSeverityError, "command line too long\r\n");
            return kFeedLineTooLong;
        }
        if (result != 0)
            return result;
    }
    // found reflects only the last byte fed: if that byte ended a line holding a command, nothing
    // is left to finish.
    if (found)
        return kFeedEndOfText;

    // A last line without a line end is checked like any other.
    const std::uint32_t lastLine = parser.iLine;
    // The added CR finishes whatever is left. If the text ended in a line end whose line held no
    // command, this checks an empty line, which only counts a line. The result of this call is not
    // returned.
    FeedChar(parser, kCarriageReturn, found);
    if (found)
        ReportMessage(report, lastLine, 0, kSeverityWarning, "possible command with missing <CR>\r\n");
    return kFeedEndOfText;
}

int FeedChar(ScriptParser& parser, unsigned char byte, bool& found)
{
    found = false;
    switch (byte) {
    case kEscape:
        parser.bfEscapeMode = true;
        // ESC throws away the characters gathered so far on this line.
        parser.iPosition = 0;
        return 0;
    case kBackspace:
        if (parser.iPosition > 0)
            --parser.iPosition;
        return 0;
    case kLineFeed:
        // LF never ends a line and is never stored.
        return 0;
    case kCarriageReturn:
        return EndLine(parser, found);
    case ';':
    case '~':
        return parser.bfEscapeMode ? EndLine(parser, found) : StoreChar(parser, byte);
    case 0:
        // Outside escape mode a zero byte is dropped.
        return parser.bfEscapeMode ? EndLine(parser, found) : 0;
    default:
        return StoreChar(parser, byte);
    }
}

int ProcessLine(ScriptParser& parser, bool& found)
{
    found = false;
    char* line = parser.szLine;
    const std::uint32_t length = PrepareLine(line);
    // This is reset before the early return as well, so the next line always starts empty.
    parser.iPosition = 0;
    if (length == 0)
        return 0;

    const int result = FindCommand(parser, length, found);
    if (!found) {
        // An unknown line starting with "#" is a comment and passes without a message.
        if (line[0] != '#') {
            ReportMessage(*parser.pReport, parser.iLine, 0, kSeverityError, "invalid command \"%s\"\r\n", line);
        }
        return result;
    }
    // The check has already run; clearing found keeps a "#" line from counting as a command line
    // for the caller.
    if (line[0] == '#')
        found = false;  // a comment is not a command line
    else if (std::strchr(line, '#') != nullptr)
        ReportMessage(*parser.pReport, parser.iLine, 0, kSeverityError, "invalid comment\r\n");
    return result;
}

int FindCommand(ScriptParser& parser, std::uint32_t lineLength, bool& found)
{
    found = false;
    char* line = parser.szLine;
    const std::uint32_t wordLength = FirstWordLength(line);
    for (const ScriptCommand& command : parser.pCommands) {
        // Only an exact word match counts, because the lengths must agree: a word that is a prefix
        // of another never matches it. The first entry in table order wins.
        if (std::strlen(command.word) != wordLength || std::memcmp(command.word, line, wordLength) != 0)
            continue;
        // Skips the word and the one blank after it. A line that is only the word gets an empty
        // argument at its terminating zero. For "ABC 12", lineLength 6 and wordLength 3 give the
        // argument "12".
        char* argument = wordLength < lineLength ? line + wordLength + 1 : line + lineLength;
        found = true;
        return command.check(parser, *parser.pReport, argument);
    }
    return 0;
}

std::uint32_t FirstWordLength(const char* text)
{
    std::uint32_t length = 0;
    // PrepareLine has already turned TABs into blanks, so a TAB after the word also ends it.
    while (text[length] != 0 && text[length] != ' ' && text[length] != '\n' && text[length] != '\r')
        ++length;
    return length;
}

}  // namespace ferrow
