#include "TemporaryName.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace r41 {
namespace {

constexpr std::string_view kMark = ".r41tmp.";
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kLongestName = 255;
constexpr char kHexDigits[] = "0123456789abcdef";

// The bytes a UTF-8 character takes, by its first byte; 1 for a byte that
// cannot start one.
std::size_t characterBytes(unsigned char first)
{
    return first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
}

// The part of the target's name that goes into its temporary names: all of
// it, or as much as leaves room for the mark and the random part, cut before
// a UTF-8 character that would not fit whole (file systems that keep names
// in another encoding, such as vfat and exFAT, refuse a cut character). A
// name in another 8-bit encoding loses at most three bytes more.
std::string_view stemOf(std::string_view target)
{
    const std::size_t room = kLongestName - 1 - kMark.size() - kRandomDigits;
    if (target.size() <= room)
        return target;
    std::size_t cut = room;
    for (std::size_t back = 1; back <= 3; ++back) {
        const auto byte = static_cast<unsigned char>(target[room - back]);
        if ((byte & 0xC0) != 0x80) {   // not a continuation byte: where the last character starts
            if (characterBytes(byte) > back)
                cut = room - back;
            break;
        }
    }
    return target.substr(0, cut);
}

bool randomBytes(unsigned char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool allHexDigits(std::string_view text)
{
    return text.find_first_not_of(kHexDigits) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> newTemporaryName(std::string_view target)
{
    unsigned char bytes[kRandomDigits / 2];
    if (!randomBytes(bytes, sizeof bytes))
        return std::nullopt;
    std::string name = "." + std::string(stemOf(target)) + std::string(kMark);
    for (const unsigned char byte : bytes) {
        name += kHexDigits[byte >> 4];
        name += kHexDigits[byte & 0x0F];
    }
    return name;
}

bool isTemporaryNameOf(std::string_view entry, std::string_view target)
{
    const std::string_view stem = stemOf(target);
    const std::size_t size = 1 + stem.size() + kMark.size() + kRandomDigits;
    return entry.size() == size && entry[0] == '.' && entry.substr(1, stem.size()) == stem &&
           entry.substr(1 + stem.size(), kMark.size()) == kMark && allHexDigits(entry.substr(size - kRandomDigits));
}

}  // namespace r41
