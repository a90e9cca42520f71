#pragma once
// A full disk for the whole-file writes (common/FileReplace.h), for tests that
// link r41_common. While a FullDisk lives, each temporary file the writes make
// is swapped for /dev/full before the text goes in, so the kernel's write
// really fails with ENOSPC ("No space left on device") and everything after it
// (clean-up, the result, the reports) runs as on a full disk. No privileges and
// no small file system are needed.

#include "common/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

class FullDisk {
public:
    FullDisk() { r41::setTemporaryFileSeam(&fillDisk); }
    ~FullDisk() { r41::setTemporaryFileSeam(nullptr); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    static void fillDisk(int fd)
    {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full >= 0) {
            ::dup2(full, fd);
            ::close(full);
        }
    }
};

}  // namespace testing_support
