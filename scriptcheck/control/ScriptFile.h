#pragma once
// Reading a script file for a check, through the suite's reader of files read
// by name (common/FileReader.h): opened without waiting, taken only when it is
// a regular file, and read up to the largest script, so a file that grows while
// it is read is still refused as too big rather than cut. Every failure is
// written to the report as plain text.

#include <cstddef>
#include <string>

namespace ferrow {

struct ReportBuffer;

// Longest path accepted, in characters. A longer one is refused, not cut: a cut
// path would check another file than the one the host downloads afterwards.
constexpr std::size_t kMaxScriptPathLength = 255;

// Reads the file at `path` into `script`, which holds `maxSize` bytes and one more
// for the terminating zero. On success writes "Parsing file ..." to the report,
// stores the length in `length` and returns true; otherwise reports why and
// returns false.
bool ReadScriptFile(const std::string& path, char* script, std::size_t maxSize, ReportBuffer& report,
                    std::size_t& length);

}  // namespace ferrow
