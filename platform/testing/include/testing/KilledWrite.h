#pragma once
// A writer killed half-way through a file, as `kill -9`, a crash or the end of
// a session ends a program.
//
// killMidWrite runs `write` in a child process (fork) whose files may grow to
// `limitBytes` and no further. The write that crosses the limit stops the child
// right there: the kernel writes up to the limit, the next write raises SIGXFSZ,
// and the child's handler of it stops the process. The test process, told of
// the stop by waitpid, looks through /proc at the files the child holds open in
// `folder` and then kills it with SIGKILL. So the kill lands, every time, while
// the file is half written, and the test can check that it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace testing_support {

struct KilledWrite {
    bool stoppedAtLimit = false;       // the child stopped at the write that crossed the limit
    bool killed = false;               // and then died of SIGKILL
    std::string openFile;              // the file it was writing in the folder, as /proc names it
    std::uintmax_t openFileBytes = 0;  // and how many bytes that file held when it was killed
};

namespace killed_write_detail {

inline void stopHere(int) { ::raise(SIGSTOP); }

// The largest regular file in `folder` that process `pid` holds open.
inline void findOpenFile(pid_t pid, const std::filesystem::path& folder, KilledWrite& result)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string prefix = fs::canonical(folder, error).string() + "/";
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string name = fs::read_symlink(fd.path(), linkError).string();
        struct stat info {};
        if (linkError || name.compare(0, prefix.size(), prefix) != 0 || ::stat(fd.path().c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (result.openFile.empty() || static_cast<std::uintmax_t>(info.st_size) > result.openFileBytes) {
            result.openFile = name;
            result.openFileBytes = static_cast<std::uintmax_t>(info.st_size);
        }
    }
}

}  // namespace killed_write_detail

inline KilledWrite killMidWrite(const std::filesystem::path& folder, off_t limitBytes,
                                const std::function<void()>& write)
{
    KilledWrite result;
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        struct sigaction stop {};
        stop.sa_handler = &killed_write_detail::stopHere;
        sigemptyset(&stop.sa_mask);
        ::sigaction(SIGXFSZ, &stop, nullptr);
        const rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        write();
        ::_exit(0);   // the write ended without reaching the limit
    }
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED) != pid)
        return result;
    result.stoppedAtLimit = WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP;
    if (!result.stoppedAtLimit)
        return result;   // it has ended and been reaped: nothing to kill
    killed_write_detail::findOpenFile(pid, folder, result);
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, 0) == pid)
        result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return result;
}

}  // namespace testing_support
