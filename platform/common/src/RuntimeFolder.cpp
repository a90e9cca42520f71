#include "common/RuntimeFolder.h"

#include <cstdlib>

namespace r41 {

std::filesystem::path runtimeFolder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || *value != '/')
        return {};
    return value;
}

}  // namespace r41
