#pragma once
// The reader of every file the programs read by name (settings, plots,
// scripts, upgrade files, reports, installers and their digests).
//
// The file is opened without waiting for a writer (a named pipe that no program
// writes to cannot hold the program) and without becoming the program's
// terminal, and it is taken only when what was opened is a regular file: that
// is checked on the opened descriptor, never on the name beforehand, so a name
// swapped for a pipe or a device between a look and the open is still refused.
// A pipe, a socket, a device or a folder is refused as not a regular file
// (a device such as /dev/zero would give bytes for ever). Every reader has a
// limit: a file larger than it is refused as too large, and one that grows past
// it while it is read is refused as well, so nothing is read without end.
//
// What is read is judged on what was opened. The path is walked as the writer
// walks it (common/FileReplacement.h): every link on the way and at the end is
// followed as the kernel follows it, but in a shared folder (one its group or
// others may write, sticky or not: /tmp, a team's folder, 02775) only when it
// belongs to the user or to the folder's owner; another user's link there is
// refused, whatever the kernel's protections say. The file is then opened in
// the folder the walk reached, relative to it, and at its name nothing is
// followed: so a folder on the way that another hand swaps for a link once
// the walk has passed it changes nothing, and a link that takes the file's
// name after the walk is not opened: the path is walked again from the start
// (at most a few times while the name keeps changing), and that link followed
// only by the rule. The owner and kind the reader asks for are checked on the
// opened descriptor.
//
// Where the file must be the user's own in a shared folder with the sticky bit
// (writable by others or by its group, as /tmp is), a reader made with
// Owner::OwnInSharedFolder takes it only then: the folder and the owner
// checked are those of the opened file. A reader made with Owner::Replaceable
// takes only what the writer would replace at that name (the settings store
// reads its file so): in a shared folder nothing the shared-folder rule
// refuses (another user's entry of any kind in a sticky folder), and in a
// sticky one no file the sticky bit keeps the user from replacing.
//
// A file that is never reached through a link of its own is opened with
// LinkAtTheName::Refused: a link at its name is not followed at all (ELOOP),
// whoever made it.
//
// A refusal says why (common/ReadRefusal.h). A caller that streams the file
// (to hash it, say) reads the opened descriptor through read(), so what it
// reads is the file that was checked.

#include "common/ReadRefusal.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace r41 {

class FileReader {
public:
    enum class Owner {
        Anyone,             // any file the user may read
        OwnInSharedFolder,  // in a shared folder with the sticky bit only the user's own file
        Replaceable,        // only a file the writer would replace there
    };

    enum class LinkAtTheName {
        Followed,   // by the rule for links in shared folders
        Refused,    // not followed (ELOOP)
    };

    // Opens `path` and checks it; isOpen() tells whether it was taken.
    FileReader(const std::filesystem::path& path, std::uint64_t limit, Owner owner = Owner::Anyone,
               LinkAtTheName link = LinkAtTheName::Followed);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Whether the file was taken and has been read without a fault so far.
    bool isOpen() const { return fd_ >= 0; }
    // Why the file was refused, or a read of it failed; empty while none was.
    const ReadRefusal& refusal() const { return refusal_; }
    // The opened, checked file; -1 when it was refused.
    int descriptor() const { return fd_; }
    // The file as it was when it was opened.
    const struct stat& info() const { return info_; }

    // Reads the next bytes into `buffer`, at most `size`: how many came, 0 at
    // the end of the file; nothing when the read failed or the file went past
    // the limit, which refusal() then says (and the file is closed).
    std::optional<std::size_t> read(char* buffer, std::size_t size);

    // The rest of the file (all of it, when nothing was read yet), as a
    // std::string or a QByteArray; nothing when it cannot be read whole
    // within the limit.
    template <typename Bytes = std::string>
    std::optional<Bytes> readAll();

private:
    // Walks `path`, opens what the walk found and checks it, once; false when
    // a link had taken the name after the walk, so that it is walked again.
    bool openOnce(const std::filesystem::path& path, Owner owner, LinkAtTheName link);
    void refuse(const ReadRefusal& refusal);

    int fd_ = -1;
    struct stat info_ {};
    std::uint64_t limit_;
    std::uint64_t read_ = 0;
    ReadRefusal refusal_;
};

// The whole content of the file at `path`, read by FileReader within `limit`;
// nothing, with `refusal` (when given) saying why, when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uint64_t limit,
                                         ReadRefusal* refusal = nullptr);

template <typename Bytes>
std::optional<Bytes> FileReader::readAll()
{
    using Size = decltype(Bytes().size());
    if (!isOpen())
        return std::nullopt;
    Bytes bytes;
    if (static_cast<std::uint64_t>(info_.st_size) > read_)
        bytes.reserve(static_cast<Size>(static_cast<std::uint64_t>(info_.st_size) - read_));
    char buffer[65536];
    for (;;) {
        const std::optional<std::size_t> got = read(buffer, sizeof buffer);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return bytes;
        bytes.append(buffer, static_cast<Size>(*got));
    }
}

}  // namespace r41
