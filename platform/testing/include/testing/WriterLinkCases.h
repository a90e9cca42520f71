#pragma once
// The writer's rules (common/FileReplacement.h) as tables that every way of
// writing a file runs through: a text file, a settings file, a plot, an image
// export, a download. Links, and what another user plants in a shared folder;
// files and folders the user may or may not write; names near the longest. A
// FileWriter says how the file is written and how to tell a file it wrote.

#include "common/FileReplace.h"
#include "common/WriteFailure.h"
#include "testing/AccessLists.h"
#include "testing/FileText.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/NamesMade.h"
#include "testing/OrdinaryUser.h"
#include "testing/OtherUsersReader.h"
#include "testing/PipeReader.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"
#include "testing/UnreadPipe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct FileWriter {
    // Writes the file at `path`; true when written.
    std::function<bool(const std::filesystem::path& path)> write;
    // Whether the file at `path` holds what `write` writes.
    std::function<bool(const std::filesystem::path& path)> wrote;
    // Whether a refused write leaves errno as the writer set it (EACCES).
    bool tellsErrno = false;
    // Whether it writes into a pipe as into a file (a settings file is read
    // before it is written, and only a regular file is read).
    bool writesPipes = true;
};

namespace writer_link_detail {

// What a writer that tells errno says of a write refused for what another
// user placed in a shared folder.
constexpr const char* kPlantedReason = "Another user's file, link, pipe or device in a shared folder";

inline std::ptrdiff_t EntriesIn(const std::filesystem::path& folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

// The names in a folder that are the writer's temporary files.
inline std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".r41tmp.") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Whether bytes are UTF-8: every character whole and in its shortest form.
inline bool IsUtf8(const std::string& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = first < 0x80 ? 1 : first >= 0xC2 && first < 0xE0 ? 2 : first >= 0xE0 && first < 0xF0 ? 3
                                   : first >= 0xF0 && first < 0xF5                 ? 4
                                                                                   : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        const auto second = static_cast<unsigned char>(length > 1 ? bytes[i + 1] : 0);
        if ((first == 0xE0 && second < 0xA0) || (first == 0xF0 && second < 0x90) || (first == 0xED && second >= 0xA0) ||
            (first == 0xF4 && second >= 0x90))
            return false;
        i += length;
    }
    return true;
}

// The names of the temporary files the writer makes while one lives.
class TemporaryNamesSeen {
public:
    TemporaryNamesSeen()
    {
        names().clear();
        r41::setTemporaryFileSeam(&seen);
    }
    ~TemporaryNamesSeen() { r41::setTemporaryFileSeam(nullptr); }
    TemporaryNamesSeen(const TemporaryNamesSeen&) = delete;
    TemporaryNamesSeen& operator=(const TemporaryNamesSeen&) = delete;

    const std::vector<std::string>& all() const { return names(); }

private:
    static std::vector<std::string>& names()
    {
        static std::vector<std::string> seenNames;
        return seenNames;
    }
    static void seen(int fd)
    {
        std::error_code error;
        const std::filesystem::path file =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        names().push_back(error ? std::string() : file.filename().string());
    }
};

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

// In a shared folder (one its group or others may write, sticky or not: /tmp,
// a team's folder with the set-group bit) anyone who may write there can plant
// a link under a name a user is about to write, naming a private file of that
// user's, or under a folder name the user's path goes through, naming a folder
// of that user's. As the kernel does with every link it follows in a sticky
// folder everyone may write, such a link is followed only when it belongs to
// the writer or to the folder's owner; any other is refused with the
// shared-folder reason and nothing is written anywhere. Only root can give a
// link to another user: elsewhere the test is skipped.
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
         false},
        {"another member's link to the user's private file in a team's folder with the set-group bit",
         Reached::AtTheEnd, 02775, owner, planter, true, false},
        {"another member's link to no file yet in a team's folder with the set-group bit", Reached::AtTheEnd, 02775,
         owner, planter, false, false},
        {"the writer's link in a team's folder with the set-group bit", Reached::AtTheEnd, 02775, owner, me, true,
         true},
        {"the folder owner's link in a team's folder with the set-group bit", Reached::AtTheEnd, 02775, owner, owner,
         true, true},
        {"another user's link in a sticky folder only its owner may write", Reached::AtTheEnd, 01755, me, planter,
         true, true},
        {"another member's link in a sticky folder its group may write", Reached::AtTheEnd, 01770, owner, planter,
         true, false},
        {"another user's folder link in a sticky folder everyone may write", Reached::OnTheWay, 01777, me, planter,
         true, false},
        {"another user's folder link, to a folder without the file yet", Reached::OnTheWay, 01777, owner, planter,
         false, false},
        {"the writer's folder link in a sticky folder everyone may write", Reached::OnTheWay, 01777, owner, me, true,
         true},
        {"the folder owner's folder link in a sticky folder everyone may write", Reached::OnTheWay, 01777, owner,
         owner, false, true},
        {"another user's folder link in a folder everyone may write, not sticky", Reached::OnTheWay, 0777, me,
         planter, true, false},
        {"another member's folder link in a team's folder with the set-group bit", Reached::OnTheWay, 02775, owner,
         planter, true, false},
        {"the writer's folder link in a team's folder with the set-group bit", Reached::OnTheWay, 02775, owner, me,
         true, true},
        {"the writer's own link, leading to another user's link in a sticky folder", Reached::ThroughOwnLink, 01777,
         me, planter, true, false},
        {"the writer's own link, leading through another user's folder link in a sticky folder",
         Reached::ThroughOwnLinkOnTheWay, 01777, me, planter, true, false},
        {"the writer's own link, leading through the writer's folder link in a sticky folder",
         Reached::ThroughOwnLinkOnTheWay, 01777, owner, me, false, true},
        {"the writer's own link, leading to another member's link in a team's folder with the set-group bit",
         Reached::ThroughOwnLink, 02775, owner, planter, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = TestEnvironment::makeTempDir("shared");
        const fs::path own = TestEnvironment::makeTempDir("own");
        const fs::path victim = own / "notes.txt";
        if (c.targetExists) {
            std::ofstream(victim) << "the user's own file";
            fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
        }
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

        const fs::path path = throughOwnLink ? alias : written;
        errno = 0;
        const bool wrote = writer.write(path);
        const int error = errno;
        EXPECT_EQ(wrote, c.followed);
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_TRUE(fs::is_symlink(alias));
        if (c.followed) {
            EXPECT_TRUE(writer.wrote(victim));
        } else {
            if (writer.tellsErrno) {
                EXPECT_EQ(error, EACCES) << std::strerror(error);
                EXPECT_EQ(r41::writeFailureReason(path, error), writer_link_detail::kPlantedReason);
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

// In a shared folder (one its group or others may write, sticky or not: /tmp,
// a team's folder with the set-group bit) anyone who may write there may make
// a name a user is about to write: a pipe or a socket to read what the user
// writes, or to hold open unread so that the user's save waits for ever, or,
// in a sticky folder, a regular file whose mode lets its maker read it, which
// the user's file would replace with its mode. As the kernel does with pipes
// and regular files in a sticky folder when its protections are on, whatever
// they say here, the writer uses a pipe there only when it belongs to the
// writer or to the folder's owner, and in a sticky folder a file too; any
// other is refused at once, with the shared-folder reason, before anything of
// the user's reaches the folder: the pipe's reader receives nothing, the file
// stays its maker's as it was, and no temporary file is made there, not even
// for a moment (its maker could watch for it and open it). A file, which is
// replaced, is moreover refused where the sticky bit keeps the user from
// replacing it: the folder owner's file, unless the user owns the folder or is
// root. Without the sticky bit anyone who may write there may replace any
// file, and another user's file is replaced. Each row is written by root or by
// an ordinary user (OrdinaryUser.h). Only root can give a pipe or a file to
// another user: elsewhere the test is skipped.
inline void ExpectSharedFolderEntriesWrittenAsTheKernelDoes(const FileWriter& writer)
{
    namespace fs = std::filesystem;
    if (!canGiveFilesAway())
        GTEST_SKIP() << "only root can give a pipe or a file to another user";
    enum class Kind {
        Pipe,         // its maker reads it
        PipeHeldUnread,   // its maker holds it open, full, and never reads it
        File,
    };
    enum class Who { Writer, Owner, Planter };   // whose a folder or an entry is: Owner is a user the
                                                 // folder may belong to, Planter another one
    enum class By { Root, User };                // who writes
    struct Case {
        const char* what;
        Kind kind;
        mode_t entryMode;
        mode_t folderMode;
        Who folderOwner;
        Who entryOwner;
        bool throughOwnLink;   // the path written is a link of the writer's to the entry
        By writtenBy;
        bool written;
    };
    const Case cases[] = {
        {"another user's pipe with a reader in a sticky folder everyone may write", Kind::Pipe, 0622, 01777,
         Who::Writer, Who::Planter, false, By::Root, false},
        {"another user's pipe in a sticky folder everyone may write, owned by a third", Kind::Pipe, 0622, 01777,
         Who::Owner, Who::Planter, false, By::Root, false},
        {"the writer's own link, leading to another user's pipe in a sticky folder", Kind::Pipe, 0622, 01777,
         Who::Writer, Who::Planter, true, By::Root, false},
        {"another member's pipe in a sticky folder its group may write", Kind::Pipe, 0622, 01770, Who::Owner,
         Who::Planter, false, By::Root, false},
        {"the writer's pipe in a sticky folder everyone may write", Kind::Pipe, 0622, 01777, Who::Owner, Who::Writer,
         false, By::Root, true},
        {"the folder owner's pipe in a sticky folder everyone may write", Kind::Pipe, 0622, 01777, Who::Owner,
         Who::Owner, false, By::Root, true},
        {"the folder owner's pipe in a sticky folder everyone may write, written by the user", Kind::Pipe, 0622,
         01777, Who::Owner, Who::Owner, false, By::User, true},
        {"another user's pipe in a folder everyone may write, not sticky", Kind::Pipe, 0622, 0777, Who::Writer,
         Who::Planter, false, By::Root, false},
        {"another member's pipe in a team's folder with the set-group bit, written by the user", Kind::Pipe, 0622,
         02775, Who::Owner, Who::Planter, false, By::User, false},
        {"another member's pipe held open and never read in a team's folder with the set-group bit, written by the "
         "user",
         Kind::PipeHeldUnread, 0622, 02775, Who::Owner, Who::Planter, false, By::User, false},
        {"the writer's own link, leading to another member's pipe in a team's folder with the set-group bit",
         Kind::Pipe, 0622, 02775, Who::Owner, Who::Planter, true, By::User, false},
        {"the writer's pipe in a team's folder with the set-group bit, written by the user", Kind::Pipe, 0622, 02775,
         Who::Owner, Who::Writer, false, By::User, true},
        {"another user's pipe in a sticky folder only its owner may write", Kind::Pipe, 0622, 01755, Who::Writer,
         Who::Planter, false, By::Root, true},
        {"another user's file everyone may write in a sticky folder everyone may write", Kind::File, 0666, 01777,
         Who::Writer, Who::Planter, false, By::Root, false},
        {"another user's set-user and set-group file in a sticky folder everyone may write", Kind::File, 06666,
         01777, Who::Owner, Who::Planter, false, By::Root, false},
        {"the writer's own link, leading to another user's file in a sticky folder", Kind::File, 0666, 01777,
         Who::Writer, Who::Planter, true, By::Root, false},
        {"another member's file in a sticky folder its group may write", Kind::File, 0666, 01770, Who::Owner,
         Who::Planter, false, By::Root, false},
        {"the writer's file in a sticky folder everyone may write", Kind::File, 0644, 01777, Who::Owner, Who::Writer,
         false, By::Root, true},
        {"the writer's file in a sticky folder everyone may write, written by the user", Kind::File, 0644, 01777,
         Who::Owner, Who::Writer, false, By::User, true},
        {"the folder owner's file in a sticky folder everyone may write", Kind::File, 0666, 01777, Who::Owner,
         Who::Owner, false, By::Root, true},
        {"the folder owner's file in a sticky folder everyone may write, written by the user", Kind::File, 0666,
         01777, Who::Owner, Who::Owner, false, By::User, false},
        {"the folder owner's file the group may write in a sticky folder its group may write, written by the user",
         Kind::File, 0664, 01770, Who::Owner, Who::Owner, false, By::User, false},
        {"the user's file in a sticky folder of the user's, written by the user", Kind::File, 0644, 01777,
         Who::Writer, Who::Writer, false, By::User, true},
        {"another member's file in a folder its group may write, not sticky", Kind::File, 0666, 0770, Who::Owner,
         Who::Planter, false, By::Root, true},
        {"another member's file in a team's folder with the set-group bit", Kind::File, 0664, 02775, Who::Owner,
         Who::Planter, false, By::Root, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto uidOf = [&c](Who who) {
            return who == Who::Owner     ? otherUserId(0)
                   : who == Who::Planter ? otherUserId(1)
                   : c.writtenBy == By::User ? ordinaryUserId()
                                             : ::geteuid();
        };
        // Every folder and entry is the group's, the ordinary user's: a folder
        // its group may write, and a file its group may write, are the user's
        // to write.
        const fs::path shared = ordinaryUserFolder("shared");
        const fs::path entry = shared / "export.txt";
        const bool pipe = c.kind != Kind::File;
        if (pipe) {
            ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
        } else {
            std::ofstream(entry) << "the other user's file";
        }
        ASSERT_EQ(::chown(entry.c_str(), uidOf(c.entryOwner), ordinaryGroupId()), 0);
        ASSERT_EQ(::chmod(entry.c_str(), c.entryMode), 0);
        ASSERT_EQ(::chown(shared.c_str(), uidOf(c.folderOwner), ordinaryGroupId()), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const fs::path alias = TestEnvironment::makeTempDir("aliases") / "alias.txt";
        fs::create_symlink(entry, alias);
        std::optional<PipeReader> reader;
        std::optional<UnreadPipe> unread;
        if (c.kind == Kind::Pipe) {
            reader.emplace(entry);
            ASSERT_TRUE(reader->reading());
        } else if (c.kind == Kind::PipeHeldUnread) {
            unread.emplace(entry);
            ASSERT_TRUE(unread->held());
        }
        NamesMade made(shared);
        ASSERT_TRUE(made.watching());

        const fs::path path = c.throughOwnLink ? alias : entry;
        bool written = false;
        int error = 0;
        std::string reason;
        {
            std::optional<OrdinaryUserHere> user;
            if (c.writtenBy == By::User)
                user.emplace();
            ASSERT_TRUE(!user || user->ok());
            errno = 0;
            written = writer.write(path);
            error = errno;
            reason = r41::writeFailureReason(path, error);
        }
        const bool expected = c.written && (!pipe || writer.writesPipes);
        EXPECT_EQ(written, expected) << std::strerror(error);
        if (!c.written && writer.tellsErrno) {
            EXPECT_EQ(error, EACCES) << std::strerror(error);
            EXPECT_EQ(reason, writer_link_detail::kPlantedReason);
        }
        if (reader && expected) {
            EXPECT_GT(reader->bytesRead(), 0u);
        } else if (reader) {
            EXPECT_EQ(reader->bytesRead(), 0u) << "the pipe's reader received the file";
        }
        if (unread) {
            EXPECT_FALSE(unread->released()) << "the write waited on the unread pipe";
            EXPECT_EQ(unread->bytesReceived(), 0u) << "the pipe's holder received the file";
        }
        struct stat after {};
        ASSERT_EQ(::lstat(entry.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, uidOf(c.entryOwner)) << "the entry's owner";
        if (pipe) {
            EXPECT_TRUE(S_ISFIFO(after.st_mode));
        } else if (c.written) {
            // Read back as whoever wrote it: in a shared folder the user's
            // file is another user's to root, whose settings store refuses it.
            std::optional<OrdinaryUserHere> user;
            if (c.writtenBy == By::User)
                user.emplace();
            EXPECT_TRUE(writer.wrote(entry));
            user.reset();
            EXPECT_EQ(after.st_mode & 07777, c.entryMode & 0777);
        } else {
            EXPECT_EQ(ReadFile(entry), "the other user's file");
            EXPECT_EQ(after.st_mode & 07777, c.entryMode);
            std::vector<std::string> names = made.names();
            std::erase_if(names, [](const std::string& name) { return name.ends_with(".lock"); });
            EXPECT_EQ(names, std::vector<std::string>{}) << "made in the shared folder while the write was refused";
        }
        EXPECT_TRUE(fs::is_symlink(alias));
        EXPECT_EQ(writer_link_detail::TemporaryFilesIn(shared), std::vector<std::string>{});
    }
}

namespace writer_link_detail {

inline void ExpectWrittenWhereTheKernelLetsTheUserWriteOnOneWay(const FileWriter& writer)
{
    namespace fs = std::filesystem;
    enum class Who { User, Root, OtherUser };
    enum class Group { OwnersOwn, Team };   // a file's group: its owner's own, or the user's team's
    struct Case {
        const char* what;
        mode_t folderMode;
        bool exists;
        mode_t fileMode;
        Who fileOwner;
        Who writtenBy;
        bool written;
        mode_t modeAfter;
        Who ownerAfter;
        Group fileGroup = Group::OwnersOwn;
        Group groupAfter = Group::OwnersOwn;
    };
    const Case cases[] = {
        {"the user's own read-only file", 0700, true, 0444, Who::User, Who::User, false, 0444, Who::User},
        {"the user's own read-only file, written by root", 0700, true, 0444, Who::User, Who::Root, true, 0444,
         Who::User},
        {"the user's file, written by root", 0700, true, 0640, Who::User, Who::Root, true, 0640, Who::User},
        {"a new file in a folder the user may write to but not list", 0300, false, 0, Who::User, Who::User, true,
         0, Who::User},
        {"the user's file in a folder the user may write to but not list", 0300, true, 0640, Who::User, Who::User,
         true, 0640, Who::User},
        {"the user's file with the set-user and set-group bits", 0700, true, 06750, Who::User, Who::User, true,
         0750, Who::User},
        {"the user's file with the set-user and set-group bits, written by root", 0700, true, 06750, Who::User,
         Who::Root, true, 0750, Who::User},
        {"another user's file everyone may write, in the user's own folder", 0700, true, 0666, Who::OtherUser,
         Who::User, true, 0666, Who::User},
        {"another user's file everyone may write, in the user's own sticky folder only the user may write", 01755,
         true, 0666, Who::OtherUser, Who::User, true, 0666, Who::User},
        {"root's file of the user's team that the team may write, in the user's own folder", 0700, true, 0660,
         Who::Root, Who::User, true, 0660, Who::User, Group::Team, Group::Team},
        {"root's file of root's group that everyone may write, in the user's own folder", 0700, true, 0666,
         Who::Root, Who::User, true, 0666, Who::User},
    };
    const auto uidOf = [](Who who) -> uid_t {
        return who == Who::OtherUser ? otherUserId() : who == Who::Root ? 0 : ordinaryUserId();
    };
    const auto gidOf = [](Who who, Group group) -> gid_t {
        return group == Group::Team      ? teamGroupId()
               : who == Who::OtherUser ? otherUserId()
               : who == Who::Root      ? 0
                                       : ordinaryGroupId();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.writtenBy == Who::Root || c.fileOwner != Who::User) && !canGiveFilesAway()) {
            SkipRow(c.what, c.writtenBy == Who::Root ? "the test does not run as root"
                                                     : "only root can give a file to another user");
            continue;
        }
        const fs::path folder = ordinaryUserFolder("writable");
        const fs::path file = folder / "file.txt";
        if (c.exists) {
            std::ofstream(file) << "old";
            ASSERT_EQ(::chown(file.c_str(), uidOf(c.fileOwner), gidOf(c.fileOwner, c.fileGroup)), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        bool written = false;
        int error = 0;
        {
            std::optional<OrdinaryUserHere> user;
            if (c.writtenBy == Who::User)
                user.emplace();
            ASSERT_TRUE(!user || user->ok());
            errno = 0;
            written = writer.write(file);
            error = errno;
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

        EXPECT_EQ(written, c.written) << std::strerror(error);
        if (c.written) {
            EXPECT_TRUE(writer.wrote(file));
        } else {
            EXPECT_EQ(ReadFile(file), "old");
            if (writer.tellsErrno) {
                EXPECT_EQ(error, EACCES) << std::strerror(error);
            }
        }
        struct stat after {};
        if (c.exists && ::stat(file.c_str(), &after) == 0) {
            EXPECT_EQ(after.st_mode & 07777, c.modeAfter) << "the file's mode";
            EXPECT_EQ(after.st_uid, uidOf(c.ownerAfter)) << "the file's owner";
            EXPECT_EQ(after.st_gid, gidOf(c.ownerAfter, c.groupAfter)) << "the file's group";
        }
        EXPECT_EQ(writer_link_detail::TemporaryFilesIn(folder), std::vector<std::string>{});
    }
}

// A file replaced keeps its access list, as a file a shell's ">" writes
// keeps it: the entries that let other users in, and those that keep its
// group out (the group's bits in the mode are the list's mask). A file that
// had none gets none, not even from its folder's default list. Each row is
// written by root or by the user.
// The old file of a row, "old", with its owner, group and mode, its access list
// and its folder's default list where the row gives them (none when empty).
inline void PlaceOldFile(const std::filesystem::path& file, uid_t owner, gid_t group, mode_t mode,
                         const std::vector<AclEntry>& fileList, const std::vector<AclEntry>& folderDefault)
{
    std::ofstream(file) << "old";
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    if (!fileList.empty()) {
        ASSERT_TRUE(SetAcl(file, kAccessList, fileList)) << std::strerror(errno);
    }
    if (!folderDefault.empty()) {
        ASSERT_TRUE(SetAcl(file.parent_path(), kDefaultList, folderDefault)) << std::strerror(errno);
    }
}

inline void ExpectAccessListsKeptOnOneWay(const FileWriter& writer)
{
    namespace fs = std::filesystem;
    enum class By { Root, User };
    struct Case {
        const char* what;
        std::vector<AclEntry> fileList;       // none when empty
        std::vector<AclEntry> folderDefault;  // none when empty
        By writtenBy;
        mode_t mode;
    };
    const uid_t reader = otherUserId();
    const Case cases[] = {
        {"the user's file that its list lets another user read, written by root",
         {{AclEntry::Owner, 6}, {AclEntry::User, 4, reader}, {AclEntry::OwningGroup, 4}, {AclEntry::Mask, 4},
          {AclEntry::Others, 0}},
         {},
         By::Root,
         0640},
        {"the user's file that its list keeps its group from writing, written by the user",
         {{AclEntry::Owner, 6}, {AclEntry::OwningGroup, 4}, {AclEntry::Mask, 6}, {AclEntry::Others, 0}},
         {},
         By::User,
         0660},
        {"the user's file without a list, in a folder whose default list lets another user in, written by the user",
         {},
         {{AclEntry::Owner, 7}, {AclEntry::User, 7, reader}, {AclEntry::OwningGroup, 5}, {AclEntry::Mask, 7},
          {AclEntry::Others, 0}},
         By::User,
         0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.writtenBy == By::Root && !canGiveFilesAway()) {
            SkipRow(c.what, "the test does not run as root");
            continue;
        }
        const fs::path folder = ordinaryUserFolder("listed");
        if (const std::optional<std::string> none = NoAccessListsIn(folder)) {
            SkipRow(c.what, *none);
            continue;
        }
        const fs::path file = folder / "file.txt";
        ASSERT_NO_FATAL_FAILURE(
            PlaceOldFile(file, ordinaryUserId(), ordinaryGroupId(), c.mode, c.fileList, c.folderDefault));
        const std::optional<std::string> before = AclOf(file, kAccessList);
        ASSERT_TRUE(before) << std::strerror(errno);
        ASSERT_EQ(before->empty(), c.fileList.empty());
        bool written = false;
        {
            std::optional<OrdinaryUserHere> user;
            if (c.writtenBy == By::User)
                user.emplace();
            ASSERT_TRUE(!user || user->ok());
            written = writer.write(file);
        }
        EXPECT_TRUE(written) << std::strerror(errno);
        EXPECT_TRUE(writer.wrote(file));
        EXPECT_EQ(AclOf(file, kAccessList), before) << "the file's access list";
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode) << "the file's mode";
        EXPECT_EQ(after.st_uid, ordinaryUserId()) << "the file's owner";
        EXPECT_EQ(writer_link_detail::TemporaryFilesIn(folder), std::vector<std::string>{});
    }
}

}  // namespace writer_link_detail

// A file the user may not write is not replaced, as the kernel refuses a
// program that opens it for writing (a shell's ">" says "Permission denied");
// root may write it, as the kernel lets root, and the user's file root
// replaces stays the user's, with its group, mode and access list, as after a
// root shell's ">"; a file the user replaces keeps its access list too. A
// folder the user may write to and pass through but not list (mode 0300) is
// written, as a program's open() makes or writes a file there. A file written,
// by the user or by root, never has the set-user or set-group bits. Another
// user's file in the user's own folder is replaced and becomes the user's, as
// the user may not give a file away, sticky though the folder be (the kernel
// lets a folder's owner replace any entry); it keeps its group where the user
// belongs to it (the user's team), and elsewhere takes the user's own, whose
// members, like everyone else, get what the old group and others both had: a
// file everyone could write stays so. The writer runs with an ordinary user's
// rights (OrdinaryUser.h), and as root where the case says so; each case on
// both ways of making the temporary file (NamedTemporaryFiles.h). Rows that
// need root are skipped elsewhere (SkippedRow.h).
inline void ExpectWrittenWhereTheKernelLetsTheUserWrite(const FileWriter& writer)
{
    OnBothWaysOfMakingTemporaryFiles([&](bool) {
        writer_link_detail::ExpectWrittenWhereTheKernelLetsTheUserWriteOnOneWay(writer);
        writer_link_detail::ExpectAccessListsKeptOnOneWay(writer);
    });
}

namespace writer_link_detail {

// While one lives, each named temporary file the writer makes waits, before
// anything is written into it, until another user who watches its folder has
// tried to open it, and has that user try once more; and at each step of its
// commit (a change of its owner and group, its access list or its mode) that
// user tries to open it again. One without a name no one can open: it is
// passed over.
class TemporaryFilesTried {
public:
    explicit TemporaryFilesTried(OtherUsersReader& reader)
    {
        current() = &reader;
        counts() = Counts{};
        r41::setTemporaryFileSeam(&waitForTheReader);
        r41::setCommitStepSeam(&tryAgain);
    }
    ~TemporaryFilesTried()
    {
        r41::setCommitStepSeam(nullptr);
        r41::setTemporaryFileSeam(nullptr);
        current() = nullptr;
    }
    TemporaryFilesTried(const TemporaryFilesTried&) = delete;
    TemporaryFilesTried& operator=(const TemporaryFilesTried&) = delete;

    // The temporary files the reader tried when they were made, those it
    // opened then, before anything was written into them, and the times it
    // had not tried in time (when one was made or at a step).
    int tried() const { return counts().tried; }
    int openedWhenMade() const { return counts().openedWhenMade; }
    int missed() const { return counts().missed; }
    // The steps of a commit at which the reader tried, and those at which it
    // opened the temporary file.
    int steps() const { return counts().steps; }
    int opened() const { return counts().opened; }

private:
    struct Counts {
        int tried = 0;
        int openedWhenMade = 0;
        int missed = 0;
        int steps = 0;
        int opened = 0;
    };
    static OtherUsersReader*& current()
    {
        static OtherUsersReader* reader = nullptr;
        return reader;
    }
    static Counts& counts()
    {
        static Counts seen;
        return seen;
    }
    static std::optional<std::string> nameOf(int fd)
    {
        std::error_code error;
        const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return error ? std::nullopt : std::optional<std::string>(file.filename().string());
    }
    static bool unnamed(int fd)
    {
        struct stat file {};
        return ::fstat(fd, &file) == 0 && file.st_nlink == 0;
    }
    // Has the reader try the named temporary file open as `fd`, once it has
    // tried it on its own when `justMade`: whether it opened it; nothing, and
    // counted as missed, when it did not say in time.
    static std::optional<bool> attempt(int fd, bool justMade)
    {
        const std::optional<std::string> name = nameOf(fd);
        const std::optional<bool> opened =
            name && (!justMade || current()->triedToOpen(*name)) ? current()->opens(*name) : std::nullopt;
        if (!opened)
            ++counts().missed;
        return opened;
    }
    static void waitForTheReader(int fd)
    {
        if (unnamed(fd))
            return;
        if (const std::optional<bool> opened = attempt(fd, true)) {
            ++counts().tried;
            counts().openedWhenMade += *opened;
        }
    }
    static void tryAgain(int fd)
    {
        if (unnamed(fd))
            return;
        if (const std::optional<bool> opened = attempt(fd, false)) {
            ++counts().steps;
            counts().opened += *opened;
        }
    }
};

}  // namespace writer_link_detail

namespace writer_link_detail {

inline void ExpectNoOtherUserReadsTheFileWhileItIsWrittenOnOneWay(const FileWriter& writer, bool named)
{
    namespace fs = std::filesystem;
    enum class Who { Root, User };
    struct Case {
        const char* what;
        Who folderOwner;
        mode_t folderMode;
        std::vector<AclEntry> folderDefault;   // none when empty
        Who fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        std::vector<AclEntry> fileList;   // none when empty
        Who writtenBy;
        std::vector<gid_t> watcherGroups;
        Who ownerAfter;
        gid_t groupAfter;
        std::optional<gid_t> folderGroup = {};                  // its owner's own when none
        std::optional<mode_t> modeAfter = {};                   // the file's mode when none
        std::optional<std::vector<AclEntry>> listAfter = {};   // the file's list when none
        bool watcherReadsTheFile = false;   // the finished file lets the watcher read it, as the old one did
    };
    const uid_t watcher = otherUserId(0);
    const uid_t reader = otherUserId(1);
    const gid_t team = teamGroupId();
    const gid_t audit = auditGroupId();
    // A list that shuts its group out and lets others and another user read;
    // the same list on a file of another group, whose others then get only
    // what the old group had too.
    const std::vector<AclEntry> othersRead = {{AclEntry::Owner, 6}, {AclEntry::User, 4, reader},
                                              {AclEntry::OwningGroup, 0}, {AclEntry::Mask, 4},
                                              {AclEntry::Others, 4}};
    const std::vector<AclEntry> othersReadRegrouped = {{AclEntry::Owner, 6}, {AclEntry::User, 4, reader},
                                                       {AclEntry::OwningGroup, 0}, {AclEntry::Mask, 4},
                                                       {AclEntry::Others, 0}};
    const Case cases[] = {
        {"the user's own file, readable by the user alone, in a sticky folder everyone may write", Who::Root, 01777,
         {}, Who::User, ordinaryGroupId(), 0600, {}, Who::User, {}, Who::User, ordinaryGroupId()},
        {"root's file whose access list shuts out its group, which the watcher is in, written by root", Who::Root,
         0755, {}, Who::Root, team, 0640,
         {{AclEntry::Owner, 6}, {AclEntry::User, 4, reader}, {AclEntry::OwningGroup, 0}, {AclEntry::Mask, 4},
          {AclEntry::Others, 0}},
         Who::Root, {team}, Who::Root, team},
        {"the user's file without a list, in a folder whose default list names the watcher, written by the user",
         Who::User, 0755,
         {{AclEntry::Owner, 7}, {AclEntry::User, 7, watcher}, {AclEntry::OwningGroup, 5}, {AclEntry::Mask, 7},
          {AclEntry::Others, 0}},
         Who::User, ordinaryGroupId(), 0640, {}, Who::User, {}, Who::User, ordinaryGroupId()},
        {"root's file of the user's team, whose access list shuts out the team, written by the user", Who::User,
         0755, {}, Who::Root, team, 0660,
         {{AclEntry::Owner, 6}, {AclEntry::User, 6, ordinaryUserId()}, {AclEntry::OwningGroup, 0},
          {AclEntry::Mask, 6}, {AclEntry::Others, 0}},
         Who::User, {team}, Who::User, team},
        {"the user's file of a group the user is not in, in the team's folder with the set-group bit, watched by "
         "the team",
         Who::Root, 02775, {}, Who::User, audit, 0640, {}, Who::User, {team}, Who::User, team, team, 0600},
        {"the user's file of a group the user is not in, whose access list lets its group and another user read, in "
         "the team's folder with the set-group bit, watched by the team",
         Who::Root, 02775, {}, Who::User, audit, 0640,
         {{AclEntry::Owner, 6}, {AclEntry::User, 4, reader}, {AclEntry::OwningGroup, 4}, {AclEntry::Mask, 4},
          {AclEntry::Others, 0}},
         Who::User, {team}, Who::User, team, team, 0640,
         std::vector<AclEntry>{{AclEntry::Owner, 6}, {AclEntry::User, 4, reader}, {AclEntry::OwningGroup, 0},
                               {AclEntry::Mask, 4}, {AclEntry::Others, 0}}},
        {"the user's file of a group the user is not in, in the user's folder, watched by another member of the "
         "user's own group",
         Who::User, 0755, {}, Who::User, audit, 0640, {}, Who::User, {ordinaryGroupId()}, Who::User,
         ordinaryGroupId(), {}, 0600},
        {"the user's file of a group the user is not in, that its group may not read and others may, in the team's "
         "folder with the set-group bit, watched by a member of that group",
         Who::Root, 02775, {}, Who::User, audit, 0604, {}, Who::User, {audit}, Who::User, team, team, 0600},
        {"the user's file of a group the user is not in, whose access list shuts its group out and lets others read, "
         "in the team's folder with the set-group bit, watched by a member of that group",
         Who::Root, 02775, {}, Who::User, audit, 0644, othersRead, Who::User, {audit}, Who::User, team, team, 0640,
         othersReadRegrouped},
        {"the user's file of a group the user is not in, that everyone may read, in the team's folder with the "
         "set-group bit, watched by a member of that group and of the team, who reads it",
         Who::Root, 02775, {}, Who::User, audit, 0644, {}, Who::User, {audit, team}, Who::User, team, team, {}, {},
         true},
        {"the user's file of a group the user is not in, that its group may not read and others may, in the user's "
         "folder, watched by a member of that group outside the user's own group",
         Who::User, 0755, {}, Who::User, audit, 0604, {}, Who::User, {audit}, Who::User, ordinaryGroupId(), {},
         0600},
        {"the user's file of a group the user is not in, whose access list shuts its group out and lets others read, "
         "in the user's folder, watched by a member of that group outside the user's own group",
         Who::User, 0755, {}, Who::User, audit, 0644, othersRead, Who::User, {audit}, Who::User, ordinaryGroupId(),
         {}, 0640, othersReadRegrouped},
        {"the user's file of a group the user is not in, that everyone may read, in the user's folder, watched by "
         "a member of that group who shares the user's own group, and reads it",
         Who::User, 0755, {}, Who::User, audit, 0644, {}, Who::User, {audit, ordinaryGroupId()}, Who::User,
         ordinaryGroupId(), {}, {}, {}, true},
    };
    const auto uidOf = [](Who who) -> uid_t { return who == Who::Root ? 0 : ordinaryUserId(); };
    const auto gidOf = [](Who who) -> gid_t { return who == Who::Root ? 0 : ordinaryGroupId(); };
    for (const Case& c : cases) {
        if (!canGiveFilesAway()) {
            SkipRow(c.what, "only root can watch the folder as another user");
            continue;
        }
        SCOPED_TRACE(c.what);
        const fs::path folder = ordinaryUserFolder("watched");
        const bool lists = !c.folderDefault.empty() || !c.fileList.empty();
        if (const std::optional<std::string> none = lists ? NoAccessListsIn(folder) : std::nullopt) {
            SkipRow(c.what, *none);
            continue;
        }
        ASSERT_EQ(::chown(folder.c_str(), uidOf(c.folderOwner), c.folderGroup.value_or(gidOf(c.folderOwner))), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const fs::path file = folder / "file.txt";
        ASSERT_NO_FATAL_FAILURE(writer_link_detail::PlaceOldFile(file, uidOf(c.fileOwner), c.fileGroup,
                                                                 c.fileMode, c.fileList, c.folderDefault));
        const std::optional<std::string> listBefore = AclOf(file, kAccessList);
        OtherUsersReader watching(folder, watcher, c.watcherGroups);
        ASSERT_TRUE(watching.watching());
        const mode_t mask = ::umask(022);
        bool written = false;
        int tried = 0;
        int openedWhenMade = 0;
        int missed = 0;
        int steps = 0;
        int opened = 0;
        {
            const writer_link_detail::TemporaryFilesTried waiting(watching);
            std::optional<OrdinaryUserHere> user;
            if (c.writtenBy == Who::User)
                user.emplace();
            if (!user || user->ok())
                written = writer.write(file);
            tried = waiting.tried();
            openedWhenMade = waiting.openedWhenMade();
            missed = waiting.missed();
            steps = waiting.steps();
            opened = waiting.opened();
            EXPECT_TRUE(!user || user->ok());
        }
        ::umask(mask);
        EXPECT_TRUE(written);
        if (named) {
            EXPECT_GT(tried, 0) << "no temporary file was tried";
            EXPECT_GT(steps, 0) << "no step of a commit was tried";
        }
        EXPECT_EQ(missed, 0) << "temporary files the watcher did not try";
        EXPECT_EQ(openedWhenMade, 0) << "temporary files the watcher opened before anything was written into them";
        if (c.watcherReadsTheFile) {
            EXPECT_EQ(watching.opens("file.txt"), std::optional<bool>(true)) << "the watcher opened the finished file";
            EXPECT_GT(watching.bytesRead().value_or(0), 0u) << "bytes the other user read";
        } else {
            EXPECT_EQ(opened, 0) << "steps of a commit at which the watcher opened the temporary file";
            EXPECT_EQ(watching.opens("file.txt"), std::optional<bool>(false)) << "the watcher opened the finished file";
            EXPECT_EQ(watching.bytesRead(), std::optional<std::size_t>(0)) << "bytes the other user read";
        }
        {
            // Read back as whoever wrote it: to root the user's file in a
            // shared folder is another user's, which the settings store refuses.
            std::optional<OrdinaryUserHere> user;
            if (c.writtenBy == Who::User)
                user.emplace();
            EXPECT_TRUE(writer.wrote(file));
        }
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.modeAfter.value_or(c.fileMode)) << "the file's mode";
        EXPECT_EQ(after.st_uid, uidOf(c.ownerAfter)) << "the file's owner";
        EXPECT_EQ(after.st_gid, c.groupAfter) << "the file's group";
        EXPECT_EQ(AclOf(file, kAccessList), c.listAfter ? AclBytes(*c.listAfter) : listBefore)
            << "the file's access list";
    }
}

}  // namespace writer_link_detail

// While a file is written, no other user reads what is written: a named
// temporary file (NamedTemporaryFiles.h) is its writer's alone until its
// content is whole, whatever mode the file will have, and as it is given the
// file's owner and group, access list and mode it is never open to anyone the
// finished file refuses: not to a member of its group whose access list shuts
// the group out, not to a user its folder's default list names when the file
// has no list. Nor after the save: a file the user replaces that cannot keep
// its group (one the user is not in) takes the group a file the user makes
// there gets (its folder's in a folder with the set-group bit, else the
// user's own), whose members, like any other user, may have been of the old
// group or not. So its group and others get only what the old group and
// others both had: in its mode, or in its access list, whose entry for the
// owning group grants nothing (its named users, named groups and mask stay).
// A member of the old group, one of the others now, reads no more than
// before (0604 becomes 0600), and one who is of the new group too reads what
// everyone could (0644 stays 0644). Another user who watches the folder and
// opens each name the moment it appears, again before anything is written
// into it, and once more at each step of the commit, keeping what it opens,
// opens none of them and reads nothing, not even once the file has its name;
// the finished file refuses that user too.
// Where the finished file lets the watcher read it, as the old one did, the
// watcher opens no temporary file before anything is written into it, and
// reads the finished file. Umask 022; each named temporary file waits until
// the watcher has tried it, so the test does not hang on who is quicker. Each
// row on both ways of making the temporary file: one without a name no one
// can open until it has a name, by then with all the file keeps. Only root
// can watch as another user: elsewhere the rows are skipped.
inline void ExpectNoOtherUserReadsTheFileWhileItIsWritten(const FileWriter& writer)
{
    OnBothWaysOfMakingTemporaryFiles([&](bool named) {
        writer_link_detail::ExpectNoOtherUserReadsTheFileWhileItIsWrittenOnOneWay(writer, named);
    });
}

// A name near the longest a folder takes (255 bytes) leaves no room in a
// temporary name for all of it, so the temporary name takes its start: cut
// before a character that would not fit whole, since file systems that keep
// names as UTF-16 (vfat, exFAT) refuse a name with a cut UTF-8 character.
// Every temporary name is checked, on the named way of making them.
inline void ExpectLongNamesGiveWholeCharactersInTemporaryNames(const FileWriter& writer)
{
    namespace fs = std::filesystem;
    const auto repeated = [](const std::string& character, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += character;
        return text;
    };
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"three-byte characters", repeated("\u20AC", 83)},
        {"four-byte characters", repeated("\U0001D11E", 62)},
        {"two-byte characters after a one-byte one", "a" + repeated("\u00E9", 120)},
    };
    const NamedTemporaryFiles named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = TestEnvironment::makeTempDir("long");
        const fs::path file = folder / c.name;
        const writer_link_detail::TemporaryNamesSeen seen;
        EXPECT_TRUE(writer.write(file)) << std::strerror(errno);
        EXPECT_TRUE(writer.write(file)) << std::strerror(errno);
        EXPECT_TRUE(writer.wrote(file));
        EXPECT_FALSE(seen.all().empty());
        for (const std::string& name : seen.all()) {
            EXPECT_TRUE(writer_link_detail::IsUtf8(name)) << name;
            EXPECT_LE(name.size(), 255u) << name;
            EXPECT_EQ(name.rfind("." + c.name.substr(0, 200), 0), 0u) << name;
        }
        EXPECT_EQ(writer_link_detail::TemporaryFilesIn(folder), std::vector<std::string>{});
    }
}

// Every table above, for a writer that all of them fit.
inline void ExpectTheWritersRules(const FileWriter& writer)
{
    ExpectLinksFollowedAndKept(writer);
    ExpectSharedFolderLinksFollowedAsTheKernelDoes(writer);
    ExpectSharedFolderEntriesWrittenAsTheKernelDoes(writer);
    ExpectWrittenWhereTheKernelLetsTheUserWrite(writer);
    ExpectNoOtherUserReadsTheFileWhileItIsWritten(writer);
    ExpectLongNamesGiveWholeCharactersInTemporaryNames(writer);
}

}  // namespace testing_support
