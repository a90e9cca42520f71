#pragma once
// SettingsStore: the per-user settings of the programs, text values by application
// name, section and key, each read with a default.
//
// Files: one INI file per application name,
//     <config folder>/settings/<application file name>.ini
// where the config folder is configFolder() below. Application, section and key
// names match ignoring ASCII case; the file keeps the spelling of the first write.
// Names and values are bytes (Latin-1 or UTF-8 passes through unchanged); names and
// values may begin or end with blanks (section "Pens" has keys " 0" to " 9").
// A missing key and an empty value are distinct.
//
// Every read reads the file as it is on disk (so one program sees another's writes:
// Pellion and Ostrand read Tarnveil's values). A damaged file does not stop a reader:
// lines that cannot be read are skipped and the rest is read.
//
// Every write takes an exclusive lock on "<file>.lock", reads the file again,
// applies its one change, replaces the file whole (common/FileReplace.h), then
// releases the lock. So writes are atomic, and two processes (or threads) writing
// the same file lose none of each other's keys. A list kept in a section is
// changed with updateSection, which reads and writes it under that one lock.
//
// A write that cannot be written (a full disk, a folder without access) returns
// false and is told to the write-failure observer, which a program sets once to
// let its user know.
//
// Environment:
//   R41_CONFIG_HOME   when set and not empty, the config folder is $R41_CONFIG_HOME/r41
//   XDG_CONFIG_HOME   otherwise $XDG_CONFIG_HOME/r41
//   HOME              otherwise $HOME/.config/r41
// Every test sets R41_CONFIG_HOME to a temporary folder (platform/testing).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace r41 {

// The suite's config folder (see above). The class registry lives here too.
std::filesystem::path configFolder();

class SettingsStore {
public:
    // The store of one application name (for example "Tarnveil", "Pellion", "Veldris").
    explicit SettingsStore(std::string applicationName);

    // A store over an explicit INI file (same format, locking and atomic writes);
    // used by the class registry and by tests.
    static SettingsStore atFile(std::filesystem::path file);

    // The file of an application name: configFolder()/settings/<name>.ini, the name
    // lower-cased (ASCII) and with every byte outside [a-z0-9 ._-] written as %XX.
    static std::filesystem::path fileFor(std::string_view applicationName);

    const std::filesystem::path& file() const { return file_; }

    // The value, or nullopt when the key (or its section, or the file) is missing.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;

    // The value, or `defaultValue` when the key is missing. An empty
    // stored value is returned as "" (not the default).
    std::string get(std::string_view section, std::string_view key,
                    std::string_view defaultValue = {}) const;

    bool contains(std::string_view section, std::string_view key) const;

    // Stores the value (creating the folder and file when needed).
    // False when the section or key is empty or the file cannot be written.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    // Removes one key; true when the file no longer holds it (also when it
    // never did); false only when the file cannot be written.
    bool removeKey(std::string_view section, std::string_view key);

    // Removes a whole section, same results as removeKey.
    bool removeSection(std::string_view section);

    using Entries = std::vector<std::pair<std::string, std::string>>;

    // Replaces a whole section by these entries in one write (an empty list removes
    // it): for entries that must appear together. False when the section or a key
    // is empty or the file cannot be written.
    bool replaceSection(std::string_view section, const Entries& entries);

    // Reads a section, lets `change` edit its entries (key and value pairs in file
    // order) and writes the result back, all under the file's lock: for lists kept
    // in a section, such as the recent-file list, so that writers in other
    // processes lose none of each other's changes. `change` returns false to leave
    // the file as it is. False when the section or a key of the result is empty or
    // the file cannot be written.
    bool updateSection(std::string_view section, const std::function<bool(Entries& entries)>& change);

    // The keys of a section in file order (empty when the section is missing).
    std::vector<std::string> keys(std::string_view section) const;

    // Key and value pairs of a section in file order.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // The sections of the file in file order.
    std::vector<std::string> sections() const;

    // The observer of writes that fail because the file cannot be written (not of
    // writes refused for an empty name): called with the file's path, on the
    // thread that wrote, after the file's lock is released. One for the process;
    // an empty function removes it.
    using WriteFailureObserver = std::function<void(const std::filesystem::path& file)>;
    static void setWriteFailureObserver(WriteFailureObserver observer);

private:
    struct FileTag {};
    SettingsStore(FileTag, std::filesystem::path file);

    std::filesystem::path file_;
};

}  // namespace r41
