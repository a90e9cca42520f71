#pragma once
// Another process's memory as Linux reports it in /proc/<pid>/status: its resident
// set (VmRSS) and the peak of it (VmHWM), in bytes.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>

namespace devhost_test {

// The field's value ("VmRSS:   1234 kB"); nothing when the process or the field is not there.
inline std::optional<std::uint64_t> processStatusBytes(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return std::nullopt;
}

inline std::optional<std::uint64_t> residentBytes(pid_t pid) { return processStatusBytes(pid, "VmRSS"); }

inline std::optional<std::uint64_t> peakResidentBytes(pid_t pid) { return processStatusBytes(pid, "VmHWM"); }

// Starts the peak afresh from the resident set now; false when the system refused.
inline bool resetPeakResident(pid_t pid)
{
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace devhost_test
