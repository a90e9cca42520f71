#pragma once

#include <filesystem>
#include <string>

#include "devhost/EmulatedUsb.h"

namespace devhost {

// The module of emulated usbfs nodes (libr41_emulated_usb.so in the library folder
// beside the program), loaded when --via-usbfs asks for it. It stays loaded for the
// rest of the process: its test bed and threads may run until the end.
class EmulatedUsbModule {
public:
    // The module's path for a program in `programFolder` (bin/ beside lib/).
    static std::filesystem::path defaultPath(const std::filesystem::path& programFolder);

    // Loads the module and finds its entry. False with the reason (the loader's
    // own, naming the library that is missing) when it cannot be loaded.
    bool load(const std::filesystem::path& path, std::string& error);

    // Valid after a successful load.
    const EmulatedUsbEntry& entry() const { return *entry_; }

private:
    const EmulatedUsbEntry* entry_ = nullptr;
};

}  // namespace devhost
