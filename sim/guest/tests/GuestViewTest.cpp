// What a guest sees of this machine: trees below /tmp and /run (a checkout there, on
// a path with a blank, nested as in /run/user/0) at their own paths, while its /tmp
// and /run are its own, writable, without the host's other files. One boot.
#include "guest/GuestMachine.h"
#include "testing/ShellWord.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ShellWord;
using namespace std::chrono_literals;

// A folder of this test's below `base`, removed at the end.
class HostFolder {
public:
    explicit HostFolder(const fs::path& base) : path_(base / ("r41gv-" + std::to_string(::getpid()))) {}
    ~HostFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    // The tree `name` below the folder, with a file "mark" that holds "seen".
    fs::path tree(const fs::path& name) const
    {
        const fs::path tree = path_ / name;
        fs::create_directories(tree);
        std::ofstream(tree / "mark") << "seen";
        return tree;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A script line that reports `what` when the shell's `condition` does not hold.
std::string expect(const std::string& condition, const std::string& what)
{
    return "if ! " + condition + "; then echo " + ShellWord("r41-check: " + what) + "; status=1; fi\n";
}

TEST(TheGuest, SeesTheTreesBelowTmpAndRunWhileBothAreItsOwn)
{
    const HostFolder inTmp("/tmp");
    const HostFolder inRun("/run");
    std::vector<fs::path> trees = {inTmp.tree("a b/checkout")};
    std::ofstream(inTmp.tree("a b/other") / "hidden") << "host";
    if (::access("/run", W_OK) == 0)
        trees.push_back(inRun.tree("user/0/checkout"));

    std::string script = "status=0\n";
    for (const fs::path& tree : trees)
        script += expect("[ \"$(cat " + ShellWord((tree / "mark").string()) + ")\" = seen ]",
                         tree.string() + " is not there");
    script += expect("[ ! -e " + ShellWord((inTmp.path() / "a b/other").string()) + " ]",
                     "the host's /tmp shows through");
    script += expect("echo guest >/tmp/written", "/tmp is not writable");
    script += expect("echo guest >/run/written", "/run is not writable");
    script += expect("[ ! -w " + ShellWord(trees.front().string()) + " ]", "a tree is writable");
    script += "echo \"" + std::string(guest::GuestMachine::kExitMark) + "$status\"\n/bin/busybox poweroff -f\n";

    guest::GuestMachine::Options options;
    std::string error;
    ASSERT_TRUE(guest::prepareImage(options.kernel, options.initrd, error)) << error;
    options.accelerator = guest::accelerator(options.kernel, options.initrd);
    options.trees = trees;
    options.script = script;
    guest::GuestMachine machine(options);
    ASSERT_TRUE(machine.start(error)) << error;
    EXPECT_TRUE(machine.waitForExit(240s)) << "the guest did not power off in time";
    EXPECT_EQ(machine.scriptStatus(), 0) << "the guest's console:\n" << machine.console();
}

}  // namespace
