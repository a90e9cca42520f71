// r41-kernel-protections-put-back [FOLDER]: puts back the kernel's protections
// for shared folders that a test killed while it had them off left saved
// (testing/KernelProtections.h). Run last by every ctest run that ran such a
// test, and by scripts/test.sh as it ends; waits for a test that has them off
// now, in this or another run, to put them back itself. FOLDER is the lock's,
// the machine's when not given (the guard's own tests give theirs).

#include "testing/KernelProtections.h"

#include <iostream>

int main(int argc, char** argv)
{
    const testing_support::KernelProtectionsLock lock(
        argc > 1 ? argv[1] : testing_support::kernel_protections_detail::machineFolder());
    for (const testing_support::KernelProtectionSetting& s : lock.putBack())
        std::cout << "put back fs." << s.name << " = " << s.value << " (left off by a test that was killed)\n";
    return 0;
}
