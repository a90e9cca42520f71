#include "OpenedProgramStart.h"

#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace forms {
namespace {

// Whether the file open at `descriptor` begins with "#!": a script, which the
// kernel hands to the interpreter its first line names as /dev/fd/N, a name
// of the descriptor.
bool isScript(int descriptor)
{
    char first[2] = {};
    return ::pread(descriptor, first, sizeof first, 0) == 2 && first[0] == '#' && first[1] == '!';
}

// Tells the parent through `report` the errno of the step that failed, and
// ends the process. Only system calls: it runs in a child of a process with
// threads.
[[noreturn]] void fail(int report, int error)
{
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Runs the file open at `descriptor` in this process. Only system calls, as
// in fail().
[[noreturn]] void run(int descriptor, bool script, char* const argv[], int report)
{
    // The program starts with SIGPIPE at its default, as a start by name
    // leaves it, whatever this program does with it.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &byDefault, nullptr);
    // A script's interpreter opens the script through the descriptor, which
    // so stays open in it; a compiled program starts with it closed.
    if (script && ::fcntl(descriptor, F_SETFD, 0) != 0)
        fail(report, errno);
    ::fexecve(descriptor, argv, environ);
    fail(report, errno);
}

}  // namespace

int startDetachedFrom(int descriptor, const QString& program, const QStringList& arguments)
{
    // What the children need is made before the fork: they make only system calls.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const bool script = isScript(descriptor);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t started = ::fork();
        if (started == 0)
            run(descriptor, script, argv.data(), report[1]);
        if (started < 0)
            fail(report[1], errno);
        ::_exit(0);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return forkError;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The program's end of the pipe closes as it starts (close-on-exec), or
    // carries the errno of the step that failed.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    const int readError = errno;
    ::close(report[0]);
    if (got < 0)
        return readError;
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace forms
