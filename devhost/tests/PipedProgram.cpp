/*
 * Starts a program with its standard input and output on pipes, hands its output back a line at a
 * time, and makes it go by closing its input. The constructor forks and execs it, keeping the
 * write end of its input and the read end of its output. line() gathers raw reads in pending_
 * until a newline. leave() closes the input and waits with a time-out. The destructor kills and
 * reaps whatever is still running.
 */
#include "PipedProgram.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

PipedProgram::PipedProgram(std::vector<std::string> args)
{
    int in[2], out[2];
    // O_CLOEXEC keeps the pipe ends out of the new program, except the two that dup2 copies onto 0
    // and 1, since dup2 clears the flag on the copy.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    // argv points into the strings of args, which live until execve; execve does no PATH search,
    // so argv[0] must be a path.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // When fork fails, pid_ is set back to -1 so that started() is false, and both pipe ends are
    // closed.
    if (pid_ < 0) {
        pid_ = -1;
        ::close(input_);
        ::close(output_);
        input_ = output_ = -1;
    }
}

PipedProgram::~PipedProgram()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_})
        if (fd >= 0)
            ::close(fd);
}

std::optional<std::string> PipedProgram::line(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // A whole line already buffered is returned before anything more is read, so several lines
        // from one read come out one per call.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return text;
        }
        // Rounding up turns 0.3 ms left into a 1 ms poll rather than a poll that returns at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        if (output_ < 0 || left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        // At end of output a trailing part without a newline stays in pending_ and is never
        // returned.
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

int PipedProgram::leave(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // waitpid has no time-out, so it is polled with WNOHANG every 10 ms.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // A program ended by a signal is reported as 128 plus the signal, as a shell does; SIGKILL
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
