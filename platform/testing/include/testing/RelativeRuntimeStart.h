#pragma once
// One of the programs started as a user might start it, with XDG_RUNTIME_DIR=run:
// in a fresh folder of its own, with a fresh temporary folder (TMPDIR), and
// stopped once Qt has taken its runtime folder, which Qt makes when it is missing:
// "run" in the folder the program started in when Qt took the relative value, else
// its fallback, runtime-<user> in the temporary folder.

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

namespace relative_runtime_start {

inline bool holdsEntryStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    return false;
}

inline std::string entries(const std::filesystem::path& folder)
{
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names += entry.path().filename().string() + " ";
    return names;
}

// The test's environment with the values given in place of its own.
inline std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& named : values)
            replaced = replaced || text.rfind(named.first + "=", 0) == 0;
        if (!replaced)
            environment.push_back(text);
    }
    for (const auto& [name, value] : values)
        environment.push_back(name + "=" + value);
    return environment;
}

}  // namespace relative_runtime_start

// Starts the program so, and expects it to have made nothing where it started.
inline void expectNoFolderWhereStartedWithRelativeRuntimeFolder(const std::filesystem::path& program)
{
    namespace fs = std::filesystem;
    using relative_runtime_start::holdsEntryStartingWith;
    const fs::path started = TestEnvironment::makeTempDir("started");
    const fs::path temporary = TestEnvironment::makeTempDir("temporary");
    // Made before the fork: the child of a process with threads only execs.
    const std::vector<std::string> environment =
        relative_runtime_start::environmentWith({{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", temporary.string()}});
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A program that aborts leaves no core file where it started.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (::chdir(started.c_str()) == 0)
            ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!fs::exists(started / "run") && !holdsEntryStartingWith(temporary, "runtime-") &&
           std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << program << " did not start";
    EXPECT_TRUE(holdsEntryStartingWith(temporary, "runtime-")) << "Qt took no runtime folder of its own";
    EXPECT_TRUE(fs::is_empty(started)) << program << " made " << relative_runtime_start::entries(started)
                                       << "where it started";
}

}  // namespace testing_support
