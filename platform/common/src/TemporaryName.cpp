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

// The part of the target's name that goes into its temporary names.
std::string_view stemOf(std::string_view target)
{
    const std::size_t room = kLongestName - 1 - kMark.size() - kRandomDigits;
    return target.substr(0, room);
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
