// Where a guest machine keeps its sockets: a path QEMU and the kernel's command line
// take as it is, short enough for a socket, whatever TMPDIR is. And the trees it is
// to show: a tree that is not there, or that a line cannot name, stops it before
// QEMU starts.
#include "guest/GuestMachine.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/un.h>

namespace {

namespace fs = std::filesystem;

struct FolderCase {
    const char* name;
    std::string tmpdir;  // below the test's own folder
    bool underIt;        // the machine's folder is made there (else under /tmp)
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class MachineFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(MachineFolder, FitsSocketsAndOptions)
{
    const fs::path base = fs::path("/tmp") / ("r41gt-" + std::to_string(::getpid())) / GetParam().tmpdir;
    fs::create_directories(base);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", base.c_str(), 1);
    {
        guest::GuestMachine machine(guest::GuestMachine::Options{});
        const std::string folder = machine.folder().string();
        EXPECT_EQ(folder.starts_with(base.string() + "/"), GetParam().underIt) << folder;
        EXPECT_TRUE(fs::is_directory(machine.folder()));
        EXPECT_LT(machine.channelPath().string().size() + std::string("-monitor").size(), sizeof(sockaddr_un{}.sun_path));
        EXPECT_EQ(folder.find_first_of(", "), std::string::npos) << folder;
    }
    old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    fs::remove_all(base.parent_path());
}

INSTANTIATE_TEST_SUITE_P(
    Tmpdir, MachineFolder,
    ::testing::Values(FolderCase{"Short", "t", true}, FolderCase{"HundredCharacters", std::string(90, 'x'), false},
                      FolderCase{"WithAComma", "a,b", false}, FolderCase{"WithABlank", "a b", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TreeCase {
    const char* name;
    std::string tree;  // below the test's own folder
    bool made;         // the folder is there
    std::string error;
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

class MachineTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MachineTrees, AreRefusedBeforeTheGuestStarts)
{
    const fs::path base = testing_support::TestEnvironment::makeTempDir("trees");
    const fs::path tree = base / GetParam().tree;
    if (GetParam().made)
        fs::create_directories(tree);
    guest::GuestMachine::Options options;
    options.kernel = base / "vmlinuz";
    options.initrd = base / "initrd.img";
    std::ofstream(options.kernel) << "";
    std::ofstream(options.initrd) << "";
    options.trees = {base, tree};
    guest::GuestMachine machine(options);
    std::string error;
    EXPECT_FALSE(machine.start(error));
    EXPECT_EQ(error, GetParam().error + tree.string());
    EXPECT_FALSE(fs::exists(machine.folder() / "qemu.log")) << "QEMU was started";
}

INSTANTIATE_TEST_SUITE_P(
    Shown, MachineTrees,
    ::testing::Values(TreeCase{"NotThere", "gone", false, "no folder "},
                      TreeCase{"AFile", "vmlinuz", false, "no folder "},
                      TreeCase{"WithALineBreak", "a\nb", true, "a line break in the path of "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
