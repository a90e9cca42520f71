// Pool with per-tag accounting and failure injection, lookaside lists, and the
// verifier's record of violations.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Simulates the kernel pool. Each allocation is a heap block that starts with a header aligned to
// 16 bytes, which holds a magic word, the tag and the size. A process-wide PoolState, guarded by
// one mutex, counts blocks and bytes per tag. Allocation checks the failure-injection settings
// before it counts anything. Freeing checks the header's magic and tag, reports mismatches to the
// verifier and uncounts the block. Lookaside lists forward to the same two calls with their stored
// size and tag. The same PoolState holds the verifier's violation messages, so reports, usage
// queries and the leak check all share that mutex.
constexpr ULONG kLiveMagic = 0x4C4F4F50;  // block in use
constexpr ULONG kFreeMagic = 0x45455246;  // block given back

// The header's size is a multiple of its 16-byte alignment, so the caller's pointer (header + 1)
// keeps that alignment, and stepping back one header from it finds the header again.
struct alignas(16) BlockHeader {
    // kLiveMagic while the block is allocated and kFreeMagic once it is freed; ExFreePoolWithTag
    // refuses any block whose word is not kLiveMagic.
    ULONG magic;
    ULONG tag;
    // The caller's size without the header; the free subtracts it from the tag's byte count.
    std::size_t bytes;
};

struct PoolState {
    std::mutex mutex;
    // Keyed by tag. An entry is created on the first allocation of its tag and is never erased
    // here, so a fully freed tag stays with zero counts, which poolInUse filters out.
    std::map<ULONG, kernel::PoolUsage> usage;
    std::vector<std::string> violations;
    // failTag 0 matches every tag. failCount is how many matching allocations are still to fail,
    // and failSkip is how many matching ones succeed before that.
    ULONG failTag = 0;
    int failCount = 0;
    int failSkip = 0;
};

PoolState& pool()
{
    static PoolState state;
    return state;
}

// Example: after failAllocations(t, 2, 1), the first allocation of tag t succeeds and uses up the
// skip, the next two fail, and later ones succeed because failCount is 0. Allocations of other
// tags neither fail nor use up the skip.
bool injectFailure(PoolState& s, ULONG tag)
{
    if (s.failCount <= 0 || (s.failTag != 0 && s.failTag != tag))
        return false;
    if (s.failSkip > 0) {
        --s.failSkip;
        return false;
    }
    --s.failCount;
    return true;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE, std::size_t bytes, ULONG tag)
{
    auto& s = pool();
    {
        std::lock_guard lock(s.mutex);
        // The check comes before counting, so a failed allocation returns null and leaves the
        // usage map and the heap untouched.
        if (injectFailure(s, tag))
            return nullptr;
        auto& u = s.usage[tag];
        ++u.blocks;
        u.bytes += static_cast<std::int64_t>(bytes);
    }
    // One allocation holds the header and then the caller's bytes; the aligned delete in
    // ExFreePoolWithTag must use the same alignment.
    void* raw = ::operator new(sizeof(BlockHeader) + bytes, std::align_val_t(alignof(BlockHeader)));
    auto* header = static_cast<BlockHeader*>(raw);
    header->magic = kLiveMagic;
    header->tag = tag;
    header->bytes = bytes;
    // Pool is not zeroed; fill it so that code relying on zeroed pool shows up.
    std::memset(header + 1, 0xA5, bytes);
    return header + 1;
}

void ExFreePoolWithTag(PVOID block, ULONG tag)
{
    if (block == nullptr) {
        kernel::Verifier::report("ExFreePool of a null block");
        return;
    }
    // This only works for pointers that ExAllocatePoolWithTag returned, because it steps back over
    // the header that function wrote.
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != kLiveMagic) {
        kernel::Verifier::report("ExFreePool of a block that is not in use (freed twice?)");
        return;
    }
    // A tag of 0 skips the check, which is how ExFreePool frees. A mismatch is only reported: the
    // block is still freed and uncounted under the tag in its header.
    if (tag != 0 && header->tag != tag)
        kernel::Verifier::report("ExFreePoolWithTag with tag " + kernel::Verifier::tagText(tag) +
                                 " on a block of tag " + kernel::Verifier::tagText(header->tag));
    {
        auto& s = pool();
        std::lock_guard lock(s.mutex);
        auto& u = s.usage[header->tag];
        --u.blocks;
        u.bytes -= static_cast<std::int64_t>(header->bytes);
    }
    // The magic is changed before the memory is released, so a later free of the same pointer sees
    // a value other than kLiveMagic.
    header->magic = kFreeMagic;
    ::operator delete(header, std::align_val_t(alignof(BlockHeader)));
}

void ExFreePool(PVOID block) { ExFreePoolWithTag(block, 0); }

// Lookaside lists keep no blocks of their own, so every block handed out stays
// visible in the pool accounting until it is given back.
void ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PALLOCATE_FUNCTION, PFREE_FUNCTION, ULONG,
                                     std::size_t size, ULONG tag, USHORT)
{
    // The list keeps no state of its own. A nonzero Size is what marks it usable.
    list->Implementation = nullptr;
    list->Size = size;
    list->Tag = tag;
}

// Size 0 makes later allocations from the list report and return null. Entries already handed out
// stay counted until they are freed.
void ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list) { list->Size = 0; }

PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list)
{
    if (list->Size == 0) {
        kernel::Verifier::report("allocation from a lookaside list that is not initialised");
        return nullptr;
    }
    // Each entry is a fresh pool allocation, so failure injection and per-tag counts apply to
    // lookaside entries as well.
    return ExAllocatePoolWithTag(NonPagedPool, list->Size, list->Tag);
}

void ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PVOID entry) { ExFreePoolWithTag(entry, list->Tag); }

namespace kernel {

void Verifier::report(std::string message)
{
    std::fprintf(stderr, "kernel verifier: %s\n", message.c_str());
    auto& s = pool();
    std::lock_guard lock(s.mutex);
    // This takes the pool mutex, which is not recursive, so code that holds that mutex must not
    // call report; ExFreePoolWithTag reports before it locks.
    s.violations.push_back(std::move(message));
}

std::vector<std::string> Verifier::violations()
{
    auto& s = pool();
    std::lock_guard lock(s.mutex);
    // Returns a copy made under the lock.
    return s.violations;
}

void Verifier::clearViolations()
{
    auto& s = pool();
    std::lock_guard lock(s.mutex);
    s.violations.clear();
}

std::map<ULONG, PoolUsage> Verifier::poolInUse()
{
    auto& s = pool();
    std::lock_guard lock(s.mutex);
    std::map<ULONG, PoolUsage> inUse;
    for (const auto& [tag, u] : s.usage)
        if (u.blocks != 0 || u.bytes != 0)
            inUse[tag] = u;
    return inUse;
}

PoolUsage Verifier::poolInUse(ULONG tag)
{
    auto& s = pool();
    std::lock_guard lock(s.mutex);
    auto it = s.usage.find(tag);
    // An unknown tag yields a zero-initialised PoolUsage.
    return it == s.usage.end() ? PoolUsage{} : it->second;
}

std::int64_t Verifier::poolBlocksInUse()
{
    std::int64_t blocks = 0;
    for (const auto& [tag, u] : poolInUse())
        blocks += u.blocks;
    return blocks;
}

// Replaces any earlier settings. A count of 0 switches injection off.
void Verifier::failAllocations(ULONG tag, int count, int skip)
{
    auto& s = pool();
    std::lock_guard lock(s.mutex);
    s.failTag = tag;
    s.failCount = count;
    s.failSkip = skip;
}

void Verifier::clearFailureInjection() { failAllocations(0, 0, 0); }

std::string Verifier::tagText(ULONG tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return "'" + text + "'";
}

}  // namespace kernel

void kernel::detail::checkPoolReleased(const char* when)
{
    // The snapshot is taken first, so report, which takes the same mutex, runs without the lock
    // held. There is one report per tag that still has blocks or bytes.
    const auto inUse = Verifier::poolInUse();
    for (const auto& [tag, u] : inUse)
        Verifier::report(std::string("pool left allocated ") + when + ": tag " + Verifier::tagText(tag) + ", " +
                         std::to_string(u.blocks) + " blocks, " + std::to_string(u.bytes) + " bytes");
}
