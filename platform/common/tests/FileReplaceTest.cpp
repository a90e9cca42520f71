#include "common/FileReplace.h"
#include "testing/FileText.h"
#include "testing/OrdinaryUser.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// A link is followed as a program's open() follows it: the file it names is
// replaced, or made when it does not exist yet, and the link stays a link.
TEST_F(FileReplace, ALinkIsFollowedAndStays)
{
    struct Case {
        const char* what;
        const char* linkText;    // relative to the link's folder unless absolute
        bool targetExists;
    };
    const Case cases[] = {
        {"a link to a file", "targets/target.txt", true},
        {"a link to a file not made yet", "targets/target.txt", false},
        {"a link to a link to a file not made yet", "second-link", false},
        {"a link by its full path", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = testing_support::TestEnvironment::makeTempDir("links");
        const fs::path target = place / "targets" / "target.txt";
        fs::create_directory(place / "targets");
        if (c.targetExists)
            std::ofstream(target) << "old";
        fs::create_symlink("targets/target.txt", place / "second-link");
        const fs::path link = place / "link.txt";
        fs::create_symlink(*c.linkText ? fs::path(c.linkText) : target, link);

        EXPECT_TRUE(r41::replaceFileContent(link, "new"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(place / "second-link"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(ReadFile(link), "new");
    }

    // Links that never end in a file are not followed for ever.
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    EXPECT_FALSE(r41::replaceFileContent(folder / "loop-a", "text"));
    EXPECT_TRUE(fs::is_symlink(folder / "loop-a"));
    EXPECT_TRUE(fs::is_symlink(folder / "loop-b"));
}

// In a folder that is sticky and writable by everyone, such as /tmp, anyone
// can plant a link under the name a user is about to write, naming a file of
// that user's. As the kernel does, such a link is followed only when it
// belongs to the writer or to the folder's owner; any other is refused and
// nothing is written anywhere.
TEST_F(FileReplace, ALinkInASharedFolderIsFollowedOnlyWhenTheKernelWouldFollowIt)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a link to another user";
    const uid_t me = ::geteuid();
    const uid_t owner = testing_support::otherUserId(0);
    const uid_t planter = testing_support::otherUserId(1);
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool targetExists;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder everyone may write", 01777, me, planter, true, false},
        {"another user's link to no file yet in a sticky folder everyone may write", 01777, me, planter, false, false},
        {"another user's link in a sticky folder everyone may write, owned by a third", 01777, owner, planter, true,
         false},
        {"the writer's link in a sticky folder everyone may write", 01777, owner, me, true, true},
        {"the folder owner's link in a sticky folder everyone may write", 01777, owner, owner, false, true},
        {"another user's link in a folder everyone may write, not sticky", 0777, me, planter, true, true},
        {"another user's link in a sticky folder only its owner may write", 01755, me, planter, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = testing_support::TestEnvironment::makeTempDir("shared");
        const fs::path victim = testing_support::TestEnvironment::makeTempDir("own") / "settings.ini";
        if (c.targetExists)
            std::ofstream(victim) << "the user's own file";
        const fs::path link = shared / "export.txt";
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);

        errno = 0;
        EXPECT_EQ(r41::replaceFileContent(link, "exported"), c.followed);
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.followed) {
            EXPECT_EQ(ReadFile(victim), "exported");
        } else {
            EXPECT_EQ(errno, EACCES);
            EXPECT_EQ(fs::exists(victim), c.targetExists);
            if (c.targetExists) {
                EXPECT_EQ(ReadFile(victim), "the user's own file");
            }
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
    }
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

}  // namespace
