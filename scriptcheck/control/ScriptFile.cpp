#include "ScriptFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ReportBuffer.h"

namespace ferrow {
namespace {

// The size shown when it cannot be taken.
constexpr unsigned long kUnknownSize = 0xFFFFFFFFul;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void ReportOpenError(ReportBuffer& report, const std::string& path, int code)
{
    ReportText(report, "Error opening file %s with code 0x%lX\r\n", path.c_str(), static_cast<unsigned long>(code));
}

void ReportReadError(ReportBuffer& report, const std::string& path, int code)
{
    ReportText(report, "Error reading file %s with code 0x%lX\r\n", path.c_str(), static_cast<unsigned long>(code));
}

void ReportTooBig(ReportBuffer& report, unsigned long size, std::size_t maxSize)
{
    ReportText(report, "ERROR: File is too big (%lu) %lu is the maximum\r\n", size, static_cast<unsigned long>(maxSize));
}

// The file's size as the report shows it: 32 bits, larger sizes held at the top.
unsigned long SizeOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return kUnknownSize;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    return size > kUnknownSize ? kUnknownSize : static_cast<unsigned long>(size);
}

// Reads until `capacity` bytes or the end of the file; -1 with errno on failure.
long ReadAtMost(int fd, char* buffer, std::size_t capacity)
{
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t got = ::read(fd, buffer + total, capacity - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long>(total);
}

}  // namespace

bool ReadScriptFile(const std::string& path, char* script, std::size_t maxSize, ReportBuffer& report,
                    std::size_t& length)
{
    length = 0;
    if (path.size() > kMaxScriptPathLength) {
        ReportOpenError(report, path, ENAMETOOLONG);
        return false;
    }
    if (path.find('\0') != std::string::npos) {
        ReportOpenError(report, path, EINVAL);
        return false;
    }

    // Not blocking: a FIFO without a writer must not hang the host.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        ReportOpenError(report, path, errno);
        return false;
    }
    const unsigned long size = SizeOf(file.get());
    if (size > maxSize) {
        ReportTooBig(report, size, maxSize);
        return false;
    }

    // One byte more than allowed tells a file that grew since its size was taken.
    const long got = ReadAtMost(file.get(), script, maxSize + 1);
    if (got < 0) {
        const int code = errno;
        std::memset(script, 0, maxSize + 1);
        ReportReadError(report, path, code);
        return false;
    }
    if (static_cast<std::size_t>(got) > maxSize) {
        std::memset(script, 0, maxSize + 1);
        const unsigned long grown = SizeOf(file.get());
        ReportTooBig(report, grown > maxSize && grown != kUnknownSize ? grown : maxSize + 1, maxSize);
        return false;
    }
    script[got] = 0;
    length = static_cast<std::size_t>(got);
    ReportText(report, "Parsing file %s\r\n\r\n", path.c_str());
    return true;
}

}  // namespace ferrow
