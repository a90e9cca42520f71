#pragma once
// The whole-file writes (common/FileReplace.h) on both of their ways, for tests
// that link r41_common. Where the file system makes files without a name the
// writes use them; elsewhere (some network and older file systems) they fall
// back to named temporary files. While a NamedTemporaryFiles lives, every write
// takes the named way, wherever it runs.

#include "common/FileReplace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace testing_support {

class NamedTemporaryFiles {
public:
    NamedTemporaryFiles() { r41::setNamedTemporaryFilesOnly(true); }
    ~NamedTemporaryFiles() { r41::setNamedTemporaryFilesOnly(false); }
    NamedTemporaryFiles(const NamedTemporaryFiles&) = delete;
    NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;
};

// Runs `rows` on each way of making the temporary files: as the file system
// makes them, then named, each under a trace that says which.
inline void OnBothWaysOfMakingTemporaryFiles(const std::function<void(bool named)>& rows)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "temporary files as the file system makes them");
        std::optional<NamedTemporaryFiles> namedFiles;
        if (named)
            namedFiles.emplace();
        rows(named);
    }
}

// Whether the file system of `folder` makes files without a name (O_TMPFILE),
// so that the writes there take that way unless told otherwise.
inline bool takesUnnamedFiles(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace testing_support
