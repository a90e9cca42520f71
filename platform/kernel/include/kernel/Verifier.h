#pragma once
// Checks of the kernel stand-in: misuse it detects is recorded here (and printed),
// and tests fail when any was recorded. Pool accounting per tag lives here too.

#include "kernel/Wdm.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kernel {

// The kernel's own pool tags, for failure injection: work items, memory
// descriptor lists, and system-space mappings of locked buffers.
constexpr ULONG kWorkItemTag = MakePoolTag('I', 'o', 'W', 'k');
constexpr ULONG kMdlTag = MakePoolTag('I', 'o', 'M', 'd');
constexpr ULONG kSystemMappingTag = MakePoolTag('M', 'm', 'S', 'v');

struct PoolUsage {
    std::int64_t blocks = 0;
    std::int64_t bytes = 0;
};

class Verifier {
public:
    // Records one violation (a request completed twice, touched after completion,
    // a pending request returned without STATUS_PENDING, a wait above passive
    // level, pool left allocated after a device was removed, a power request that
    // ended without PoStartNextPowerIrp, a transfer sent to a powered-down device,
    // ...).
    static void report(std::string message);
    static std::vector<std::string> violations();
    static void clearViolations();

    // Pool in use per tag.
    static std::map<ULONG, PoolUsage> poolInUse();
    static PoolUsage poolInUse(ULONG tag);
    static std::int64_t poolBlocksInUse();

    // Failure injection: the next `count` allocations under `tag` (0 = any tag)
    // after `skip` successful ones fail.
    static void failAllocations(ULONG tag, int count, int skip = 0);
    static void clearFailureInjection();

    static std::string tagText(ULONG tag);
};

}  // namespace kernel
