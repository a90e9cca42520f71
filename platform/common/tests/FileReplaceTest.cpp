#include "common/FileReplace.h"
#include "testing/FileText.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST_F(FileReplace, ALinkIsFollowedAndStays)
{
    const fs::path target = folder / "target.txt";
    const fs::path link = folder / "link.txt";
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    EXPECT_TRUE(r41::replaceFileContent(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "new");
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
