/*
 * Tells why a file was refused for reading. missing() picks out a path that does not exist,
 * errorNumber() maps each kind of refusal to an errno, and readRefusalReason() gives a readable
 * reason, naming the file type when fileTypeName knows it.
 */
#include "common/ReadRefusal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace r41 {
namespace {

const char* fileTypeName(mode_t type)
{
    switch (type & S_IFMT) {
    case S_IFIFO: return "a pipe";
    case S_IFSOCK: return "a socket";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFDIR: return "a folder";
    default: return nullptr;
    }
}

}  // namespace

bool ReadRefusal::missing() const
{
    // ENOTDIR counts as missing, because a file standing where a folder of the path should be
    // means the named file cannot exist.
    return kind == Kind::System && (error == ENOENT || error == ENOTDIR);
}

int ReadRefusal::errorNumber() const
{
    switch (kind) {
    case Kind::System: return error;
    // Only a folder has a matching errno; other file types that are not regular give 0.
    case Kind::NotRegularFile: return (fileType & S_IFMT) == S_IFDIR ? EISDIR : 0;
    case Kind::TooLarge: return EFBIG;
    default: return 0;
    }
}

std::string readRefusalReason(const ReadRefusal& refusal)
{
    switch (refusal.kind) {
    case ReadRefusal::Kind::None: return {};
    case ReadRefusal::Kind::System: return refusal.error != 0 ? std::strerror(refusal.error) : "Unknown error";
    case ReadRefusal::Kind::NotRegularFile: {
        const char* name = fileTypeName(refusal.fileType);
        return name ? std::string("Not a regular file: ") + name : std::string("Not a regular file");
    }
    case ReadRefusal::Kind::TooLarge: return "Too large: more than " + std::to_string(refusal.limit) + " bytes";
    case ReadRefusal::Kind::AnotherUsers: return "Another user's file or link in a shared folder";
    }
    return {};
}

}  // namespace r41
