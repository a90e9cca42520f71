#include "NewFileMode.h"

#include "common/ProcessUmask.h"

#include "AccessList.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace r41 {
namespace {

// The umask taken where the process's own cannot be read: the file its owner's alone.
constexpr mode_t kStrictestUmask = 077;

}  // namespace

mode_t newFileModeIn(int folder, mode_t mode)
{
    mode &= S_IRWXU | S_IRWXG | S_IRWXO;
    const std::optional<std::string> list = defaultAccessListOf(folder);
    if (list && !list->empty()) {
        const std::optional<mode_t> bits = permissionBitsOf(*list);
        return mode & (bits ? *bits : S_IRWXU);
    }
    return mode & ~(list ? processUmask().value_or(kStrictestUmask) : kStrictestUmask);
}

}  // namespace r41
