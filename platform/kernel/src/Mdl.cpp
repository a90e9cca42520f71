// Memory descriptor lists: descriptions of locked buffers for direct I/O and their
// system-space mappings. Both are pool of the kernel's own tags, so that a mapping
// can be made to fail (failure injection) and one left behind shows up as pool.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <new>

PMDL IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN, PIRP irp)
{
    void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kernel::kMdlTag);
    if (block == nullptr)
        return nullptr;
    auto* mdl = new (block) MDL{};
    mdl->Size = static_cast<CSHORT>(sizeof(MDL));
    mdl->StartVa = va;
    mdl->ByteCount = length;
    mdl->ByteOffset = 0;
    if (irp != nullptr) {
        if (irp->MdlAddress == nullptr)
            irp->MdlAddress = mdl;
        else if (secondaryBuffer)
            kernel::Verifier::report("IoAllocateMdl: chained descriptions are not supported");
    }
    return mdl;
}

void IoFreeMdl(PMDL mdl)
{
    if (mdl == nullptr)
        return;
    if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) && mdl->Mapping != nullptr)
        MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
    mdl->~MDL();
    ExFreePoolWithTag(mdl, kernel::kMdlTag);
}

void MmBuildMdlForNonPagedPool(PMDL mdl)
{
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE, PVOID, ULONG bugCheckOnFailure,
                                   ULONG)
{
    if (mode != KernelMode) {
        kernel::Verifier::report("MmMapLockedPagesSpecifyCache for user mode is not supported");
        return nullptr;
    }
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        kernel::Verifier::report("MmMapLockedPagesSpecifyCache above DISPATCH_LEVEL");
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) {
        kernel::Verifier::report("MmMapLockedPagesSpecifyCache on pages that are not locked");
        return nullptr;
    }
    if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA)
        return mdl->MappedSystemVa;
    // The bytes are in this process already: the mapping is the same address, and
    // what it costs is accounted as pool of its own tag.
    mdl->Mapping = ExAllocatePoolWithTag(NonPagedPool, 1, kernel::kSystemMappingTag);
    if (mdl->Mapping == nullptr) {
        if (bugCheckOnFailure)
            kernel::Verifier::report("a system-space mapping failed with bugCheckOnFailure set");
        return nullptr;
    }
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID, PMDL mdl)
{
    if (!(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) || mdl->Mapping == nullptr) {
        kernel::Verifier::report("MmUnmapLockedPages on a description that is not mapped");
        return;
    }
    ExFreePoolWithTag(mdl->Mapping, kernel::kSystemMappingTag);
    mdl->Mapping = nullptr;
    mdl->MappedSystemVa = nullptr;
    mdl->MdlFlags &= static_cast<CSHORT>(~MDL_MAPPED_TO_SYSTEM_VA);
}
