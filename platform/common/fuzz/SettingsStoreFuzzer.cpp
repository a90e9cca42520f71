// Fuzz target: the settings store's reader, on any bytes as a settings file.
//
// Whatever the reader makes of a file must survive the writer: the settings read
// (every section's keys and values, in order) are written into a fresh file, once
// a section at a time and once a key at a time, and reading that file back gives
// the same settings.

#include "common/SettingsStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;
using Settings = std::vector<std::pair<std::string, Entries>>;

// A private folder under TMPDIR (scripts/run-fuzzer.sh points it at a scratch
// folder in memory, as every write is synced).
const fs::path& folder()
{
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "r41-settings-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return path;
}

// The settings a store reads: sections without keys hold nothing and are left out.
Settings readAll(const r41::SettingsStore& store)
{
    Settings settings;
    for (const std::string& section : store.sections()) {
        Entries entries = store.entries(section);
        if (!entries.empty())
            settings.emplace_back(section, std::move(entries));
    }
    return settings;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "settings store: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path input = folder() / "input.ini";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Settings read = readAll(r41::SettingsStore::atFile(input));
    for (const auto& [section, entries] : read)
        for (const auto& [key, value] : entries)
            check(r41::SettingsStore::atFile(input).read(section, key) == value, "a key reads another value");

    const fs::path bySection = folder() / "by-section.ini";
    const fs::path byKey = folder() / "by-key.ini";
    fs::remove(bySection);
    fs::remove(byKey);
    r41::SettingsStore sections = r41::SettingsStore::atFile(bySection);
    r41::SettingsStore keys = r41::SettingsStore::atFile(byKey);
    for (const auto& [section, entries] : read) {
        check(sections.replaceSection(section, entries), "a section read cannot be written");
        for (const auto& [key, value] : entries)
            check(keys.set(section, key, value), "a key read cannot be written");
    }
    check(readAll(sections) == read, "a section written reads back otherwise");
    check(readAll(keys) == read, "a key written reads back otherwise");
    return 0;
}
