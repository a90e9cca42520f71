/*
 * Gives the runtime folder named by XDG_RUNTIME_DIR only when its value starts with '/'.
 */
#include "common/RuntimeFolder.h"

#include <cstdlib>

namespace r41 {

namespace {

constexpr const char* kVariable = "XDG_RUNTIME_DIR";

}  // namespace

std::filesystem::path runtimeFolder()
{
    const char* value = std::getenv(kVariable);
    if (value == nullptr || *value != '/')
        return {};
    return value;
}

void dropRelativeRuntimeFolder()
{
    // A value that is set but empty or relative is removed from the environment.
    if (std::getenv(kVariable) != nullptr && runtimeFolder().empty())
        ::unsetenv(kVariable);
}

}  // namespace r41
