#pragma once
// Access lists (POSIX ACLs) of files and folders, set and read as setfacl and
// getfacl do, through their extended attributes: system.posix_acl_access for a
// file's own list, system.posix_acl_default for the list a folder gives the
// files made in it.

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kDefaultList = "system.posix_acl_default";

// One entry of a list: whom it is for, and its permissions (4 read, 2 write, 1 run).
struct AclEntry {
    enum Tag : std::uint16_t {
        Owner = 0x01,
        User = 0x02,
        OwningGroup = 0x04,
        Group = 0x08,
        Mask = 0x10,
        Others = 0x20,
    };
    Tag tag;
    std::uint16_t permissions;
    std::uint32_t id = 0xFFFFFFFF;   // the user or group of a User or Group entry
};

// The attribute's bytes for a list of `entries`, in the order the kernel keeps
// them (by tag, then id).
inline std::string AclBytes(const std::vector<AclEntry>& entries)
{
    const auto put = [](std::string& bytes, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string bytes;
    put(bytes, 2, 4);   // the version
    for (const AclEntry& entry : entries) {
        put(bytes, entry.tag, 2);
        put(bytes, entry.permissions, 2);
        put(bytes, entry.id, 4);
    }
    return bytes;
}

// Sets the list `attribute` (kAccessList, kDefaultList) of `path`; false with errno set when it cannot.
inline bool SetAcl(const std::filesystem::path& path, const char* attribute, const std::vector<AclEntry>& entries)
{
    const std::string bytes = AclBytes(entries);
    return ::setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0;
}

// The bytes of the list `attribute` of `path`: empty when it has none, nothing
// (errno set) when it cannot be read.
inline std::optional<std::string> AclOf(const std::filesystem::path& path, const char* attribute)
{
    char bytes[4096];
    const ssize_t n = ::getxattr(path.c_str(), attribute, bytes, sizeof bytes);
    if (n < 0)
        return errno == ENODATA ? std::optional<std::string>(std::string()) : std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(n));
}

// Why lists cannot be set in `folder`, or nothing when they can.
inline std::optional<std::string> NoAccessListsIn(const std::filesystem::path& folder)
{
    if (SetAcl(folder, kDefaultList, {{AclEntry::Owner, 7}, {AclEntry::OwningGroup, 5}, {AclEntry::Others, 5}}) &&
        ::removexattr(folder.c_str(), kDefaultList) == 0)
        return std::nullopt;
    return std::string("the file system keeps no access lists: ") + std::strerror(errno);
}

}  // namespace testing_support
