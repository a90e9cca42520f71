/*
 * Splits path text at its last slash or backslash, checks that a name is one plain file name, and
 * compares paths after making them absolute and canonical. All splitting goes through
 * lastSeparator, so both kinds of separator count everywhere.
 */
#include "common/PathText.h"

#include <system_error>

namespace fs = std::filesystem;

namespace r41 {

std::size_t lastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

PathSplit splitPath(std::string_view path)
{
    const std::size_t at = lastSeparator(path);
    if (at == std::string_view::npos)
        return {std::string(), std::string(path), false};
    // For "a/b.txt" at is 1, which gives folder "a" and name "b.txt"; "/x" gives an empty folder
    // but still reports a separator.
    return {std::string(path.substr(0, at)), std::string(path.substr(at + 1)), true};
}

std::string fileNamePart(std::string_view path) { return splitPath(path).fileName; }

std::string folderPart(std::string_view path) { return splitPath(path).folder; }

std::string folderPartWithSeparator(std::string_view path)
{
    const std::size_t at = lastSeparator(path);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

bool isBareFileName(std::string_view name)
{
    // Any "..", even inside a name such as "a..b", is refused.
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

fs::path canonicalPath(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // When the file system cannot answer, each step falls back to the path it already has, so a
    // path is always returned.
    if (ec)
        absolute = path;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec)
        canonical = absolute.lexically_normal();
    // No trailing separator ("/a/b/" and "/a/b" are the same folder), except the root.
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

bool samePath(const fs::path& a, const fs::path& b)
{
    return canonicalPath(a).string() == canonicalPath(b).string();
}

}  // namespace r41
