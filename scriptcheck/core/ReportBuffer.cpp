/*
 * Writes formatted text into a fixed block of characters, one byte at a time through ReportSink,
 * and counts findings. ReportMessage counts a finding before writing its prefix and text, so the
 * counts stay right after the storage has filled.
 */
#include "ReportBuffer.h"

#include <cstdarg>
#include <cstring>

#include "fmtOut.h"

namespace ferrow {
namespace {

int formatInto(ReportBuffer& report, const char* format, va_list args)
{
    return fmtOut(format, ReportSink, &report, args);
}

}  // namespace

void InitReportBuffer(ReportBuffer& report, char* storage, std::uint32_t size)
{
    report.pStart = storage;
    report.pCurrent = storage;
    report.lSize = size;
    report.lErrorCount = 0;
    report.lWarningCount = 0;
    if (storage != nullptr)
        std::memset(storage, 0, size);
}

int ReportSink(int character, void* context)
{
    auto& report = *static_cast<ReportBuffer*>(context);
    // Once lSize characters are stored, every further one is refused, and a full storage has no
    // terminating zero, so readers take the length from GetReportText.
    if (report.pCurrent >= report.pStart + report.lSize)
        return -1;
    *report.pCurrent++ = static_cast<char>(character & 0xFF);
    return 0;
}

int ReportText(ReportBuffer& report, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = formatInto(report, format, args);
    va_end(args);
    return written;
}

int ReportMessage(ReportBuffer& report, std::uint32_t line, std::uint32_t column, int severity,
                  const char* format, ...)
{
    // Any severity but 0 counts as an error, 2 included.
    const bool isError = severity != kSeverityWarning;
    if (isError)
        ++report.lErrorCount;
    else
        ++report.lWarningCount;

    const char* name = isError ? "ERROR" : "WARNING";
    // A column of 0 means none, so the prefix leaves it out.
    int written = column != 0 ? ReportText(report, "%s line %u (%u): ", name, line, column)
                              : ReportText(report, "%s line %u: ", name, line);
    va_list args;
    va_start(args, format);
    // The total adds the message's result to the prefix's.
    written += formatInto(report, format, args);
    va_end(args);
    return written;
}

void GetReportText(const ReportBuffer& report, const char** start, std::uint32_t* length)
{
    if (start != nullptr)
        *start = report.pStart;
    if (length != nullptr)
        *length = static_cast<std::uint32_t>(report.pCurrent - report.pStart);
}

void GetReportCounts(const ReportBuffer& report, std::int32_t* errors, std::int32_t* warnings)
{
    if (errors != nullptr)
        *errors = report.lErrorCount;
    if (warnings != nullptr)
        *warnings = report.lWarningCount;
}

}  // namespace ferrow
