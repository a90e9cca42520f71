#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program a test starts with its standard input and output on pipes: the test
// reads what it says, line by line, and tells it to go by ending its input.
class PipedProgram {
public:
    explicit PipedProgram(std::vector<std::string> argv);
    ~PipedProgram();  // SIGKILL when still running
    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line it writes, without its newline; nothing when its output ends
    // or the deadline passes first.
    std::optional<std::string> line(std::chrono::steady_clock::time_point deadline);
    // Ends its input and waits for its exit: the exit status, or -1 when it did
    // not end within the time-out (it is then killed).
    int leave(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    pid_t pid_ = -1;
    int input_ = -1;   // its standard input
    int output_ = -1;  // its standard output
    std::string pending_;  // read and not yet a whole line
};
