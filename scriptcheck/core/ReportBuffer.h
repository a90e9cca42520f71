#pragma once
// The bounded report of one check: single-byte text in storage that belongs to
// the control, with the number of errors and warnings found. When the storage
// is full every further character is refused, but findings are still counted,
// so the result of a check reflects every finding even when its text was cut.

#include <cstdint>

namespace ferrow {

// Severity of a finding: 0 is a warning, anything else an error.
enum ReportSeverity : int {
    kSeverityWarning = 0,
    kSeverityError = 1,
};

struct ReportBuffer {
    char* pStart = nullptr;        // first character of the storage
    char* pCurrent = nullptr;      // where the next character goes
    std::uint32_t lSize = 0;       // capacity in characters
    std::int32_t lErrorCount = 0;  // findings of severity ERROR since the last reset
    std::int32_t lWarningCount = 0;
};

// Points the report at the storage, clears the counts and zeroes the storage.
void InitReportBuffer(ReportBuffer& report, char* storage, std::uint32_t size);

// The report's character sink: stores the low byte and returns 0, or returns -1
// without storing when the storage is full. `report` is a ReportBuffer.
int ReportSink(int character, void* report);

// Plain text into the report: no prefix, not counted. Returns the characters written.
int ReportText(ReportBuffer& report, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One finding: counts it, then writes "ERROR line 3 (12): " or "WARNING line 7: "
// (the column only when it is not 0) followed by the formatted message.
int ReportMessage(ReportBuffer& report, std::uint32_t line, std::uint32_t column, int severity,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));

// The text written so far and its length; either output may be null.
void GetReportText(const ReportBuffer& report, const char** start, std::uint32_t* length);

// The two counts; either output may be null.
void GetReportCounts(const ReportBuffer& report, std::int32_t* errors, std::int32_t* warnings);

}  // namespace ferrow
