#pragma once
// The writer's rules for symbolic links (common/FileReplacement.h) as tables
// that every way of writing a file runs through: a text file, a settings
// file, a plot, an image export. A FileWriter says how the file is written
// and how to tell a file it wrote.

#include "testing/FileText.h"
#include "testing/OrdinaryUser.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace testing_support {

struct FileWriter {
    // Writes the file at `path`; true when written.
    std::function<bool(const std::filesystem::path& path)> write;
    // Whether the file at `path` holds what `write` writes.
    std::function<bool(const std::filesystem::path& path)> wrote;
    // Whether a refused write leaves errno as the writer set it (EACCES).
    bool tellsErrno = false;
};

namespace writer_link_detail {

inline std::ptrdiff_t EntriesIn(const std::filesystem::path& folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

}  // namespace writer_link_detail

// A link is followed as a program's open() follows it, on the way to the file
// as at its end: the file it names is replaced, or made when it does not exist
// yet, and the link stays a link. Links that never end in a file are not
// followed for ever, and stay.
inline void ExpectLinksFollowedAndKept(const FileWriter& writer)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* path;        // the path written, in the case's folder
        const char* linkText;    // of "link.txt", relative to its folder unless absolute; "" for the full path
        bool targetExists;
    };
    const Case cases[] = {
        {"a link to a file", "link.txt", "targets/target.txt", true},
        {"a link to a file not made yet", "link.txt", "targets/target.txt", false},
        {"a link to a link to a file not made yet", "link.txt", "second-link", false},
        {"a link by its full path", "link.txt", "", false},
        {"a link to a folder on the way", "folder-link/target.txt", "targets/target.txt", true},
        {"a link to a link to a folder on the way, and back up", "second-folder-link/../targets/target.txt",
         "targets/target.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = TestEnvironment::makeTempDir("links");
        const fs::path target = place / "targets" / "target.txt";
        fs::create_directory(place / "targets");
        if (c.targetExists)
            std::ofstream(target) << "old";
        fs::create_symlink("targets/target.txt", place / "second-link");
        fs::create_symlink("targets", place / "folder-link");
        fs::create_symlink("folder-link/", place / "second-folder-link");
        const fs::path link = place / "link.txt";
        fs::create_symlink(*c.linkText ? fs::path(c.linkText) : target, link);

        EXPECT_TRUE(writer.write(place / c.path));
        for (const char* name : {"link.txt", "second-link", "folder-link", "second-folder-link"})
            EXPECT_TRUE(fs::is_symlink(place / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_TRUE(writer.wrote(target));
        EXPECT_EQ(writer_link_detail::EntriesIn(place / "targets"), 1);
        EXPECT_EQ(writer_link_detail::EntriesIn(place), 5);
    }

    const fs::path folder = TestEnvironment::makeTempDir("loop");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    fs::create_symlink("loop-a", folder / "folder-loop");
    for (const char* path : {"loop-a", "folder-loop/file"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(writer.write(folder / path));
        EXPECT_TRUE(fs::is_symlink(folder / "loop-a"));
        EXPECT_TRUE(fs::is_symlink(folder / "loop-b"));
        EXPECT_EQ(writer_link_detail::EntriesIn(folder), 3);
    }
}

// In a folder that is sticky and writable by everyone, such as /tmp, anyone
// can plant a link under a name a user is about to write, naming a file of
// that user's, or under a folder name the user's path goes through, naming a
// folder of that user's. As the kernel does with every link it follows, such
// a link is followed only when it belongs to the writer or to the folder's
// owner; any other is refused and nothing is written anywhere. Only root can
// give a link to another user: elsewhere the test is skipped.
inline void ExpectSharedFolderLinksFollowedAsTheKernelDoes(const FileWriter& writer)
{
    namespace fs = std::filesystem;
    if (!canGiveFilesAway())
        GTEST_SKIP() << "only root can give a link to another user";
    const uid_t me = ::geteuid();
    const uid_t owner = otherUserId(0);
    const uid_t planter = otherUserId(1);
    enum class Reached {
        AtTheEnd,           // the path ends in the planted link, which names the user's file
        OnTheWay,           // the path goes through the planted link, which names the user's folder
        ThroughOwnLink,     // the path is a link of the user's whose text ends in the planted link
        ThroughOwnLinkOnTheWay,   // ... whose text goes through the planted folder link
    };
    struct Case {
        const char* what;
        Reached reached;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool targetExists;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder everyone may write", Reached::AtTheEnd, 01777, me, planter, true,
         false},
        {"another user's link to no file yet in a sticky folder everyone may write", Reached::AtTheEnd, 01777, me,
         planter, false, false},
        {"another user's link in a sticky folder everyone may write, owned by a third", Reached::AtTheEnd, 01777,
         owner, planter, true, false},
        {"the writer's link in a sticky folder everyone may write", Reached::AtTheEnd, 01777, owner, me, true, true},
        {"the folder owner's link in a sticky folder everyone may write", Reached::AtTheEnd, 01777, owner, owner,
         false, true},
        {"another user's link in a folder everyone may write, not sticky", Reached::AtTheEnd, 0777, me, planter, true,
         true},
        {"another user's link in a sticky folder only its owner may write", Reached::AtTheEnd, 01755, me, planter,
         true, true},
        {"another user's folder link in a sticky folder everyone may write", Reached::OnTheWay, 01777, me, planter,
         true, false},
        {"another user's folder link, to a folder without the file yet", Reached::OnTheWay, 01777, owner, planter,
         false, false},
        {"the writer's folder link in a sticky folder everyone may write", Reached::OnTheWay, 01777, owner, me, true,
         true},
        {"the folder owner's folder link in a sticky folder everyone may write", Reached::OnTheWay, 01777, owner,
         owner, false, true},
        {"another user's folder link in a folder everyone may write, not sticky", Reached::OnTheWay, 0777, me,
         planter, true, true},
        {"the writer's own link, leading to another user's link in a sticky folder", Reached::ThroughOwnLink, 01777,
         me, planter, true, false},
        {"the writer's own link, leading through another user's folder link in a sticky folder",
         Reached::ThroughOwnLinkOnTheWay, 01777, me, planter, true, false},
        {"the writer's own link, leading through the writer's folder link in a sticky folder",
         Reached::ThroughOwnLinkOnTheWay, 01777, owner, me, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = TestEnvironment::makeTempDir("shared");
        const fs::path own = TestEnvironment::makeTempDir("own");
        const fs::path victim = own / "notes.txt";
        if (c.targetExists)
            std::ofstream(victim) << "the user's own file";
        const bool onTheWay = c.reached == Reached::OnTheWay || c.reached == Reached::ThroughOwnLinkOnTheWay;
        const fs::path planted = shared / (onTheWay ? "documents" : "export.txt");
        fs::create_symlink(onTheWay ? own : victim, planted);
        ASSERT_EQ(::lchown(planted.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const fs::path written = onTheWay ? planted / "notes.txt" : planted;
        const fs::path aliases = TestEnvironment::makeTempDir("aliases");
        const fs::path alias = aliases / "alias.txt";
        fs::create_symlink(written, alias);
        const bool throughOwnLink = c.reached == Reached::ThroughOwnLink || c.reached == Reached::ThroughOwnLinkOnTheWay;

        errno = 0;
        EXPECT_EQ(writer.write(throughOwnLink ? alias : written), c.followed);
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_TRUE(fs::is_symlink(alias));
        if (c.followed) {
            EXPECT_TRUE(writer.wrote(victim));
        } else {
            if (writer.tellsErrno) {
                EXPECT_EQ(errno, EACCES);
            }
            EXPECT_EQ(fs::exists(victim), c.targetExists);
            if (c.targetExists) {
                EXPECT_EQ(ReadFile(victim), "the user's own file");
            }
        }
        EXPECT_EQ(writer_link_detail::EntriesIn(shared), 1);
        EXPECT_EQ(writer_link_detail::EntriesIn(aliases), 1);
        EXPECT_EQ(writer_link_detail::EntriesIn(own), c.targetExists || c.followed ? 1 : 0);
    }
}

}  // namespace testing_support
