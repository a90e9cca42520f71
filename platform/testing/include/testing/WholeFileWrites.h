#pragma once
// Counts the whole-file writes (common/FileReplace.h), for tests and benchmarks
// that link r41_common. Each one that gets as far as its text (a settings
// write among them) is a durable write: the text written to a temporary file,
// the file synced, renamed over the target and its folder synced, which on a
// laptop disk takes milliseconds. While a WholeFileWrites lives, each is counted.

#include "common/FileReplace.h"

#include <atomic>

namespace testing_support {

class WholeFileWrites {
public:
    WholeFileWrites()
    {
        count().store(0);
        r41::setTemporaryFileSeam(&counted);
    }
    ~WholeFileWrites() { r41::setTemporaryFileSeam(nullptr); }
    WholeFileWrites(const WholeFileWrites&) = delete;
    WholeFileWrites& operator=(const WholeFileWrites&) = delete;

    // The writes since it was made, or since the last reset.
    int made() const { return count().load(); }
    void reset() { count().store(0); }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> writes{0};
        return writes;
    }
    static void counted(int) { count().fetch_add(1); }
};

}  // namespace testing_support
