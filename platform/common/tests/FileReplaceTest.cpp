#include "common/FileReplace.h"
#include "common/WriteFailure.h"
#include "testing/FileText.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/OrdinaryUser.h"
#include "testing/TestEnvironment.h"
#include "testing/WriterLinkCases.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

class FileReplace : public ::testing::Test {
protected:
    fs::path folder = testing_support::TestEnvironment::makeTempDir("replace");
};

TEST_F(FileReplace, NewAndExistingFiles)
{
    const fs::path file = folder / "new.txt";
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(r41::replaceFileContent(file, "first"));
    EXPECT_EQ(ReadFile(file), "first");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));

    fs::permissions(file, fs::perms(0600));
    EXPECT_TRUE(r41::replaceFileContent(file, "second, longer than the first"));
    EXPECT_TRUE(r41::replaceFileContent(file, "third"));
    EXPECT_EQ(ReadFile(file), "third");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
    ::umask(mask);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A text file, written through the writer.
testing_support::FileWriter TextWriter()
{
    testing_support::FileWriter writer;
    writer.write = [](const fs::path& path) { return r41::replaceFileContent(path, "new"); };
    writer.wrote = [](const fs::path& path) { return ReadFile(path) == "new"; };
    writer.tellsErrno = true;
    return writer;
}

TEST_F(FileReplace, ALinkIsFollowedAndStays)
{
    testing_support::ExpectLinksFollowedAndKept(TextWriter());
}

TEST_F(FileReplace, ALinkInASharedFolderIsFollowedOnlyWhenTheKernelWouldFollowIt)
{
    testing_support::ExpectSharedFolderLinksFollowedAsTheKernelDoes(TextWriter());
}

TEST_F(FileReplace, APipeInASharedFolderIsWrittenOnlyWhenTheKernelWouldWriteIt)
{
    testing_support::ExpectSharedFolderPipesWrittenAsTheKernelDoes(TextWriter());
}

TEST_F(FileReplace, WrittenWhereTheKernelLetsTheUserWriteAndNowhereElse)
{
    testing_support::ExpectWrittenWhereTheKernelLetsTheUserWrite(TextWriter());
}

TEST_F(FileReplace, ALongNameGivesWholeCharactersInTemporaryNames)
{
    testing_support::ExpectLongNamesGiveWholeCharactersInTemporaryNames(TextWriter());
}

// The reason of a failed write, in words: a refusal of what another user
// placed in a shared folder says so, where the errno alone (EACCES) would
// read as a file the user may not write; other failures give the system's
// text. The reason is asked by the user who wrote.
TEST_F(FileReplace, AFailedWriteSaysWhy)
{
    const std::string planted = "Another user's link, pipe or device in a shared folder";
    struct Case {
        const char* what;
        fs::path path;
        std::string reason;
    };
    const fs::path own = testing_support::ordinaryUserFolder("own");
    std::vector<Case> cases = {
        {"a missing folder", own / "missing" / "file.txt", std::strerror(ENOENT)},
        {"a folder", own, std::strerror(EISDIR)},
    };
    std::ofstream(own / "read-only.txt") << "old";
    ::chmod((own / "read-only.txt").c_str(), 0444);
    ::chown((own / "read-only.txt").c_str(), testing_support::ordinaryUserId(), testing_support::ordinaryGroupId());
    cases.push_back({"the user's own read-only file", own / "read-only.txt", std::strerror(EACCES)});
    if (testing_support::canGiveFilesAway()) {
        const fs::path shared = testing_support::sharedFolder("shared");
        fs::create_symlink(own / "read-only.txt", shared / "link.txt");
        ::lchown((shared / "link.txt").c_str(), testing_support::otherUserId(), testing_support::otherUserId());
        testing_support::plantPipe(shared, "pipe.txt");
        fs::create_symlink("pipe.txt", shared / "own-link.txt");
        ::lchown((shared / "own-link.txt").c_str(), testing_support::ordinaryUserId(), testing_support::ordinaryGroupId());
        cases.push_back({"another user's link in a shared folder", shared / "link.txt", planted});
        cases.push_back({"a folder on the way through another user's link", shared / "link.txt" / "file.txt", planted});
        cases.push_back({"another user's pipe in a shared folder", shared / "pipe.txt", planted});
        cases.push_back({"the user's own link to another user's pipe", shared / "own-link.txt", planted});
    } else {
        std::cout << "[  SKIPPED ] planted links and pipes: only root can give them to another user\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing_support::OrdinaryUserHere user;
        ASSERT_TRUE(user.ok());
        const bool written = r41::replaceFileContent(c.path, "new");
        const int error = errno;
        EXPECT_FALSE(written);
        EXPECT_EQ(r41::writeFailureReason(c.path, error), c.reason);
    }
    EXPECT_EQ(r41::writeFailureReason(folder / "file.txt", ENOSPC), std::strerror(ENOSPC));
}

TEST_F(FileReplace, WhatCannotBeReplaced)
{
    EXPECT_FALSE(r41::replaceFileContent(folder / "missing" / "file.txt", "text"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_FALSE(r41::replaceFileContent("", "text"));
    fs::create_directory(folder / "folder");
    EXPECT_FALSE(r41::replaceFileContent(folder / "folder", "text"));
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
    // A device is written, not replaced.
    if (fs::exists("/dev/null")) {
        EXPECT_TRUE(r41::replaceFileContent("/dev/null", "text"));
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
}

// A named pipe is written in place too, but one that no program reads fails at
// once rather than waiting for a reader for ever. The write runs in a child
// that an alarm ends after ten seconds.
TEST_F(FileReplace, APipeWithoutAReaderFailsAtOnce)
{
    const fs::path pipe = testing_support::ordinaryUserFolder("pipe") / "export.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ::chown(pipe.c_str(), testing_support::ordinaryUserId(), testing_support::ordinaryGroupId());
    const std::string result = testing_support::asOrdinaryUser([&] {
        ::alarm(10);
        const bool written = r41::replaceFileContent(pipe, "text");
        const int error = errno;   // read once the write has returned
        return std::string(written ? "written" : "not written, ") + std::strerror(error);
    });
    EXPECT_EQ(result, std::string("not written, ") + std::strerror(ENXIO));
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// A name near the longest a folder takes leaves no room for a temporary
// name's mark and random part: the temporary name takes the start of it.
TEST_F(FileReplace, ANameNearTheLongestIsWrittenOnBothWays)
{
    const std::string name(250, 'n');
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "temporary files without a name");
        std::optional<testing_support::NamedTemporaryFiles> namedFiles;
        if (named)
            namedFiles.emplace();
        const fs::path place = testing_support::TestEnvironment::makeTempDir("long");
        EXPECT_TRUE(r41::replaceFileContent(place / name, "first")) << std::strerror(errno);
        EXPECT_TRUE(r41::replaceFileContent(place / name, "second")) << std::strerror(errno);
        EXPECT_EQ(ReadFile(place / name), "second");
        EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 1);
    }
}

// The file is replaced, not rewritten: a second hard link of it keeps the old
// text (only so can a write be whole or nothing).
TEST_F(FileReplace, ASecondHardLinkKeepsTheOldText)
{
    std::ofstream(folder / "file.txt") << "old";
    fs::create_hard_link(folder / "file.txt", folder / "other-name.txt");
    EXPECT_TRUE(r41::replaceFileContent(folder / "file.txt", "new"));
    EXPECT_EQ(ReadFile(folder / "file.txt"), "new");
    EXPECT_EQ(ReadFile(folder / "other-name.txt"), "old");
}

}  // namespace
