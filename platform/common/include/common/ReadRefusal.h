#pragma once
// Why the reader of files read by name (common/FileReader.h) did not take a
// file, and that reason in words for the user.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace r41 {

struct ReadRefusal {
    enum class Kind {
        None,
        System,          // a call failed: `error` is its errno (no such file, no access, an I/O error)
        NotRegularFile,  // `fileType` (S_IFMT bits) tells what it is: a pipe, a socket, a device, a folder
        TooLarge,        // more than `limit` bytes: `size` is what was found (the size, or what was read)
        AnotherUsers,    // another user's link in a shared folder, or another user's file there where the reader does not take it
    };

    Kind kind = Kind::None;
    int error = 0;
    mode_t fileType = 0;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;

    explicit operator bool() const { return kind != Kind::None; }
    // The file (or a folder on its way) does not exist.
    bool missing() const;
    // The errno that tells the refusal where there is one: the system's for a
    // failed call, EISDIR for a folder (what a read of one gives), EFBIG for a
    // file over the limit; 0 for the rest.
    int errorNumber() const;
};

// The refusal in words: the system's text for a failed call ("No such file or
// directory", "Permission denied"); "Not a regular file: a pipe" (a socket, a
// device, a folder); "Too large: more than 4096 bytes"; "Another user's file or
// link in a shared folder".
std::string readRefusalReason(const ReadRefusal& refusal);

}  // namespace r41
