#include "ScriptFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "ReportBuffer.h"
#include "common/FileReader.h"

namespace ferrow {
namespace {

// The size shown when it cannot be taken.
constexpr unsigned long kUnknownSize = 0xFFFFFFFFul;

void ReportOpenError(ReportBuffer& report, const std::string& path, int code)
{
    ReportText(report, "Error opening file %s with code 0x%lX\r\n", path.c_str(), static_cast<unsigned long>(code));
}

void ReportReadError(ReportBuffer& report, const std::string& path, int code)
{
    ReportText(report, "Error reading file %s with code 0x%lX\r\n", path.c_str(), static_cast<unsigned long>(code));
}

void ReportTooBig(ReportBuffer& report, std::uint64_t size, std::size_t maxSize)
{
    // The size as the report shows it: 32 bits, larger sizes held at the top.
    const unsigned long shown = size > kUnknownSize ? kUnknownSize : static_cast<unsigned long>(size);
    ReportText(report, "ERROR: File is too big (%lu) %lu is the maximum\r\n", shown,
               static_cast<unsigned long>(maxSize));
}

// Why the file was not read, reported as the control reports it: the system's
// code for a failed open or read (a folder as its read fails), and what the
// file is when it is no regular file.
void ReportRefusal(ReportBuffer& report, const std::string& path, const r41::ReadRefusal& refusal, bool opened,
                   std::size_t maxSize)
{
    using Kind = r41::ReadRefusal::Kind;
    if (refusal.kind == Kind::TooLarge)
        ReportTooBig(report, refusal.size, maxSize);
    else if (refusal.kind == Kind::System && !opened)
        ReportOpenError(report, path, refusal.error);
    else if (refusal.errorNumber() != 0)
        ReportReadError(report, path, refusal.errorNumber());
    else
        ReportText(report, "Error opening file %s: %s\r\n", path.c_str(), r41::readRefusalReason(refusal).c_str());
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

    // Opened without waiting (a FIFO without a writer must not hang the host)
    // and read only when it is a regular file, up to the largest script.
    r41::FileReader file(path, maxSize);
    const bool opened = file.isOpen();
    std::size_t got = 0;
    for (std::optional<std::size_t> n; file.isOpen() && (n = file.read(script + got, maxSize + 1 - got)) && *n > 0;)
        got += *n;
    if (!file.isOpen()) {
        std::memset(script, 0, maxSize + 1);
        ReportRefusal(report, path, file.refusal(), opened, maxSize);
        return false;
    }
    script[got] = 0;
    length = got;
    ReportText(report, "Parsing file %s\r\n\r\n", path.c_str());
    return true;
}

}  // namespace ferrow
