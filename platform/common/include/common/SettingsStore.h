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
// lines that cannot be read are skipped and the rest is read. A missing file reads
// as empty. A file that exists but cannot be read (no access, no descriptor left,
// an I/O error, or something other than a regular file in its place: a folder,
// a pipe, a socket, a device) reads as empty too, every value at its default,
// and the failure observer is told. No read waits for a pipe's writer.
//
// Every write takes an exclusive lock on "<file>.lock" (waiting for it while
// one holding of it lasts at most kLongestLockWait, and kLongestLockWaitInAll
// in all), reads the file again, applies its change, replaces the file whole
// (common/FileReplace.h), then releases the lock. So writes are atomic, and two
// processes (or threads) writing the same file lose none of each other's keys.
// The lock file follows the writer's rules: a link at its name is not followed,
// and in a shared folder one that another user made is refused; nor is
// anything but a lock file of its own used (not a file with a second name, a
// pipe or a device: FileLock.h). Values that belong together, or are stored at
// one moment, go in one write with setAll; a list kept in a section is changed
// with updateSection, which reads and writes it under that one lock. A change
// that leaves the file saying what it said (a key set to the value it holds)
// writes nothing.
//
// The settings folder is made where it is missing, by the writer's rules
// (common/Folders.h): nothing is made through a link another user planted in a
// shared folder. What the writer would refuse as another user's in a shared
// folder (a link on the way, or a file, link, pipe, socket or device at the
// file's name) is neither read nor written, and no lock file is made beside
// it: readers take their defaults, writes return false, and the observer is
// told EACCES, which common/WriteFailure.h says is another user's in a shared
// folder. That is judged on what is opened, not only on the name beforehand:
// a read, in a write as in a plain read, opens the file in the folder its path
// reaches by the writer's rules and judges the open file as the writer judges
// what it replaces (common/FileReader.h, Owner::Replaceable), so another
// user's link put at the file's name or on the way after the name was judged
// (while a write waits for the lock, say) is not followed, and the write is
// told the same EACCES.
//
// A write whose file cannot be read writes nothing, so the settings in the file
// are kept: it returns false and is told to the failure observer as a failed
// read. A write that cannot be written (a full disk, a folder without access)
// returns false and is told as a failed write. A program sets the observer once
// to let its user know.
//
// Environment:
//   R41_CONFIG_HOME   when set and not empty, the config folder is $R41_CONFIG_HOME/r41
//   XDG_CONFIG_HOME   otherwise $XDG_CONFIG_HOME/r41
//   HOME              otherwise $HOME/.config/r41
// Every test sets R41_CONFIG_HOME to a temporary folder (platform/testing).

#include <chrono>
#include <cstdint>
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

    // The largest settings file that is read: a program's settings (paths,
    // pens, recent files, the class registry) take a few kilobytes, so a larger
    // file is none of ours and reads as a file that cannot be read.
    static constexpr std::uint64_t kLargestFile = 16 * 1024 * 1024;

    // The longest a write waits for the lock while one program holds it on
    // end: a writer holds it for one read and write of a small file, but
    // whoever can open the lock file can hold it as long as it likes (another
    // member of a team whose folder holds the file, or any user who may read
    // the lock file). A lock that passes from writer to writer meanwhile is
    // waited for further, up to kLongestLockWaitInAll. Then the write fails,
    // told for the settings file itself with EWOULDBLOCK, and the next write
    // tries again.
    static constexpr std::chrono::seconds kLongestLockWait{3};

    // The longest a write waits for the lock in all, however it changes hands
    // and whatever is written into the lock file meanwhile (whoever may write
    // the lock file may write the count of takings that tells a lock passed on
    // from one held all along): three seconds past one holding.
    static constexpr std::chrono::seconds kLongestLockWaitInAll{6};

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
    // False when the section or key is empty or the file cannot be read or written.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    // One value of several stored together.
    struct Value {
        std::string section;
        std::string key;
        std::string value;
    };
    using Values = std::vector<Value>;

    // Stores all the values in one write (one locked read, change and write of
    // the file), in their order: a later value of the same key wins. False, and
    // none is stored, when a section or key is empty or the file cannot be read
    // or written.
    bool setAll(const Values& values);

    // Removes one key; true when the file no longer holds it (also when it
    // never did); false only when the file cannot be read or written.
    bool removeKey(std::string_view section, std::string_view key);

    // Removes a whole section, same results as removeKey.
    bool removeSection(std::string_view section);

    using Entries = std::vector<std::pair<std::string, std::string>>;

    // Replaces a whole section by these entries in one write (an empty list removes
    // it): for entries that must appear together. False when the section or a key
    // is empty or the file cannot be read or written.
    bool replaceSection(std::string_view section, const Entries& entries);

    // Reads a section, lets `change` edit its entries (key and value pairs in file
    // order) and writes the result back, all under the file's lock: for lists kept
    // in a section, such as the recent-file list, so that writers in other
    // processes lose none of each other's changes. `change` returns false to leave
    // the file as it is. False when the section or a key of the result is empty or
    // the file cannot be read or written.
    bool updateSection(std::string_view section, const std::function<bool(Entries& entries)>& change);

    // The keys of a section in file order (empty when the section is missing).
    std::vector<std::string> keys(std::string_view section) const;

    // Key and value pairs of a section in file order.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // The sections of the file in file order.
    std::vector<std::string> sections() const;

    // What failed: a read of a file that exists but cannot be read (by a reader,
    // or by a write, which then writes nothing), or a write.
    enum class Failure { Read, Write };

    // The observer of reads and writes that fail because of the file (not of
    // writes refused for an empty name): called with the file's path (its lock
    // file's, when that could not be opened or locked, but for another
    // program's holding the lock past kLongestLockWait), what failed and its errno (common/WriteFailure.h says a write's in words), on
    // the thread that read or wrote, after the file's lock is released. One for
    // the process; an empty function removes it.
    using FailureObserver = std::function<void(const std::filesystem::path& file, Failure failure, int error)>;
    static void setFailureObserver(FailureObserver observer);

private:
    struct FileTag {};
    SettingsStore(FileTag, std::filesystem::path file);

    std::filesystem::path file_;
};

}  // namespace r41
