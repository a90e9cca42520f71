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
// Links are followed as the system follows them.
//
// Where the file must be the user's own in a shared folder with the sticky bit
// (writable by others or by its group, as /tmp is), a reader made with
// Owner::OwnInSharedFolder takes it only then: the folder and the owner
// checked are those of the opened file. Links on the way are followed only
// when they are the user's or the folder owner's in any shared folder, sticky
// or not (a team's folder, 02775), as the writer follows them
// (common/FileReplacement.h).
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
        OwnInSharedFolder,  // in a shared folder only the user's own file
    };

    // Opens `path` and checks it; isOpen() tells whether it was taken.
    FileReader(const std::filesystem::path& path, std::uint64_t limit, Owner owner = Owner::Anyone);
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
    void open(const std::filesystem::path& path, Owner owner);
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
