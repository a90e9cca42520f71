#include "common/FileReplace.h"
#include "common/WriteFailure.h"
#include "testing/AccessLists.h"
#include "testing/FileText.h"
#include "testing/InChild.h"
#include "testing/InUserNamespace.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/NamesMade.h"
#include "testing/OrdinaryUser.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"
#include "testing/WriterLinkCases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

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

// A new file gets what open() gives a file it makes: the mode asked for, less
// the process's umask, or, in a folder with a default access list, within the
// bits of that list (the umask not counted) and with that list. So on both
// ways of making the temporary file; a named one, its writer's alone while it
// is written, gets it only then. Each file is set beside one that open()
// made in the same folder with the same mode.
TEST_F(FileReplace, ANewFileGetsWhatOpenWouldGiveIt)
{
    using testing_support::AclEntry;
    const uid_t other = testing_support::otherUserId();
    struct Case {
        const char* what;
        mode_t umask;
        mode_t asked;
        std::vector<AclEntry> folderDefault;   // none when empty
    };
    const Case cases[] = {
        {"umask 022", 022, 0666, {}},
        {"umask 077", 077, 0666, {}},
        {"umask 002", 002, 0666, {}},
        {"umask 0, a file its owner's alone asked for", 0, 0600, {}},
        {"umask 027, a file to run asked for", 027, 0777, {}},
        {"a default list without a mask, umask 077", 077, 0666,
         {{AclEntry::Owner, 7}, {AclEntry::OwningGroup, 5}, {AclEntry::Others, 5}}},
        {"a default list with another user's entry and a mask, umask 077", 077, 0666,
         {{AclEntry::Owner, 7}, {AclEntry::User, 6, other}, {AclEntry::OwningGroup, 4}, {AclEntry::Mask, 6},
          {AclEntry::Others, 0}}},
        {"a default list, a file its owner's alone asked for", 022, 0600,
         {{AclEntry::Owner, 7}, {AclEntry::User, 7, other}, {AclEntry::OwningGroup, 5}, {AclEntry::Mask, 7},
          {AclEntry::Others, 5}}},
    };
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "temporary files as the file system makes them");
        std::optional<testing_support::NamedTemporaryFiles> namedFiles;
        if (named)
            namedFiles.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const fs::path place = testing_support::TestEnvironment::makeTempDir("new");
            if (!c.folderDefault.empty()) {
                if (const std::optional<std::string> none = testing_support::NoAccessListsIn(place)) {
                    testing_support::SkipRow(c.what, *none);
                    continue;
                }
                ASSERT_TRUE(testing_support::SetAcl(place, testing_support::kDefaultList, c.folderDefault));
            }
            const mode_t mask = ::umask(c.umask);
            const int opened = ::open((place / "opened.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, c.asked);
            const bool written = r41::replaceFileContent(place / "written.txt", "new", c.asked);
            ::umask(mask);
            ASSERT_GE(opened, 0) << std::strerror(errno);
            ::close(opened);
            EXPECT_TRUE(written);
            EXPECT_EQ(ReadFile(place / "written.txt"), "new");
            struct stat byOpen {};
            struct stat byWriter {};
            ASSERT_EQ(::stat((place / "opened.txt").c_str(), &byOpen), 0);
            ASSERT_EQ(::stat((place / "written.txt").c_str(), &byWriter), 0);
            EXPECT_EQ(byWriter.st_mode & 07777, byOpen.st_mode & 07777) << "the file's mode";
            EXPECT_EQ(testing_support::AclOf(place / "written.txt", testing_support::kAccessList),
                      testing_support::AclOf(place / "opened.txt", testing_support::kAccessList))
                << "the file's access list";
        }
    }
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

TEST_F(FileReplace, AnotherUsersPipeOrFileInASharedFolderIsNotWritten)
{
    testing_support::ExpectSharedFolderEntriesWrittenAsTheKernelDoes(TextWriter());
}

TEST_F(FileReplace, WrittenWhereTheKernelLetsTheUserWriteAndNowhereElse)
{
    testing_support::ExpectWrittenWhereTheKernelLetsTheUserWrite(TextWriter());
}

TEST_F(FileReplace, NoOtherUserReadsTheFileWhileItIsWritten)
{
    testing_support::ExpectNoOtherUserReadsTheFileWhileItIsWritten(TextWriter());
}

TEST_F(FileReplace, ALongNameGivesWholeCharactersInTemporaryNames)
{
    testing_support::ExpectLongNamesGiveWholeCharactersInTemporaryNames(TextWriter());
}

// A user other than the writer, a member of `groups` besides a group of its
// own, as the kernel sees that user.
struct OtherUser {
    uid_t user;
    std::vector<gid_t> groups;
};

// What `other` may do with each of `files`, as the kernel lets that user: one
// text a file of "r" where it may open the file for reading, "w" for writing,
// "x" where it may run it, "-" for each it may not. Found by trying, in a
// child with that user's rights; as root only.
std::vector<std::string> RightsOf(const OtherUser& other, const std::vector<fs::path>& files)
{
    const std::string said = testing_support::inChild([&] {
        if (!testing_support::actAs(other.user, other.groups))
            return std::string("cannot act as the other user");
        const auto opens = [](const fs::path& file, int flags) {
            const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        std::string rights;
        for (const fs::path& file : files) {
            rights += opens(file, O_RDONLY) ? 'r' : '-';
            rights += opens(file, O_WRONLY) ? 'w' : '-';
            rights += ::access(file.c_str(), X_OK) == 0 ? 'x' : '-';
            rights += '\n';
        }
        return rights;
    });
    std::vector<std::string> each;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        each.push_back(line);
    return each;
}

// Whether the rights `after` are among the rights `before` (texts of
// RightsOf).
bool Within(const std::string& after, const std::string& before)
{
    if (after.size() != before.size())
        return false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] != '-' && after[i] != before[i])
            return false;
    }
    return true;
}

// A file the user replaces that cannot keep its group (one the user is not
// in) takes its folder's, here a folder of the user's team with the set-group
// bit. A member of the team, like any other user, may have been of the old
// group or not: so no one may do with the new file what the old one refused
// them, and where the old group and others had the same rights, no one may
// do less either. So for every mode of the group and others without a list
// (the owner reads and writes), and for a few lists. A list's entry for the
// owning group grants nothing, so there the team's members may do less; a
// user the list names keeps its rights, and a member of the team whom the
// list shuts out by a group it names stays shut out, though others may read.
// The rights are found by opening the files as each user (RightsOf), before
// and after the ordinary user (OrdinaryUser.h) writes them all, in a child.
// Only root can give a file a group the user is not in and act as other
// users: elsewhere the rows are skipped.
TEST_F(FileReplace, AFileThatCannotKeepItsGroupLetsNoOneGainAndNoOneLoseNeedlessly)
{
    using testing_support::AclEntry;
    const gid_t team = testing_support::teamGroupId();
    const gid_t audit = testing_support::auditGroupId();
    const gid_t shutOut = testing_support::visitorsGroupId();
    const uid_t named = testing_support::otherUserId(3);
    struct User {
        const char* what;
        OtherUser as;
        bool inTeam;
        bool namedByLists;
    };
    // The old group's member, the user of neither group and the member of the
    // group a list names are the first, the fifth and the sixth: what they
    // might do before tells whether the old group and others had the same
    // rights, and whether the groups a list names had those of others too.
    constexpr std::size_t kOldGroup = 0;
    constexpr std::size_t kNeither = 4;
    constexpr std::size_t kNamedGroup = 5;
    const User users[] = {
        {"a member of the old group", {testing_support::otherUserId(0), {audit}}, false, false},
        {"a member of the team", {testing_support::otherUserId(1), {team}}, true, false},
        {"a member of both groups", {testing_support::otherUserId(2), {audit, team}}, true, false},
        {"the user a list names", {named, {}}, false, true},
        {"a user of neither group", {testing_support::otherUserId(4), {}}, false, false},
        {"a member of the team whom a list shuts out", {testing_support::otherUserId(5), {team, shutOut}}, true,
         false},
    };
    struct Case {
        std::string what;
        mode_t mode;                   // the group's and others' bits come from the list where it has one
        std::vector<AclEntry> list;   // none when empty
    };
    std::vector<Case> cases;
    for (mode_t group = 0; group < 8; ++group) {
        for (mode_t others = 0; others < 8; ++others)
            cases.push_back(
                {"mode 06" + std::to_string(group) + std::to_string(others), 0600 | group << 3 | others, {}});
    }
    cases.push_back({"a list that shuts the group out, and lets others and a user it names read",
                     0600,
                     {{AclEntry::Owner, 6},
                      {AclEntry::User, 4, named},
                      {AclEntry::OwningGroup, 0},
                      {AclEntry::Mask, 4},
                      {AclEntry::Others, 4}}});
    cases.push_back({"a list whose mask keeps the group from writing, which others and a user it names may",
                     0600,
                     {{AclEntry::Owner, 6},
                      {AclEntry::User, 6, named},
                      {AclEntry::OwningGroup, 6},
                      {AclEntry::Mask, 4},
                      {AclEntry::Others, 6}}});
    cases.push_back({"a list that lets the group and others read, and shuts out a group it names",
                     0600,
                     {{AclEntry::Owner, 6},
                      {AclEntry::OwningGroup, 4},
                      {AclEntry::Group, 0, shutOut},
                      {AclEntry::Mask, 4},
                      {AclEntry::Others, 4}}});
    cases.push_back({"a list that names the user and lets the group and others read and write",
                     0600,
                     {{AclEntry::Owner, 6},
                      {AclEntry::User, 6, testing_support::ordinaryUserId()},
                      {AclEntry::OwningGroup, 6},
                      {AclEntry::Mask, 6},
                      {AclEntry::Others, 6}}});
    cases.push_back({"a list that lets the group and others read, and a group it names write",
                     0600,
                     {{AclEntry::Owner, 6},
                      {AclEntry::OwningGroup, 4},
                      {AclEntry::Group, 6, shutOut},
                      {AclEntry::Mask, 6},
                      {AclEntry::Others, 4}}});
    cases.push_back({"a list that lets the group and others read, and another user it names write",
                     0600,
                     {{AclEntry::Owner, 6},
                      {AclEntry::User, 6, named},
                      {AclEntry::OwningGroup, 4},
                      {AclEntry::Mask, 6},
                      {AclEntry::Others, 4}}});

    const std::optional<std::string> cannot =
        testing_support::canGiveFilesAway() ? std::nullopt
                                            : std::optional<std::string>("only root can give a file a group the "
                                                                         "user is not in");
    const fs::path place = testing_support::ordinaryUserFolder("regrouped");
    const std::optional<std::string> noLists = cannot ? cannot : testing_support::NoAccessListsIn(place);
    if (cannot)
        testing_support::SkipRow("every mode of the group and others, without a list", *cannot);
    std::vector<const Case*> rows;
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        if (cannot && c.list.empty())
            continue;
        if (noLists && !c.list.empty()) {
            testing_support::SkipRow(c.what, *noLists);
            continue;
        }
        const fs::path file = place / ("file-" + std::to_string(files.size()));
        ASSERT_NO_FATAL_FAILURE(testing_support::writer_link_detail::PlaceOldFile(
            file, testing_support::ordinaryUserId(), audit, c.mode, c.list, {}));
        rows.push_back(&c);
        files.push_back(file);
    }
    if (files.empty())
        return;
    ASSERT_EQ(::chown(place.c_str(), 0, team), 0);
    ASSERT_EQ(::chmod(place.c_str(), 02775), 0);
    std::vector<std::vector<std::string>> before;
    for (const User& user : users)
        before.push_back(RightsOf(user.as, files));

    const std::string refused = testing_support::asOrdinaryUser([&] {
        std::string failures;
        for (const fs::path& file : files) {
            if (!r41::replaceFileContent(file, "new"))
                failures += file.filename().string() + ": " + std::strerror(errno) + "\n";
        }
        return failures;
    });
    EXPECT_EQ(refused, "");

    std::vector<std::vector<std::string>> after;
    for (const User& user : users)
        after.push_back(RightsOf(user.as, files));
    for (std::size_t u = 0; u < std::size(users); ++u) {
        ASSERT_EQ(before[u].size(), files.size()) << users[u].what << ": " << ::testing::PrintToString(before[u]);
        ASSERT_EQ(after[u].size(), files.size()) << users[u].what << ": " << ::testing::PrintToString(after[u]);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Case& c = *rows[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadFile(files[i]), "new");
        struct stat written {};
        ASSERT_EQ(::stat(files[i].c_str(), &written), 0);
        EXPECT_EQ(written.st_gid, team) << "the file's group";
        const bool list = !c.list.empty();
        const bool sameForGroupAndOthers = before[kOldGroup][i] == before[kNeither][i];
        // A member of the new group may have been of any of them: it keeps what
        // others had where the groups a list names had that too.
        const bool othersWithinNamedGroups = Within(before[kNeither][i], before[kNamedGroup][i]);
        for (std::size_t u = 0; u < std::size(users); ++u) {
            const User& user = users[u];
            EXPECT_TRUE(Within(after[u][i], before[u][i]))
                << user.what << " may " << after[u][i] << " where it might " << before[u][i];
            const bool keeps =
                list ? user.namedByLists || (sameForGroupAndOthers && (!user.inTeam || othersWithinNamedGroups))
                     : sameForGroupAndOthers;
            if (keeps) {
                EXPECT_EQ(after[u][i], before[u][i]) << user.what;
            }
        }
    }
}

// The name another user makes, while the file is written, under a name in a
// shared folder that was free when the write began.
fs::path& NameMadeMeanwhile()
{
    static fs::path name;
    return name;
}

void MakeTheNameAsAnotherUser(int)
{
    std::ofstream(NameMadeMeanwhile()) << "the other user's file";
    ::chown(NameMadeMeanwhile().c_str(), testing_support::otherUserId(), testing_support::otherUserId());
    ::chmod(NameMadeMeanwhile().c_str(), 0666);
}

// A name that another user makes in a shared folder while the user's new file
// is being written there is not taken over, as it would not have been had it
// been there at the start: the write is refused, the other user's file stays
// as it was, and the user's file is never given a name in the folder, not even
// a temporary one (where the file system makes files without a name).
TEST_F(FileReplace, ANameAnotherUserMakesMeanwhileInASharedFolderIsNotTakenOver)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a file to another user";
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "temporary files as the file system makes them");
        std::optional<testing_support::NamedTemporaryFiles> namedFiles;
        if (named)
            namedFiles.emplace();
        const fs::path shared = testing_support::sharedFolder("shared");
        NameMadeMeanwhile() = shared / "export.txt";
        testing_support::NamesMade made(shared);
        r41::setTemporaryFileSeam(&MakeTheNameAsAnotherUser);
        errno = 0;
        const bool written = r41::replaceFileContent(shared / "export.txt", "the user's file");
        const int error = errno;
        r41::setTemporaryFileSeam(nullptr);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, EACCES) << std::strerror(error);
        EXPECT_EQ(ReadFile(shared / "export.txt"), "the other user's file");
        EXPECT_EQ(fs::status(shared / "export.txt").permissions(), fs::perms(0666));
        if (!named && testing_support::takesUnnamedFiles(shared)) {
            EXPECT_EQ(made.names(), std::vector<std::string>{"export.txt"});
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
    }
}

// How the kernel answers the system call that asks whether a file may be
// written without opening it (faccessat2): as it should, refused by a
// container's filter (EPERM), or unknown to a kernel older than 5.8 (ENOSYS),
// where the C library checks the permission bits in its place.
struct AccessCall {
    const char* what;
    int error;   // 0: answered
};
constexpr AccessCall kAccessCalls[] = {
    {"the access call answered", 0},
    {"the access call refused", EPERM},
    {"the access call missing", ENOSYS},
};

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// A system call that the kernel is to refuse with `error`: every call, or
// only those whose argument `nonzeroArgument` (counted from 0) is not 0.
struct RefusedCall {
    long number;
    int error;
    int nonzeroArgument = -1;
};

// Has the kernel refuse `calls` of this process from now on (a seccomp
// filter, as a container's runtime sets one); false when it cannot.
bool RefuseCalls(const std::vector<RefusedCall>& calls)
{
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const RefusedCall& call : calls) {
        const bool byArgument = call.nonzeroArgument >= 0;
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 0,
                                  static_cast<std::uint8_t>(byArgument ? 3 : 1)));
        if (byArgument) {   // the argument's low half, on these little-endian machines
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                      static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                                                 sizeof(std::uint64_t) * call.nonzeroArgument)));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K,
                                  SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(call.error) & SECCOMP_RET_DATA)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return kAuditArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Has the kernel answer every faccessat2 call of this process with `error`
// from now on.
bool AnswerAccessCallWith(int error) { return RefuseCalls({{SYS_faccessat2, error}}); }

// Why the call cannot be made to answer `error` here, or nothing when it can.
std::optional<std::string> AccessCallCannotAnswer(int error)
{
    const std::string result = testing_support::asOrdinaryUser([error] {
        if (!AnswerAccessCallWith(error))
            return std::string("no seccomp filter: ") + std::strerror(errno);
        const long answer = ::syscall(SYS_faccessat2, AT_FDCWD, "/", F_OK, 0);
        return answer == -1 && errno == error ? std::string() : std::string("the filter did not answer");
    });
    return result.empty() ? std::nullopt : std::optional<std::string>(result);
}

// Gives `user` read and write access to `file` through its access list (as
// setfacl -m u:<user>:rw does), its permission bits left as they are.
bool LetUserWriteByAccessList(const fs::path& file, uid_t user)
{
    using testing_support::AclEntry;
    return testing_support::SetAcl(file, testing_support::kAccessList,
                                   {{AclEntry::Owner, 6},
                                    {AclEntry::User, 6, user},
                                    {AclEntry::OwningGroup, 4},
                                    {AclEntry::Mask, 6},
                                    {AclEntry::Others, 4}});
}

// Makes the child's view of `path`, a folder or a file, a read-only mount of its own.
std::string MountReadOnly(const fs::path& path)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("no read-only mount of its own: ") + std::strerror(errno);
    return {};
}

// Whether a child can have a mount of its own here.
std::optional<std::string> NoMountOfItsOwn()
{
    const fs::path folder = testing_support::TestEnvironment::makeTempDir("mount-probe");
    const std::string result = testing_support::asOrdinaryUser([] { return std::string(); },
                                                               [&] { return MountReadOnly(folder); });
    return result.empty() ? std::nullopt : std::optional<std::string>(result);
}

// Whether a file may be written is asked of the kernel as an open() for
// writing asks it: where the call that asks without opening is refused or
// missing, the user's own file is still written, a file an access list lets
// the user write is written, and a read-only file or one on a read-only mount
// is refused with the kernel's reason. The mount holds the file alone, its
// folder writable, so that only the question gives that reason (a temporary
// file is made in the folder all the same, and renamed over a mount it fails
// otherwise). Each write runs in a child with the ordinary user's rights and
// the kernel's answer to the call set for it.
TEST_F(FileReplace, WhetherAFileMayBeWrittenIsAskedAsTheKernelDecidesIt)
{
    enum class File { Own, GrantedByAccessList, ReadOnly, OnAReadOnlyMount };
    struct Case {
        const char* what;
        File file;
        int error;   // 0: written
    };
    const Case cases[] = {
        {"the user's own file", File::Own, 0},
        {"another user's file an access list lets the user write", File::GrantedByAccessList, 0},
        {"the user's own read-only file", File::ReadOnly, EACCES},
        {"the user's own file alone on a read-only mount, its folder writable", File::OnAReadOnlyMount, EROFS},
    };
    const std::optional<std::string> noMount =
        testing_support::canGiveFilesAway() ? NoMountOfItsOwn() : "only root can mount a folder";
    for (const AccessCall& call : kAccessCalls) {
        SCOPED_TRACE(call.what);
        const std::optional<std::string> noFilter = call.error ? AccessCallCannotAnswer(call.error) : std::nullopt;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string row = std::string(c.what) + ", " + call.what;
            if (noFilter) {
                testing_support::SkipRow(row, *noFilter);
                continue;
            }
            if (c.file == File::GrantedByAccessList && !testing_support::canGiveFilesAway()) {
                testing_support::SkipRow(row, "only root can give a file to another user");
                continue;
            }
            if (c.file == File::OnAReadOnlyMount && noMount) {
                testing_support::SkipRow(row, *noMount);
                continue;
            }
            const fs::path place = testing_support::ordinaryUserFolder("asked");
            const fs::path file = place / "file.txt";
            std::ofstream(file) << "old";
            const bool others = c.file == File::GrantedByAccessList;
            ASSERT_EQ(::chown(file.c_str(), others ? testing_support::otherUserId() : testing_support::ordinaryUserId(),
                              others ? testing_support::otherUserId() : testing_support::ordinaryGroupId()),
                      0);
            ASSERT_EQ(::chmod(file.c_str(), c.file == File::ReadOnly ? 0444 : 0644), 0);
            if (others) {
                ASSERT_TRUE(LetUserWriteByAccessList(file, testing_support::ordinaryUserId())) << std::strerror(errno);
            }
            const std::string result = testing_support::asOrdinaryUser(
                [&] {
                    if (call.error && !AnswerAccessCallWith(call.error))
                        return std::string("no filter");
                    const bool written = r41::replaceFileContent(file, "new");
                    return std::string(written ? "written" : std::strerror(errno));
                },
                [&] { return c.file == File::OnAReadOnlyMount ? MountReadOnly(file) : std::string(); });
            EXPECT_EQ(result, c.error ? std::strerror(c.error) : "written");
            EXPECT_EQ(ReadFile(file), c.error ? "old" : "new");
        }
    }
}

// The id stat() shows for an owner (or, with "gid", a group) that a user
// namespace does not map: the kernel's overflow id.
unsigned OverflowId(const char* which)
{
    std::ifstream setting(std::string("/proc/sys/kernel/overflow") + which);
    unsigned id = 65534;
    setting >> id;
    return id;
}

// Root of a user namespace (a rootless container) may act for any owner
// (CAP_FOWNER) only on a file whose owner and group the namespace maps: so
// the kernel decides whether it may replace another user's file in a sticky
// folder. In another user's sticky folder everyone may write, that user's file
// everyone may write is refused where the namespace does not map its owner or
// its group, with the shared-folder reason, before anything is written: no
// name is made in the folder at any moment and the file stays as it was.
// Where the namespace maps both, the file is written, as the kernel lets root
// of it. An owner that shows the overflow id may be one the namespace does
// not map: it is refused too, unless the namespace maps every id. Each write
// runs in a child that enters a user namespace of its own, as root of it, with
// the ids of the row mapped; on both ways of making the temporary file.
TEST_F(FileReplace, RootOfAUserNamespaceReplacesInASharedFolderOnlyWhatTheKernelLetsIt)
{
    enum class Maps { Root, RootAndOwner, Every };
    struct Case {
        const char* what;
        bool overflowOwner;   // the folder and file belong to the overflow ids, else to another user
        Maps uids;
        Maps gids;
        bool written;
    };
    const Case cases[] = {
        {"the file's owner and group not mapped", false, Maps::Root, Maps::Root, false},
        {"the file's owner mapped, its group not", false, Maps::RootAndOwner, Maps::Root, false},
        {"the file's owner and group mapped", false, Maps::RootAndOwner, Maps::RootAndOwner, true},
        {"the file's owner and group the overflow ids, mapped", true, Maps::RootAndOwner, Maps::RootAndOwner, false},
        {"the file's owner and group the overflow ids, every id mapped", true, Maps::Every, Maps::Every, true},
    };
    const std::optional<std::string> noNamespace =
        testing_support::canGiveFilesAway() ? testing_support::NoUserNamespace() : "only root can map other users";
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "temporary files as the file system makes them");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (noNamespace) {
                testing_support::SkipRow(std::string(c.what) + (named ? ", named temporary files" : ""), *noNamespace);
                continue;
            }
            const uid_t owner = c.overflowOwner ? OverflowId("uid") : testing_support::otherUserId();
            const gid_t group = c.overflowOwner ? OverflowId("gid") : testing_support::otherUserId();
            const auto map = [](Maps maps, unsigned id) {
                return maps == Maps::Every        ? std::string("0 0 4294967295\n")
                       : maps == Maps::RootAndOwner ? "0 0 1\n" + std::to_string(id) + " " + std::to_string(id) + " 1\n"
                                                    : std::string("0 0 1\n");
            };
            const fs::path shared = testing_support::sharedFolder("namespace");
            ASSERT_EQ(::chown(shared.c_str(), owner, group), 0);
            const fs::path file = shared / "export.txt";
            std::ofstream(file) << "the other user's file";
            ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
            testing_support::NamesMade made(shared);
            ASSERT_TRUE(made.watching());
            const std::string result = testing_support::inUserNamespace(
                [&] {
                    r41::setNamedTemporaryFilesOnly(named);
                    const bool written = r41::replaceFileContent(file, "the new file");
                    const int error = errno;
                    return written ? std::string("written") : r41::writeFailureReason(file, error);
                },
                map(c.uids, owner), map(c.gids, group));
            struct stat after {};
            ASSERT_EQ(::stat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_uid, owner) << "the file's owner";
            EXPECT_EQ(after.st_gid, group) << "the file's group";
            EXPECT_EQ(after.st_mode & 07777, 0666u) << "the file's mode";
            if (c.written) {
                EXPECT_EQ(result, "written");
                EXPECT_EQ(ReadFile(file), "the new file");
            } else {
                EXPECT_EQ(result, "Another user's file, link, pipe or device in a shared folder");
                EXPECT_EQ(ReadFile(file), "the other user's file");
                EXPECT_EQ(made.names(), std::vector<std::string>{}) << "made in the folder while the write was refused";
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
        }
    }
}

// In a user namespace every owner the namespace does not map shows as the
// overflow id, whoever it is. So in a shared folder of one such user, an entry
// another such user planted shows the folder owner's id; it is not taken for
// the folder owner's (a pipe there is refused with the shared-folder reason,
// not opened); and a file of such a user that root of the namespace replaces
// where it may is not given to whoever the namespace maps at the overflow id:
// it becomes root's, as a file a user may not give back becomes that user's.
// Nor is a group it does not map taken for another it does not map: a file of
// one, replaced in a folder with the set-group bit of another, shows the same
// overflow id afterwards but has the folder's group, so its group and others
// get only what the old group and others both had (0642 becomes 0600): a
// member of the old group, now one of the others, may not write the file,
// as before, nor may a member of the folder's group read it.
// As root of a namespace that maps root, and the overflow ids to themselves.
TEST_F(FileReplace, InAUserNamespaceOwnersItDoesNotMapAreNoOnesTheyMightBeTakenFor)
{
    const std::optional<std::string> noNamespace =
        testing_support::canGiveFilesAway() ? testing_support::NoUserNamespace() : "only root can map other users";
    if (noNamespace)
        GTEST_SKIP() << *noNamespace;
    const uid_t planter = testing_support::otherUserId(0);
    const uid_t folderOwner = testing_support::otherUserId(1);
    const std::string maps = "0 0 1\n" + std::to_string(OverflowId("uid")) + " " + std::to_string(OverflowId("uid")) +
                             " 1\n";
    const std::string groupMaps = "0 0 1\n" + std::to_string(OverflowId("gid")) + " " +
                                  std::to_string(OverflowId("gid")) + " 1\n";
    const auto writeInNamespace = [&](const fs::path& path) {
        return testing_support::inUserNamespace(
            [&] {
                const bool written = r41::replaceFileContent(path, "the new file");
                const int error = errno;
                return written ? std::string("written") : r41::writeFailureReason(path, error);
            },
            maps, groupMaps);
    };
    {
        SCOPED_TRACE("another unmapped user's pipe in an unmapped user's shared folder");
        const fs::path shared = testing_support::sharedFolder("namespace");
        ASSERT_EQ(::chown(shared.c_str(), folderOwner, folderOwner), 0);
        const fs::path pipe = shared / "export.txt";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
        ASSERT_EQ(::chown(pipe.c_str(), planter, planter), 0);
        ASSERT_EQ(::chmod(pipe.c_str(), 0666), 0);
        EXPECT_EQ(writeInNamespace(pipe), "Another user's file, link, pipe or device in a shared folder");
    }
    {
        SCOPED_TRACE("an unmapped user's file everyone may write, in a folder everyone may write");
        const fs::path folder = testing_support::TestEnvironment::makeTempDir("namespace");
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const fs::path file = folder / "export.txt";
        std::ofstream(file) << "the other user's file";
        ASSERT_EQ(::chown(file.c_str(), planter, planter), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        EXPECT_EQ(writeInNamespace(file), "written");
        EXPECT_EQ(ReadFile(file), "the new file");
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 0u) << "the file's owner";
        EXPECT_EQ(after.st_gid, 0u) << "the file's group";
    }
    {
        SCOPED_TRACE("an unmapped group's file, in a folder of another unmapped group with the set-group bit");
        const fs::path folder = testing_support::ordinaryUserFolder("namespace");
        ASSERT_EQ(::chown(folder.c_str(), 0, testing_support::teamGroupId()), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        const fs::path file = folder / "export.txt";
        std::ofstream(file) << "the other user's file";
        ASSERT_EQ(::chown(file.c_str(), planter, testing_support::auditGroupId()), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0642), 0);
        const OtherUser teamMember{testing_support::otherUserId(2), {testing_support::teamGroupId()}};
        const OtherUser oldGroupMember{testing_support::otherUserId(3), {testing_support::auditGroupId()}};
        EXPECT_EQ(RightsOf(teamMember, {file}), std::vector<std::string>{"-w-"});
        EXPECT_EQ(RightsOf(oldGroupMember, {file}), std::vector<std::string>{"r--"});
        EXPECT_EQ(writeInNamespace(file), "written");
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_gid, testing_support::teamGroupId()) << "the file's group";
        EXPECT_EQ(after.st_mode & 07777, 0600u) << "the file's mode";
        EXPECT_EQ(RightsOf(teamMember, {file}), std::vector<std::string>{"---"}) << "a member of the folder's group";
        EXPECT_EQ(RightsOf(oldGroupMember, {file}), std::vector<std::string>{"---"}) << "a member of the old group";
    }
}

// What takes the target's name while the file is written, in the process
// that writes it: a file it makes, or an entry another user made elsewhere
// that it moves there.
namespace made_meanwhile {

fs::path target;
fs::path staged;   // empty: the writer's own user makes a file

void TakeTheName(int)
{
    if (staged.empty()) {
        std::ofstream(target) << "made meanwhile";
    } else {
        ::rename(staged.c_str(), target.c_str());
    }
}

}  // namespace made_meanwhile

// A file that was new when its write began is made without replacing what
// has taken its name meanwhile, whoever made it (the user's own program, or
// another user, whose file a write by root would replace, whose link it would
// take the place of): the write fails with "File exists", and what took the
// name stays as it is. So on both ways of making the temporary file, and
// where the file system cannot rename without replacing (NFS refuses the
// call with EINVAL; older kernels lack it), and where it has no hard links
// either. Where nothing takes the name, the file is made on every way. Each
// write runs in a child with the ordinary user's rights and the kernel's
// answers set for it.
TEST_F(FileReplace, ANameTakenWhileTheFileIsWrittenIsNotReplaced)
{
    enum class Maker { Nobody, TheUser, AnotherUsersFile, AnotherUsersLink };
    struct Taker {
        const char* what;
        Maker maker;
    };
    const Taker takers[] = {
        {"the name stays free", Maker::Nobody},
        {"the user's own file takes the name", Maker::TheUser},
        {"another user's file takes the name", Maker::AnotherUsersFile},
        {"another user's link to the user's file takes the name", Maker::AnotherUsersLink},
    };
    struct Calls {
        const char* what;
        std::vector<RefusedCall> refused;
        bool namedOnly;   // without hard links a file without a name cannot be given one
    };
    const Calls callSets[] = {
        {"the calls answered", {}, false},
        {"renaming without replacing refused (EINVAL)", {{SYS_renameat2, EINVAL, 4}}, false},
        {"renaming without replacing missing (ENOSYS)", {{SYS_renameat2, ENOSYS, 4}}, false},
        {"renaming without replacing and hard links refused", {{SYS_renameat2, EINVAL, 4}, {SYS_linkat, EPERM}},
         true},
    };
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "temporary files as the file system makes them");
        for (const Calls& calls : callSets) {
            SCOPED_TRACE(calls.what);
            if (calls.namedOnly && !named)
                continue;
            for (const Taker& taker : takers) {
                SCOPED_TRACE(taker.what);
                const std::string row = std::string(taker.what) + ", " + calls.what;
                const bool anotherUser =
                    taker.maker == Maker::AnotherUsersFile || taker.maker == Maker::AnotherUsersLink;
                if (anotherUser && !testing_support::canGiveFilesAway()) {
                    testing_support::SkipRow(row, "only root can give a file to another user");
                    continue;
                }
                const fs::path place = testing_support::ordinaryUserFolder("meanwhile");
                const fs::path target = place / "export.txt";
                const fs::path usersFile = testing_support::ordinaryUserFolder("own") / "notes.txt";
                std::ofstream(usersFile) << "the user's other file";
                const fs::path staging = testing_support::ordinaryUserFolder("staging");
                ASSERT_EQ(::chmod(staging.c_str(), 0777), 0);
                made_meanwhile::target = target;
                made_meanwhile::staged.clear();
                if (anotherUser) {
                    made_meanwhile::staged = staging / "export.txt";
                    if (taker.maker == Maker::AnotherUsersLink) {
                        fs::create_symlink(usersFile, made_meanwhile::staged);
                    } else {
                        std::ofstream(made_meanwhile::staged) << "made meanwhile";
                    }
                    ASSERT_EQ(::lchown(made_meanwhile::staged.c_str(), testing_support::otherUserId(),
                                       testing_support::otherUserId()),
                              0);
                }
                const std::string result = testing_support::asOrdinaryUser([&] {
                    if (!calls.refused.empty() && !RefuseCalls(calls.refused))
                        return std::string("no seccomp filter: ") + std::strerror(errno);
                    r41::setNamedTemporaryFilesOnly(named);
                    if (taker.maker != Maker::Nobody)
                        r41::setTemporaryFileSeam(&made_meanwhile::TakeTheName);
                    const bool written = r41::replaceFileContent(target, "the user's file");
                    return std::string(written ? "written" : std::strerror(errno));
                });
                if (result.starts_with("no seccomp filter")) {
                    testing_support::SkipRow(row, result);
                    continue;
                }
                if (taker.maker == Maker::Nobody) {
                    EXPECT_EQ(result, "written");
                    EXPECT_EQ(ReadFile(target), "the user's file");
                } else {
                    EXPECT_EQ(result, std::strerror(EEXIST));
                    if (taker.maker == Maker::AnotherUsersLink) {
                        EXPECT_TRUE(fs::is_symlink(target));
                    } else {
                        EXPECT_EQ(ReadFile(target), "made meanwhile");
                    }
                    struct stat after {};
                    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
                    EXPECT_EQ(after.st_uid,
                              anotherUser ? testing_support::otherUserId() : testing_support::ordinaryUserId());
                }
                EXPECT_EQ(ReadFile(usersFile), "the user's other file");
                EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 1)
                    << "a temporary file was left";
            }
        }
    }
}

// The reason of a failed write, in words: a refusal of what another user
// placed in a shared folder, or of a file there that the user may not
// replace, says so, where the errno alone (EACCES) would read as a file the
// user may not write; other failures give the system's text. The reason is
// asked by the user who wrote.
TEST_F(FileReplace, AFailedWriteSaysWhy)
{
    const std::string planted = "Another user's file, link, pipe or device in a shared folder";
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
        std::ofstream(shared / "planted.txt") << "the other user's file";
        ::chown((shared / "planted.txt").c_str(), testing_support::otherUserId(), testing_support::otherUserId());
        ::chmod((shared / "planted.txt").c_str(), 0666);
        cases.push_back({"another user's file everyone may write in a shared folder", shared / "planted.txt", planted});
        std::ofstream(shared / "owners.txt") << "the folder owner's file";
        ::chmod((shared / "owners.txt").c_str(), 0666);
        cases.push_back(
            {"the folder owner's file everyone may write in a shared folder", shared / "owners.txt", planted});
    } else {
        testing_support::SkipRow("planted links, pipes and files", "only root can give them to another user");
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
