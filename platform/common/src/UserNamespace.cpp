#include "UserNamespace.h"

#include "ProcFileText.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace r41 {
namespace {

// Every id there is: 0 to 4294967294 (4294967295, -1, is no id).
constexpr std::uint64_t kEveryId = 0xFFFFFFFFu;

// The overflow id where its setting cannot be read: the kernel's default.
constexpr unsigned long kDefaultOverflowId = 65534;

// Whether the map `map` (uid_map, gid_map: lines of an id inside, the id
// outside it stands for, and the count of ids from there) maps every id.
bool mapsEveryId(const char* map)
{
    const std::optional<std::string> text = procFileText(map);
    if (!text)
        return false;
    std::istringstream lines(*text);
    std::uint64_t inside = 0;
    std::uint64_t outside = 0;
    std::uint64_t count = 0;
    std::uint64_t mapped = 0;
    while (lines >> inside >> outside >> count)
        mapped += count;
    return mapped >= kEveryId;
}

// The id stat() shows for one the namespace does not map, from its setting.
unsigned long overflowId(const char* setting)
{
    const std::optional<std::string> text = procFileText(setting);
    if (!text)
        return kDefaultOverflowId;
    char* end = nullptr;
    const unsigned long id = std::strtoul(text->c_str(), &end, 10);
    return end == text->c_str() ? kDefaultOverflowId : id;
}

bool mapped(unsigned long id, const char* map, const char* overflowSetting)
{
    return id != overflowId(overflowSetting) || mapsEveryId(map);
}

}  // namespace

bool uidMapped(uid_t id) { return mapped(id, "/proc/self/uid_map", "/proc/sys/kernel/overflowuid"); }

bool gidMapped(gid_t id) { return mapped(id, "/proc/self/gid_map", "/proc/sys/kernel/overflowgid"); }

bool ownerAndGroupMapped(const struct stat& entry) { return uidMapped(entry.st_uid) && gidMapped(entry.st_gid); }

}  // namespace r41
