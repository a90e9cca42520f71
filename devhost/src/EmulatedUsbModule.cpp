/*
 * Loads the shared library of emulated usbfs nodes and keeps the entry object that its exported
 * function returns.
 */
#include "devhost/EmulatedUsbModule.h"

#include <dlfcn.h>

namespace devhost {

std::filesystem::path EmulatedUsbModule::defaultPath(const std::filesystem::path& programFolder)
{
    return programFolder / ".." / "lib" / "libr41_emulated_usb.so";
}

bool EmulatedUsbModule::load(const std::filesystem::path& path, std::string& error)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_NODELETE
    // keeps the library mapped even if dlclose is called on it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
        const char* why = ::dlerror();
        error = why != nullptr ? why : "cannot load " + path.string();
        return false;
    }
    const auto entry = reinterpret_cast<EmulatedUsbEntryFunction>(::dlsym(module, kEmulatedUsbEntrySymbol));
    // A missing symbol and an entry function that returns null both end in the same error below.
    entry_ = entry != nullptr ? entry() : nullptr;
    if (entry_ == nullptr) {
        error = path.string() + " is not the module of emulated usbfs nodes";
        return false;
    }
    return true;
}

}  // namespace devhost
