// r41-regsvr: registers or unregisters a control library by calling its
// self-registration entry point.
//
//   r41-regsvr [-u] [--registry <file>] <library>
//
// Without --registry the per-user class registry is written. The build uses it to
// register the project's controls into the build tree's registry.

#include "automation/ClassRegistry.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    using namespace r41::automation;
    bool unregister = false;
    std::filesystem::path registry;
    std::filesystem::path library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "--registry") == 0 && i + 1 < argc) {
            registry = argv[++i];
        } else if (library.empty() && argv[i][0] != '-') {
            library = argv[i];
        } else {
            library.clear();
            break;
        }
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: r41-regsvr [-u] [--registry <file>] <library>\n");
        return 2;
    }
    const HResult hr = unregister ? unregisterLibraryFile(library, registry) : registerLibraryFile(library, registry);
    if (failed(hr)) {
        std::fprintf(stderr, "r41-regsvr: %s of %s failed with 0x%08X\n", unregister ? "unregistration" : "registration",
                     library.c_str(), static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
