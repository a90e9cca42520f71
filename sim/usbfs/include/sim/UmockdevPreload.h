#pragma once
// The libumockdev-preload library shows a process emulated /dev and /sys entries
// in place of the real ones (UsbfsTestbed.h). It must be loaded when the program
// starts, so a program that needs it starts itself again with it.

namespace sim {

// True when libumockdev-preload is loaded into this process.
bool umockdevPreloadActive();

// Starts this program again (the same arguments) with libumockdev-preload loaded,
// and the AddressSanitizer's check that its run-time comes first among the
// libraries relaxed, so that a sanitizer build runs too. Returns only on failure.
void restartWithUmockdevPreload(char** argv);

}  // namespace sim
