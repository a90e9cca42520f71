#pragma once
// Runs r41-devctl as a user runs it, from a shell, for the tests of what it says.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "testing/ShellWord.h"
#include "testing/TestEnvironment.h"

namespace devhost_test {

struct DevCtlOutcome {
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
    std::chrono::steady_clock::duration took{};
};

// Runs r41-devctl with the arguments after the environment assignments, and gives
// its exit status, what it printed and how long it ran. Safe to call from several
// threads at once.
inline DevCtlOutcome RunDevCtl(const std::string& environment, const std::string& arguments)
{
    using testing_support::ShellWord;
    using testing_support::TestEnvironment;
    const auto folder = TestEnvironment::makeTempDir("devctl-run");
    const auto output = folder / "stdout.txt", errors = folder / "stderr.txt";
    const std::string command = environment + " " +
                                ShellWord((TestEnvironment::buildDir() / "bin" / "r41-devctl").string()) + " " +
                                arguments + " >" + ShellWord(output.string()) + " 2>" + ShellWord(errors.string());
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    DevCtlOutcome outcome;
    outcome.took = std::chrono::steady_clock::now() - start;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    outcome.output = text(output);
    outcome.errors = text(errors);
    return outcome;
}

}  // namespace devhost_test
