/*
 * Tests three path helpers. One splits path text at its last slash or backslash. Another decides
 * whether a name is a bare file name that stays inside its folder. The third compares paths after
 * canonicalising them, so dot segments, directory links and trailing separators are resolved,
 * while letter case still matters.
 */
#include "common/PathText.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TestEnvironment;

TEST(PathText, SplitsAtTheLastSlashOrBackslash)
{
    struct Case {
        std::string path, folder, fileName, folderWithSeparator;
        bool hasSeparator;
    };
    // Whichever separator comes last wins: "a\\b/c.txt" splits at the slash and keeps the
    // backslash in the folder. "/c.txt" has an empty folder but still has a separator, so
    // folderWithSeparator is "/" and not "".
    const std::vector<Case> cases = {
        {"a/b/c.txt", "a/b", "c.txt", "a/b/", true},
        {"a/b\\c.txt", "a/b", "c.txt", "a/b\\", true},
        {"C:\\Data\\Plots\\x.plt", "C:\\Data\\Plots", "x.plt", "C:\\Data\\Plots\\", true},
        {"a\\b/c.txt", "a\\b", "c.txt", "a\\b/", true},
        {"c.txt", "", "c.txt", "", false},
        {"/c.txt", "", "c.txt", "/", true},
        {"a/", "a", "", "a/", true},
        {"", "", "", "", false},
    };
    for (const auto& c : cases) {
        const r41::PathSplit split = r41::splitPath(c.path);
        EXPECT_EQ(split.folder, c.folder) << c.path;
        EXPECT_EQ(split.fileName, c.fileName) << c.path;
        EXPECT_EQ(split.hasSeparator, c.hasSeparator) << c.path;
        // The single-part helpers must agree with splitPath on every case.
        EXPECT_EQ(r41::folderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(r41::fileNamePart(c.path), c.fileName) << c.path;
        EXPECT_EQ(r41::folderPartWithSeparator(c.path), c.folderWithSeparator) << c.path;
    }
}

TEST(PathText, BareFileNamesCannotLeaveTheirFolder)
{
    for (const char* good : {"report.txt", "a b.scr", "x", "name.with.dots", "\xE9t\xE9.txt", "-dash", ".hidden"})
        EXPECT_TRUE(r41::isBareFileName(good)) << good;
    // Any ".." counts as bad, even inside a name ("a..b"), as do control characters. The NUL case
    // is built with an explicit length of 3 so the string is not cut at the NUL.
    const std::vector<std::string> bad = {
        "", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "..\\x", "x..", "a..b",
        std::string("a\0b", 3), "tab\there", "line\n", "del\x7F",
    };
    for (const auto& name : bad)
        EXPECT_FALSE(r41::isBareFileName(name)) << name;
}

TEST(PathText, CanonicalPathsCompareExactly)
{
    const fs::path dir = TestEnvironment::makeTempDir("paths");
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "f.txt") << "x";
    // A directory link, so samePath must resolve links and not just compare text.
    fs::create_directory_symlink(dir / "sub", dir / "link");

    EXPECT_TRUE(r41::samePath(dir / "sub" / "f.txt", dir / "sub" / "." / "f.txt"));
    EXPECT_TRUE(r41::samePath(dir / "sub" / ".." / "sub" / "f.txt", dir / "sub" / "f.txt"));
    EXPECT_TRUE(r41::samePath(dir / "link" / "f.txt", dir / "sub" / "f.txt"));
    EXPECT_TRUE(r41::samePath(dir / "sub/", dir / "sub"));
    // A missing final file still compares equal through the link, so only the existing part of a
    // path has to resolve.
    EXPECT_TRUE(r41::samePath(dir / "sub" / "missing.txt", dir / "link" / "missing.txt"));
    // Names differing only in case are different files here.
    EXPECT_FALSE(r41::samePath(dir / "sub" / "F.txt", dir / "sub" / "f.txt"));
    EXPECT_FALSE(r41::samePath(dir / "sub" / "f.txt", dir / "sub" / "g.txt"));
    EXPECT_TRUE(r41::canonicalPath(dir / "sub" / "..").is_absolute());
    EXPECT_EQ(r41::canonicalPath("/"), fs::path("/"));
}

}  // namespace
