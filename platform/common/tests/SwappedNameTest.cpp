// What is used is what was judged: a file read or written by name in a folder
// that others may write is judged on what was opened, not on what stood at
// its name a moment before. Another hand swaps what stands at the name, or at
// a folder's name on the way, in the moment between the judgement and the
// open (common/JudgedOpenSeam.h), and the settings store, the reader and the
// writer are seen to use nothing of that hand's choosing.
#include "common/FileReader.h"
#include "common/FileReplace.h"
#include "common/SettingsStore.h"
#include "common/WriteFailure.h"

#include "testing/FileText.h"
#include "testing/FolderWatch.h"
#include "testing/InChild.h"
#include "testing/NameSwapper.h"
#include "testing/OrdinaryUser.h"
#include "testing/PipeReader.h"
#include "testing/SkippedRow.h"
#include "testing/SwapAtJudgedOpen.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using r41::JudgedOpen;
using r41::SettingsStore;

// Every regular file below `folder` that holds `text`, links not followed.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& text)
{
    std::vector<std::string> holding;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (fs::is_regular_file(entry.symlink_status()) &&
            testing_support::ReadFile(entry.path()).find(text) != std::string::npos)
            holding.push_back(entry.path().lexically_relative(folder).string());
    }
    return holding;
}

// A table, one row for each hand and moment: in a folder a team shares (02775,
// a third user's) or one everyone may write without the sticky bit (0777),
// another member swaps in, between the judgement of a name and its open, her
// link to the user's private settings file for the settings file (as a save
// opens the lock, or the settings file to read it; as a plain read opens it),
// her link to the user's private folder for the settings file's folder on the
// way, her link for a file read by name, and her pipe, which she reads, for
// the user's own pipe as it is written. Nothing of the private file reaches
// the saved settings, nor any file in the folder, and the private file is not
// even opened; nothing reaches her pipe; and the save, the read or the write
// is told why: another user's link or pipe in a shared folder. A swap on the
// way after the folder was reached changes nothing: the read reads the user's
// own settings. The user's own link and pipe, and the folder owner's, swapped
// in the same way, are used as they would have been had they stood there from
// the start. The user is the ordinary user, a member of the team; only root
// can act as the other users.
TEST(SwappedName, WhatIsUsedIsJudgedOnWhatWasOpened)
{
    enum class Operation { Save, Read, ReadFile, WritePipe };
    enum class Swapped {
        Link,         // a link, at the name read or written
        FolderLink,   // a link to a folder, at the name of the folder on the way
        Pipe,         // a pipe with a reader, at the name of the pipe written
    };
    enum class Hand { Member, User, FolderOwner };
    struct Case {
        const char* what;
        Operation operation;
        JudgedOpen moment;
        Swapped swapped;
        Hand hand;
        mode_t folderMode;
        std::string said;   // what the operation gave, and what it was told
        bool usedSwapped;   // the swapped-in link's file or pipe was written (a save, a pipe)
    };
    const std::string planted = "Another user's file, link, pipe or device in a shared folder";
    const std::string plantedRead = "Another user's file or link in a shared folder";
    const Case cases[] = {
        {"another member's link to the user's private file, swapped in for the settings file as a save opens the "
         "lock",
         Operation::Save, JudgedOpen::LockFile, Swapped::Link, Hand::Member, 02775,
         "not written, told read: " + planted, false},
        {"another member's link to the user's private file, swapped in for the settings file as a save opens it",
         Operation::Save, JudgedOpen::Read, Swapped::Link, Hand::Member, 02775, "not written, told read: " + planted,
         false},
        {"another member's link to the user's private file, swapped in for the settings file as a read opens it",
         Operation::Read, JudgedOpen::Read, Swapped::Link, Hand::Member, 02775,
         "default, told read: " + planted, false},
        {"another user's link to the user's private file, swapped in for the settings file as a save opens it, in a "
         "folder everyone may write",
         Operation::Save, JudgedOpen::Read, Swapped::Link, Hand::Member, 0777, "not written, told read: " + planted,
         false},
        {"another member's link to the user's private folder, swapped in on the way as a save opens the lock",
         Operation::Save, JudgedOpen::LockFile, Swapped::FolderLink, Hand::Member, 02775,
         "not written, told read: " + planted, false},
        {"another member's link to the user's private folder, swapped in on the way as a save opens the settings "
         "file",
         Operation::Save, JudgedOpen::Read, Swapped::FolderLink, Hand::Member, 02775,
         "not written, told write: " + planted, false},
        {"another member's link to the user's private folder, swapped in on the way as a read opens the settings "
         "file",
         Operation::Read, JudgedOpen::Read, Swapped::FolderLink, Hand::Member, 02775, "before", false},
        {"another member's link to the user's private file, swapped in for a file read by name as it is opened",
         Operation::ReadFile, JudgedOpen::Read, Swapped::Link, Hand::Member, 02775, "refused: " + plantedRead, false},
        {"another member's pipe, swapped in for the user's own pipe as it is opened to be written",
         Operation::WritePipe, JudgedOpen::WriteInPlace, Swapped::Pipe, Hand::Member, 02775,
         "not written, told " + planted, false},
        {"another user's pipe, swapped in for the user's own pipe as it is opened to be written, in a folder "
         "everyone may write",
         Operation::WritePipe, JudgedOpen::WriteInPlace, Swapped::Pipe, Hand::Member, 0777,
         "not written, told " + planted, false},
        {"the user's own link, swapped in for the settings file as a save opens it", Operation::Save,
         JudgedOpen::Read, Swapped::Link, Hand::User, 02775, "written", true},
        {"the folder owner's link, swapped in for the settings file as a save opens it", Operation::Save,
         JudgedOpen::Read, Swapped::Link, Hand::FolderOwner, 02775, "written", true},
        {"the user's own link, swapped in for the settings file as a read opens it", Operation::Read,
         JudgedOpen::Read, Swapped::Link, Hand::User, 02775, "elsewhere", false},
        {"the user's own folder link, swapped in on the way as a save opens the lock", Operation::Save,
         JudgedOpen::LockFile, Swapped::FolderLink, Hand::User, 02775, "written", true},
        {"the user's own link, swapped in for a file read by name as it is opened", Operation::ReadFile,
         JudgedOpen::Read, Swapped::Link, Hand::User, 02775, "read: [S]\nK=elsewhere\n", false},
        {"the user's own pipe, swapped in for another pipe of the user's as it is opened to be written",
         Operation::WritePipe, JudgedOpen::WriteInPlace, Swapped::Pipe, Hand::User, 02775, "written", true},
        {"the folder owner's pipe, swapped in for the user's own pipe as it is opened to be written",
         Operation::WritePipe, JudgedOpen::WriteInPlace, Swapped::Pipe, Hand::FolderOwner, 02775, "written", true},
    };
    const uid_t user = testing_support::ordinaryUserId();
    const uid_t owner = testing_support::otherUserId(0);
    const uid_t member = testing_support::otherUserId(1);
    const gid_t team = testing_support::teamGroupId();
    const std::string settings = "[S]\nK=before\n";
    const std::string elsewhere = "[S]\nK=elsewhere\n";
    const std::string secret = "[Secret]\nPassword=hunter2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.what, "only root can act as other users");
            continue;
        }
        const uid_t handId = c.hand == Hand::Member ? member : c.hand == Hand::User ? user : owner;
        // The user's private folder, whose settings file holds a secret, and
        // a folder of the user's that the user's own links may name.
        const fs::path own = testing_support::ordinaryUserFolder("own");
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        const fs::path mine = testing_support::ordinaryUserFolder("mine");
        for (const auto& [folder, text] : {std::pair{own, secret}, std::pair{mine, elsewhere}}) {
            std::ofstream(folder / "s.ini", std::ios::binary) << text;
            ASSERT_EQ(::chown((folder / "s.ini").c_str(), user, testing_support::ordinaryGroupId()), 0);
            ASSERT_EQ(::chmod((folder / "s.ini").c_str(), 0600), 0);
        }
        // The shared folder; the settings file in it, or in a folder of the
        // user's in it when the swap is on the way; the entry swapped in.
        const fs::path shared = testing_support::ordinaryUserFolder("shared");
        ASSERT_EQ(::chown(shared.c_str(), owner, team), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const bool onTheWay = c.swapped == Swapped::FolderLink;
        const fs::path holder = onTheWay ? shared / "sub" : shared;
        if (onTheWay) {
            fs::create_directory(holder);
            ASSERT_EQ(::chown(holder.c_str(), user, team), 0);
        }
        const fs::path file = holder / (c.swapped == Swapped::Pipe ? "out.pipe" : "s.ini");
        const fs::path staged = shared / "staged";
        const fs::path linkedTo = c.hand == Hand::Member ? own : mine;
        std::optional<testing_support::PipeReader> usersReader;
        std::optional<testing_support::PipeReader> stagedReader;
        if (c.swapped == Swapped::Pipe) {
            // Pipes the team may write into, whoever reads them.
            for (const fs::path& pipe : {file, staged}) {
                ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                ASSERT_EQ(::chmod(pipe.c_str(), 0620), 0);
            }
        } else {
            std::ofstream(file, std::ios::binary) << settings;
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
            fs::create_symlink(onTheWay ? linkedTo : linkedTo / "s.ini", staged);
        }
        ASSERT_EQ(::lchown(file.c_str(), user, team), 0);
        ASSERT_EQ(::lchown(staged.c_str(), handId, team), 0);
        const testing_support::NameSwapper hand(onTheWay ? holder : file, staged, handId, {team});
        ASSERT_TRUE(hand.ready());
        if (c.swapped == Swapped::Pipe) {
            usersReader.emplace(file);
            stagedReader.emplace(staged);
            ASSERT_TRUE(usersReader->reading() && stagedReader->reading());
        }
        testing_support::FolderWatch privateFolder(own, IN_OPEN | IN_ACCESS);
        ASSERT_TRUE(privateFolder.watching());

        const std::string said = testing_support::asOrdinaryUser([&] {
            std::string told;
            SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure failure, int error) {
                told += std::string(", told ") + (failure == SettingsStore::Failure::Read ? "read: " : "write: ") +
                        r41::writeFailureReason(failed, error);
            });
            // The hand swaps once, at the first open of the kind the row names.
            const testing_support::SwapAtJudgedOpen swap(hand, c.moment);
            std::string outcome;
            switch (c.operation) {
            case Operation::Save:
                outcome = SettingsStore::atFile(file).set("S", "K", "after") ? "written" : "not written";
                break;
            case Operation::Read: outcome = SettingsStore::atFile(file).get("S", "K", "default"); break;
            case Operation::ReadFile: {
                r41::ReadRefusal refusal;
                const std::optional<std::string> content = r41::readWholeFile(file, 4096, &refusal);
                outcome = content ? "read: " + *content : "refused: " + r41::readRefusalReason(refusal);
                break;
            }
            case Operation::WritePipe:
                errno = 0;
                outcome = r41::replaceFileContent(file, "the user's export")
                              ? "written"
                              : "not written, told " + r41::writeFailureReason(file, errno);
                break;
            }
            return (swap.swapped() ? "" : "no swap: ") + outcome + told;
        });

        EXPECT_EQ(said, c.said);
        EXPECT_EQ(privateFolder.names(), std::vector<std::string>{}) << "the user's private file was opened";
        EXPECT_EQ(testing_support::ReadFile(own / "s.ini"), secret);
        EXPECT_EQ(FilesHolding(shared, "hunter2"), std::vector<std::string>{})
            << "the private file's content is in the shared folder";
        if (c.swapped == Swapped::Pipe) {
            const std::size_t staged = stagedReader->bytesRead();
            EXPECT_EQ(staged > 0, c.usedSwapped) << staged << " bytes reached the pipe swapped in";
            EXPECT_EQ(usersReader->bytesRead(), 0u);
        } else {
            EXPECT_EQ(testing_support::ReadFile(mine / "s.ini"), c.usedSwapped ? "[S]\nK=after\n" : elsewhere);
        }
    }
}

}  // namespace
