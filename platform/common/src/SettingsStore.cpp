#include "common/SettingsStore.h"

namespace r41 {
// Stubs: replaced by the implementation.
std::filesystem::path configFolder() { return {}; }
SettingsStore::SettingsStore(std::string) {}
SettingsStore::SettingsStore(FileTag, std::filesystem::path file) : file_(std::move(file)) {}
SettingsStore SettingsStore::atFile(std::filesystem::path file) { return SettingsStore(FileTag{}, std::move(file)); }
std::filesystem::path SettingsStore::fileFor(std::string_view) { return {}; }
std::optional<std::string> SettingsStore::read(std::string_view, std::string_view) const { return {}; }
std::string SettingsStore::get(std::string_view, std::string_view, std::string_view d) const { return std::string(d); }
bool SettingsStore::contains(std::string_view, std::string_view) const { return false; }
bool SettingsStore::set(std::string_view, std::string_view, std::string_view) { return false; }
bool SettingsStore::removeKey(std::string_view, std::string_view) { return false; }
bool SettingsStore::removeSection(std::string_view) { return false; }
std::vector<std::string> SettingsStore::keys(std::string_view) const { return {}; }
std::vector<std::pair<std::string, std::string>> SettingsStore::entries(std::string_view) const { return {}; }
std::vector<std::string> SettingsStore::sections() const { return {}; }
}  // namespace r41
