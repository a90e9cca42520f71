#include "common/PathText.h"

namespace r41 {
// Stubs: replaced by the implementation.
std::size_t lastSeparator(std::string_view) { return std::string_view::npos; }
PathSplit splitPath(std::string_view) { return {}; }
std::string fileNamePart(std::string_view) { return {}; }
std::string folderPart(std::string_view) { return {}; }
std::string folderPartWithSeparator(std::string_view) { return {}; }
bool isBareFileName(std::string_view) { return false; }
std::filesystem::path canonicalPath(const std::filesystem::path& p) { return p; }
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }
}  // namespace r41
