#include "AccessList.h"

#include "Descriptor.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>

namespace r41 {
namespace {

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kDefaultList = "system.posix_acl_default";

// The layout of a list's attribute: a version, then entries of a tag, the
// permissions and an id, every number little-endian.
constexpr std::uint32_t kListVersion = 2;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kEntryBytes = 8;
constexpr unsigned kOwnerTag = 0x01;
constexpr unsigned kGroupTag = 0x04;
constexpr unsigned kNamedGroupTag = 0x08;
constexpr unsigned kMaskTag = 0x10;
constexpr unsigned kOthersTag = 0x20;

// Errors that say a file has no list, or its file system keeps none.
bool noList(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

// The attribute `name` of the file open as `fd`. A descriptor opened as a
// path only cannot be asked directly: it is asked through its /proc entry.
std::optional<std::string> attributeOf(int fd, const char* name)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const auto get = [&](void* value, std::size_t size) {
        ssize_t n = ::fgetxattr(fd, name, value, size);
        if (n < 0 && errno == EBADF)
            n = ::getxattr(proc.c_str(), name, value, size);
        return n;
    };
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return noList(errno) ? std::optional<std::string>(std::string()) : std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t n = get(value.data(), value.size());
        if (n < 0 && errno == ERANGE)
            continue;   // the list grew between the two calls
        if (n < 0)
            return noList(errno) ? std::optional<std::string>(std::string()) : std::nullopt;
        value.resize(static_cast<std::size_t>(n));
        return value;
    }
}

// Whether `file` is open and is the file `expected` describes; errno EAGAIN
// when another file has taken its name.
bool isFile(const Descriptor& file, const struct stat& expected)
{
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0) {
        if (errno == ENOENT || errno == ELOOP)
            errno = EAGAIN;
        return false;
    }
    if (opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

unsigned littleEndian(const std::string& bytes, std::size_t at, std::size_t size)
{
    unsigned value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The permissions of the entry at `at`, two bytes after its tag.
unsigned permissionsAt(const std::string& list, std::size_t at) { return littleEndian(list, at + 2, 2) & 07; }

void setPermissionsAt(std::string& list, std::size_t at, unsigned permissions)
{
    list[at + 2] = static_cast<char>(permissions);
    list[at + 3] = '\0';
}

}  // namespace

std::optional<std::string> accessListOf(int folder, const std::string& name, const struct stat& expected)
{
    Descriptor file(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!isFile(file, expected))
        return std::nullopt;
    std::optional<std::string> list = attributeOf(file.get(), kAccessList);
    if (list || errno != ENOENT)
        return list;
    // No /proc to reach the file through: it is opened for reading instead.
    file = Descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!isFile(file, expected))
        return std::nullopt;
    return attributeOf(file.get(), kAccessList);
}

bool giveAccessList(int fd, const std::string& list)
{
    const int result = list.empty() ? ::fremovexattr(fd, kAccessList)
                                    : ::fsetxattr(fd, kAccessList, list.data(), list.size(), 0);
    return result == 0 || (list.empty() ? noList(errno) : errno == ENOTSUP || errno == EOPNOTSUPP);
}

std::string forAnotherOwningGroup(std::string list)
{
    unsigned group = 0;
    unsigned namedGroups = 07;
    unsigned mask = 07;
    unsigned others = 0;
    for (std::size_t at = kHeaderBytes; at + kEntryBytes <= list.size(); at += kEntryBytes) {
        const unsigned tag = littleEndian(list, at, 2);
        if (tag == kGroupTag)
            group = permissionsAt(list, at);
        else if (tag == kNamedGroupTag)
            namedGroups &= permissionsAt(list, at);
        else if (tag == kMaskTag)
            mask = permissionsAt(list, at);
        else if (tag == kOthersTag)
            others = permissionsAt(list, at);
    }
    // What a user had before, whichever of the owning group, the groups named
    // and others the user fell under.
    const unsigned everyone = group & namedGroups & mask & others;
    for (std::size_t at = kHeaderBytes; at + kEntryBytes <= list.size(); at += kEntryBytes) {
        const unsigned tag = littleEndian(list, at, 2);
        if (tag == kGroupTag)
            setPermissionsAt(list, at, everyone);
        else if (tag == kOthersTag)
            setPermissionsAt(list, at, others & group & mask);
    }
    return list;
}

std::optional<std::string> defaultAccessListOf(int folder) { return attributeOf(folder, kDefaultList); }

std::optional<mode_t> permissionBitsOf(const std::string& list)
{
    if (list.size() < kHeaderBytes || (list.size() - kHeaderBytes) % kEntryBytes != 0 ||
        littleEndian(list, 0, 4) != kListVersion)
        return std::nullopt;
    std::optional<unsigned> owner, group, mask, others;
    for (std::size_t at = kHeaderBytes; at < list.size(); at += kEntryBytes) {
        const unsigned tag = littleEndian(list, at, 2);
        const unsigned permissions = permissionsAt(list, at);
        if (tag == kOwnerTag)
            owner = permissions;
        else if (tag == kGroupTag)
            group = permissions;
        else if (tag == kMaskTag)
            mask = permissions;
        else if (tag == kOthersTag)
            others = permissions;
    }
    if (!owner || !group || !others)
        return std::nullopt;
    return static_cast<mode_t>(*owner << 6 | (mask ? *mask : *group) << 3 | *others);
}

}  // namespace r41
