/*
 * Writes content whole to a descriptor and replaces a file's content through FileReplacement. It
 * also holds process-wide test seams, which the writer and reader code load before each step. Each
 * seam is an atomic, so one thread may set it while another loads it; a null seam does nothing.
 */
#include "common/FileReplace.h"

#include "common/FileReplacement.h"

#include "WriterSeams.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace r41 {

namespace {

std::atomic<TemporaryFileSeam> temporaryFileSeam{nullptr};
std::atomic<CommitStepSeam> commitStepSeam{nullptr};
std::atomic<bool> namedTemporaryFilesOnly{false};
std::atomic<JudgedOpenSeam> judgedOpenSeam{nullptr};

}  // namespace

bool writeAllTo(int fd, std::string_view content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // A write interrupted by a signal is retried, and one that writes nothing fails with EIO,
        // so the loop never spins.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool replaceFileContent(const std::filesystem::path& path, std::string_view content, mode_t newFileMode)
{
    FileReplacement replacement(path, newFileMode);
    if (replacement.write(content) && replacement.commit())
        return true;
    // errno gets the error the replacement saved when it failed, not whatever later cleanup left.
    errno = replacement.error();
    return false;
}

void setTemporaryFileSeam(TemporaryFileSeam seam) { temporaryFileSeam.store(seam); }

void setCommitStepSeam(CommitStepSeam seam) { commitStepSeam.store(seam); }

void setNamedTemporaryFilesOnly(bool named) { namedTemporaryFilesOnly.store(named); }

TemporaryFileSeam currentTemporaryFileSeam() { return temporaryFileSeam.load(); }

CommitStepSeam currentCommitStepSeam() { return commitStepSeam.load(); }

bool onlyNamedTemporaryFiles() { return namedTemporaryFilesOnly.load(); }

void setJudgedOpenSeam(JudgedOpenSeam seam) { judgedOpenSeam.store(seam); }

void beforeJudgedOpen(JudgedOpen open)
{
    if (const JudgedOpenSeam seam = judgedOpenSeam.load())
        seam(open);
}

}  // namespace r41
