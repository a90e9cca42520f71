/*
 * Builds the shell text of the guest's run.sh: a fixed PATH and home, the sanitizer and checkout
 * variables copied from this process, and udev started and settled. Then come the command, its
 * status echoed after the exit mark for scriptStatus to read, and power off.
 */
#include "guest/GuestScript.h"

#include "guest/GuestMachine.h"
#include "testing/ShellWord.h"

#include <cstdlib>

namespace guest {

namespace {

// What the guest's programs take from this process's environment.
constexpr const char* kPassedOn[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
                                     "R41_SOURCE_DIR", "R41_BUILD_DIR"};

}  // namespace

std::string guestScript(const std::vector<std::string>& command)
{
    std::string script =
        "export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp TMPDIR=/tmp LANG=C.UTF-8\n";
    // Variables that are not set in this process are left out rather than exported empty.
    for (const char* name : kPassedOn)
        if (const char* value = std::getenv(name))
            script += "export " + std::string(name) + "=" + testing_support::ShellWord(value) + "\n";
    script +=
        "/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1\n"
        "udevadm trigger --action=add >/dev/null 2>&1\n"
        "udevadm settle --timeout=30\n"
        "cd /tmp\n";
    // Each word is quoted separately, so blanks and shell characters in arguments reach the
    // program unchanged.
    for (const std::string& word : command)
        script += testing_support::ShellWord(word) + " ";
    // $? is still the command's status, because this echo follows it directly.
    script += "\necho \"" + std::string(GuestMachine::kExitMark) + "$?\"\n";
    script += "/bin/busybox poweroff -f\n";
    return script;
}

}  // namespace guest
