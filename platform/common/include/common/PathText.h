#pragma once
// Helpers for the path texts of the programs. Paths are native ("/"), but texts
// stored by earlier versions or coming from outside may use "\", so every split here
// accepts both.

#include <filesystem>
#include <string>
#include <string_view>

namespace r41 {

// Position of the last "/" or "\" in the text, or std::string_view::npos.
std::size_t lastSeparator(std::string_view path);

struct PathSplit {
    std::string folder;    // everything before the last separator ("" when none)
    std::string fileName;  // everything after it (the whole text when none)
    bool hasSeparator = false;
};

// Splits at the last "/" or "\": "a/b\c.txt" -> {"a/b", "c.txt", true};
// "c.txt" -> {"", "c.txt", false}; "/c.txt" -> {"", "c.txt", true}; "a/" -> {"a", "", true}.
PathSplit splitPath(std::string_view path);

// The file-name part: after the last separator, or the whole text.
std::string fileNamePart(std::string_view path);

// The folder part without the last separator ("a/b/c.txt" -> "a/b"); "" when none.
std::string folderPart(std::string_view path);

// The folder part including the last separator ("a/b/c.txt" -> "a/b/"); "" when none.
std::string folderPartWithSeparator(std::string_view path);

// True when a name that came from outside (an instrument's script request, an update
// page, the clipboard) is a bare file name that cannot leave its folder: not empty,
// no "/" and no "\", no ".." anywhere in it, not ".", and no control character
// (bytes 0x00-0x1F and 0x7F). Bytes 0x80 and above are allowed.
bool isBareFileName(std::string_view name);

// The canonical form of a path for comparison: absolute, ".", ".." and symbolic
// links resolved as far as the path exists (std::filesystem::weakly_canonical),
// no trailing separator. A path that cannot be made canonical is returned absolute
// and lexically normal.
std::filesystem::path canonicalPath(const std::filesystem::path& path);

// Exact (case-sensitive, byte-wise) comparison of the canonical forms.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace r41
