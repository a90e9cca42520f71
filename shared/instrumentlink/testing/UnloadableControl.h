#pragma once
// A control the programs cannot create: the user's own class registry, which is
// read before the build tree's, names a library for it that is not there.

#include "automation/ClassRegistry.h"
#include "common/SettingsStore.h"

#include <filesystem>
#include <string>

namespace instrument_link_testing {

// Registers the class with a library that is not there; returns what the class
// registry says when the control cannot be created.
inline std::string RegisterUnloadable(const r41::automation::Guid& classId, const std::string& library)
{
    r41::SettingsStore::atFile(r41::automation::ClassRegistry::userRegistryFile())
        .replaceSection("Class " + classId.toString(), {{"Library", library}});
    return "its library " + library + " cannot be loaded: " + library +
           ": cannot open shared object file: No such file or directory";
}

// Removes the user's own class registry: the build tree's serves again.
inline void ForgetUserRegistry()
{
    std::error_code ignored;
    std::filesystem::remove(r41::automation::ClassRegistry::userRegistryFile(), ignored);
}

}  // namespace instrument_link_testing
