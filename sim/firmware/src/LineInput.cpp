/*
 * Builds lines for one pipe one byte at a time. After ESC, bytes go into an escape request that CR
 * hands to the sink. A lone leading blank may be reported as an acknowledgement, and other bytes
 * build a line that CR hands over through lineEntered. With echo on, typed bytes, line ends and
 * erasures are sent back through the sink.
 */
#include "LineInput.h"

namespace sim {

namespace {
constexpr std::string_view kEraseSequence = "\b \b";
}  // namespace

void LineInput::reset()
{
    // Clears echo and any partial input, but keeps lastLine_ for a later recall.
    echo_ = false;
    inEscape_ = false;
    line_.clear();
    escape_.clear();
}

void LineInput::feed(char c, std::string_view rest)
{
    if (c == '\x1b') {
        inEscape_ = true;
        // ESC throws away any half-typed line.
        escape_.clear();
        line_.clear();
        return;
    }
    if (inEscape_) {
        if (c == '\r') {
            inEscape_ = false;
            sink_.escapeRequest(pipe_, escape_);
        } else if (c != '\n' && escape_.size() < kMaxLine) {
            escape_ += c;
        }
        return;
    }
    if (isAcknowledge(c, rest)) {
        sink_.acknowledged();
        return;
    }
    switch (c) {
    case '\r':
        endLine();
        break;
    case '\n':
        break;
    case '\b':
    case '\x7f':
        erase();
        break;
    default:
        // Characters past kMaxLine are dropped and not echoed.
        if (line_.size() < kMaxLine) {
            line_ += c;
            if (echo_) {
                sink_.echo(pipe_, std::string_view(&c, 1));
            }
        }
    }
}

// A blank that starts a line while a script waits is the acknowledgement, unless
// "y" follows it: that is the abort (blank, "y", CR), read as the line "y".
bool LineInput::isAcknowledge(char c, std::string_view rest) const
{
    return c == ' ' && line_.empty() && sink_.acknowledgeWanted() && !rest.starts_with('y');
}

void LineInput::endLine()
{
    if (echo_) {
        sink_.echo(pipe_, "\r\n");
    }
    std::string line;
    // The swap leaves line_ empty before the sink handles the line.
    line.swap(line_);
    // A blank line is still handed over, but it does not replace the line that recall brings back.
    if (line.find_first_not_of(" \t") != std::string::npos) {
        lastLine_ = line;
    }
    sink_.lineEntered(pipe_, line);
}

void LineInput::erase()
{
    if (line_.empty()) {
        return;
    }
    line_.pop_back();
    if (echo_) {
        sink_.echo(pipe_, kEraseSequence);
    }
}

void LineInput::recallLastLine()
{
    // Replaces whatever was already typed with the last line.
    line_ = lastLine_;
    if (echo_) {
        sink_.echo(pipe_, line_);
    }
}

}  // namespace sim
