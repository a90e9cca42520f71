// The reader of files read by name: what it takes, what it refuses and why,
// and that nothing it is given makes it wait or read without end. Every read
// runs in a child that an alarm ends, so a wait shows as a failure.
#include "common/FileReader.h"
#include "common/ReadRefusal.h"

#include "testing/InChild.h"
#include "testing/KernelProtections.h"
#include "testing/OrdinaryUser.h"
#include "testing/SkippedRow.h"
#include "testing/SocketFile.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using r41::FileReader;

constexpr std::uint64_t kLimit = 16;

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// What the reader makes of the file, in a child that the alarm ends after
// ten seconds: "taken: <content>" or "refused: <reason>".
std::string ReadInChild(const fs::path& path, FileReader::Owner owner = FileReader::Owner::Anyone)
{
    return testing_support::inChild(
        [&] {
            FileReader reader(path, kLimit, owner);
            const std::optional<std::string> content = reader.readAll();
            return content ? "taken: " + *content : "refused: " + r41::readRefusalReason(reader.refusal());
        },
        10);
}

class FileReaderTest : public ::testing::Test {
protected:
    fs::path folder = testing_support::TestEnvironment::makeTempDir("reader");
};

// Every kind of file, named directly and through a link: only a regular file
// within the limit is taken; a pipe is refused at once, with or without a
// writer; a device that gives bytes for ever is not read.
TEST_F(FileReaderTest, OnlyARegularFileWithinTheLimitIsTaken)
{
    int pipeWithWriter = -1;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string seen;
    } cases[] = {
        {"a regular file", [](const fs::path& p) { WriteText(p, "settings"); }, "taken: settings"},
        {"an empty file", [](const fs::path& p) { WriteText(p, ""); }, "taken: "},
        {"a file at the limit", [](const fs::path& p) { WriteText(p, std::string(kLimit, 'x')); },
         "taken: " + std::string(kLimit, 'x')},
        {"a file over the limit", [](const fs::path& p) { WriteText(p, std::string(kLimit + 1, 'x')); },
         "refused: Too large: more than 16 bytes"},
        {"nothing", [](const fs::path&) {}, "refused: No such file or directory"},
        {"a pipe without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "refused: Not a regular file: a pipe"},
        {"a pipe with a writer",
         [&](const fs::path& p) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
             pipeWithWriter = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(pipeWithWriter, 0);
             ASSERT_EQ(::write(pipeWithWriter, "bytes", 5), 5);
         },
         "refused: Not a regular file: a pipe"},
        {"a socket",
         [](const fs::path& p) {
             const int fd = testing_support::bindSocketFile(p);
             ASSERT_GE(fd, 0) << std::strerror(errno);
             ::close(fd);
         },
         "refused: Not a regular file: a socket"},
        {"/dev/zero, a device that gives bytes for ever", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "refused: Not a regular file: a device"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "refused: Not a regular file: a folder"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / ("s" + std::to_string(n++));
        c.make(target);
        fs::create_symlink(target, target.string() + ".link");
        EXPECT_EQ(ReadInChild(target), c.seen);
        EXPECT_EQ(ReadInChild(target.string() + ".link"), c.seen) << "through a link";
    }
    if (pipeWithWriter >= 0)
        ::close(pipeWithWriter);
}

// A file that grows past the limit after it was opened is refused when the
// read comes to the limit; one that stays within it is read as it is then.
TEST_F(FileReaderTest, AFileThatGrowsPastTheLimitWhileReadIsRefused)
{
    const fs::path file = folder / "growing";
    WriteText(file, "0123456789");
    {
        FileReader reader(file, kLimit);
        ASSERT_TRUE(reader.isOpen());
        std::ofstream(file, std::ios::binary | std::ios::app) << "abcdef";
        EXPECT_EQ(reader.readAll(), "0123456789abcdef");
    }
    FileReader reader(file, kLimit);
    ASSERT_TRUE(reader.isOpen());
    std::ofstream(file, std::ios::binary | std::ios::app) << "g";
    EXPECT_EQ(reader.readAll(), std::nullopt);
    EXPECT_EQ(reader.refusal().kind, r41::ReadRefusal::Kind::TooLarge);
    EXPECT_EQ(reader.refusal().size, kLimit + 1);
    EXPECT_EQ(r41::readRefusalReason(reader.refusal()), "Too large: more than 16 bytes");
    EXPECT_FALSE(reader.isOpen());
}

// A file read piece by piece is the very file that was opened and checked,
// whatever is put at its name meanwhile.
TEST_F(FileReaderTest, PiecesComeFromTheFileThatWasOpened)
{
    const fs::path file = folder / "installer";
    WriteText(file, "the opened one");
    FileReader reader(file, kLimit);
    ASSERT_TRUE(reader.isOpen());
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::string pieces;
    char buffer[4];
    for (std::optional<std::size_t> got; (got = reader.read(buffer, sizeof buffer)) && *got > 0;)
        pieces += std::string(buffer, *got) + "|";
    EXPECT_EQ(pieces, "the |open|ed o|ne|");
    EXPECT_FALSE(reader.refusal());
}

// Owner::OwnInSharedFolder: in a shared folder only the user's own file is
// taken, named directly or through a link the user made; another user's file
// is refused. Elsewhere, and for a reader that takes any file, whose it is
// does not matter. A link in a shared folder, sticky or not (a team's folder,
// 02775, where the kernel follows any link), is followed by every reader only
// when it is the user's or the folder owner's; another user's is refused
// whatever the kernel's protections say.
// It runs alone, holding their lock, so that no test changes them meanwhile
// (testing/KernelProtections.h).
class FileReaderUnderKernelProtectionsTest : public FileReaderTest {};

TEST_F(FileReaderUnderKernelProtectionsTest, InASharedFolderOnlyTheUsersOwnIsTakenWhereAsked)
{
    const testing_support::KernelProtectionsLock protections;
    const fs::path shared = testing_support::sharedFolder("shared");
    const fs::path team = testing_support::TestEnvironment::makeTempDir("team");
    const fs::path plain = testing_support::TestEnvironment::makeTempDir("plain");
    const uid_t other = testing_support::otherUserId();
    const uid_t owner = testing_support::otherUserId(1);
    const std::string refused = "refused: Another user's file or link in a shared folder";
    const struct {
        const char* name;
        fs::path file;
        uid_t owner;        // of the file, or of the link; the test's own user when 0
        bool link;          // named through a link in the folder
        std::string own;    // read with Owner::OwnInSharedFolder
        std::string anyone; // read with Owner::Anyone
    } cases[] = {
        {"the user's own in a shared folder", shared / "own.sha256", 0, false, "taken: digest", "taken: digest"},
        {"the user's link in a shared folder", shared / "own-link.sha256", 0, true, "taken: digest",
         "taken: digest"},
        {"another user's in a shared folder", shared / "other.sha256", other, false, refused, "taken: digest"},
        {"another user's link in a shared folder", shared / "other-link.sha256", other, true, refused, refused},
        {"another user's in a folder of the user's", plain / "other.sha256", other, false, "taken: digest",
         "taken: digest"},
        {"another member's link in a team's folder with the set-group bit", team / "other-link.sha256", other, true,
         refused, refused},
        {"the folder owner's link in a team's folder with the set-group bit", team / "owner-link.sha256", owner,
         true, "taken: digest", "taken: digest"},
        {"another member's file in a team's folder with the set-group bit", team / "other.sha256", other, false,
         "taken: digest", "taken: digest"},
    };
    if (testing_support::canGiveFilesAway()) {
        ASSERT_EQ(::chown(team.c_str(), owner, testing_support::teamGroupId()), 0);
        ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && !testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.name, "only root can give a file to another user");
            continue;
        }
        if (c.link) {
            const fs::path target = plain / ("target-" + c.file.parent_path().filename().string() + "-" +
                                             c.file.filename().string());
            WriteText(target, "digest");
            fs::create_symlink(target, c.file);
        } else {
            WriteText(c.file, "digest");
        }
        if (c.owner != 0) {
            ASSERT_EQ(::lchown(c.file.c_str(), c.owner, c.owner), 0);
        }
        EXPECT_EQ(ReadInChild(c.file, FileReader::Owner::OwnInSharedFolder), c.own);
        EXPECT_EQ(ReadInChild(c.file, FileReader::Owner::Anyone), c.anyone);
    }
    // Where only the user's own is taken, a pipe and a missing file are refused as any reader refuses them.
    ASSERT_EQ(::mkfifo((shared / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(ReadInChild(shared / "pipe", FileReader::Owner::OwnInSharedFolder),
              "refused: Not a regular file: a pipe");
    EXPECT_EQ(ReadInChild(shared / "none", FileReader::Owner::OwnInSharedFolder),
              "refused: No such file or directory");
    EXPECT_EQ(ReadInChild(shared, FileReader::Owner::OwnInSharedFolder), "refused: Not a regular file: a folder");
}

}  // namespace
