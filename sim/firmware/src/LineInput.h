#pragma once

#include <string>
#include <string_view>

namespace sim {

// Where a LineInput delivers what it has assembled.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void lineEntered(int outPipe, const std::string& line) = 0;
    // ESC, the request text, CR: "[11" device commands, "[12" built-in commands,
    // "[13" last command line, "[14" repeat last command.
    virtual void escapeRequest(int outPipe, const std::string& request) = 0;
    // A running script waits for the PC's acknowledgement (a single blank).
    virtual bool acknowledgeWanted() const = 0;
    virtual void acknowledged() = 0;
    virtual void echo(int outPipe, std::string_view text) = 0;
};

// The instrument's line assembler for one OUT pipe: CR ends a line, LF is ignored,
// BS (or DEL) removes the last character, ESC starts an escape request. With echo
// on (a console), typed characters come back as they are, CR as CR LF, and a
// removed character as the erase sequence BS blank BS.
class LineInput {
public:
    static constexpr size_t kMaxLine = 256;

    LineInput(int outPipe, LineSink& sink) : pipe_(outPipe), sink_(sink) {}

    void setEcho(bool on) { echo_ = on; }
    bool echo() const { return echo_; }
    void reset();

    // One byte; rest is what follows it in the same write (to tell the
    // acknowledgement " " from the abort " y").
    void feed(char c, std::string_view rest);

    const std::string& lastLine() const { return lastLine_; }
    // Puts the last command line back into the line being typed.
    void recallLastLine();

private:
    void endLine();
    void erase();
    bool isAcknowledge(char c, std::string_view rest) const;

    int pipe_;
    LineSink& sink_;
    bool echo_ = false;
    bool inEscape_ = false;
    std::string line_;
    std::string escape_;
    std::string lastLine_;
};

}  // namespace sim
