#include "common/SettingsStore.h"

#include "common/FileReader.h"
#include "common/FileReplace.h"
#include "common/Folders.h"

#include "FileLock.h"
#include "FilePlace.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace r41 {
namespace {

// ---- names ---------------------------------------------------------------------------

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

constexpr char kHex[] = "0123456789ABCDEF";

// ---- the file's contents ---------------------------------------------------------------

struct Entry {
    std::string key;
    std::string value;
};

struct Section {
    std::string name;
    std::vector<Entry> entries;
};

using Document = std::vector<Section>;

Section* findSection(Document& doc, std::string_view name)
{
    for (Section& s : doc)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const Section* findSection(const Document& doc, std::string_view name)
{
    return findSection(const_cast<Document&>(doc), name);
}

// The section of that name, added at the end when the document has none.
Section& sectionFor(Document& doc, std::string_view name)
{
    if (Section* s = findSection(doc, name))
        return *s;
    doc.push_back({std::string(name), {}});
    return doc.back();
}

Entry* findEntry(Section& section, std::string_view key)
{
    for (Entry& e : section.entries)
        if (sameName(e.key, key))
            return &e;
    return nullptr;
}

// Escapes: "\\" for a backslash, "\xHH" for control bytes and for the bytes that
// would change a line's meaning ("=" in keys, "]" in section names, "[" or ";" at
// the start of a key).
enum class Field { Section, Key, Value };

std::string escape(std::string_view text, Field field)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool special = byte < 0x20 || byte == 0x7F || (field == Field::Key && c == '=') ||
                             (field == Field::Section && c == ']') ||
                             (field == Field::Key && i == 0 && (c == '[' || c == ';'));
        if (c == '\\') {
            out += "\\\\";
        } else if (special) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes escape(); false for a malformed escape or a raw control byte.
bool unescape(std::string_view text, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            *out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 &&
                   hexValue(text[i + 3]) >= 0) {
            *out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

void addEntry(Section& section, std::string key, std::string value)
{
    if (Entry* existing = findEntry(section, key))
        existing->value = std::move(value);
    else
        section.entries.push_back({std::move(key), std::move(value)});
}

// Reads what can be read: a line that is not a section header, an entry, a comment
// (";") or empty is skipped; entries under a damaged header or before any header
// are skipped with it.
Document parse(const std::string& content)
{
    Document doc;
    Section* current = nullptr;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            std::string name;
            current = nullptr;
            if (line.size() >= 3 && line.back() == ']' &&
                unescape(std::string_view(line).substr(1, line.size() - 2), &name) && !name.empty()) {
                current = &sectionFor(doc, name);
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        std::string key, value;
        if (!current || equals == std::string::npos || equals == 0 ||
            !unescape(std::string_view(line).substr(0, equals), &key) ||
            !unescape(std::string_view(line).substr(equals + 1), &value))
            continue;
        addEntry(*current, std::move(key), std::move(value));
    }
    return doc;
}

std::string serialize(const Document& doc)
{
    std::string out;
    for (const Section& section : doc) {
        if (section.entries.empty())
            continue;
        if (!out.empty())
            out += '\n';
        out += '[' + escape(section.name, Field::Section) + "]\n";
        for (const Entry& e : section.entries)
            out += escape(e.key, Field::Key) + '=' + escape(e.value, Field::Value) + '\n';
    }
    return out;
}

// The file's document: empty when the file does not exist, nothing when it
// exists but cannot be read (no access, no descriptor left, an I/O error) or is
// not a regular file (a folder, a pipe, a socket, a device). A file that cannot
// be read is not taken for an empty one: written back, the empty document would
// replace every setting the file holds. The file is opened without waiting, so
// a pipe without a writer does not hold the program up, and only a regular file
// is read, so a device does not give bytes for ever. It is read only as the
// writer would replace it, judged on what was opened (common/FileReader.h,
// Owner::Replaceable): a link another user put at its name or on the way in a
// shared folder, before or after the name was judged, is not followed, and
// another user's file in a sticky folder is not read; errno is then EACCES,
// which common/WriteFailure.h tells as another user's in a shared folder. So
// no hand that changes the name after it was judged has the store read, and
// then write back where the folder's members may read it, a file of its
// choosing.
std::optional<Document> load(const fs::path& file)
{
    FileReader reader(file, SettingsStore::kLargestFile, FileReader::Owner::Replaceable);
    const std::optional<std::string> content = reader.readAll();
    if (content)
        return parse(*content);
    const ReadRefusal& refusal = reader.refusal();
    if (refusal.missing())
        return Document{};
    errno = refusal.kind == ReadRefusal::Kind::AnotherUsers ? EACCES : refusal.errorNumber();
    return std::nullopt;
}

// ---- locked, atomic update -------------------------------------------------------------

std::mutex observerMutex;
SettingsStore::FailureObserver failureObserver;

// What failed, and its errno; and the file that failed when it is not the
// settings file itself (its lock file).
struct FileFailure {
    SettingsStore::Failure failure;
    int error;
    std::optional<fs::path> culprit;
};

void tellFailure(const fs::path& file, const FileFailure& failed)
{
    SettingsStore::FailureObserver observer;
    {
        const std::lock_guard<std::mutex> guard(observerMutex);
        observer = failureObserver;
    }
    if (observer)
        observer(failed.culprit.value_or(file), failed.failure, failed.error);
}

// The failure of the call that has just failed, with its errno.
FileFailure failedNow(SettingsStore::Failure failure, std::optional<fs::path> culprit = std::nullopt)
{
    return {failure, errno != 0 ? errno : EIO, std::move(culprit)};
}

// Whether the writer would refuse the file as something another user placed
// in a shared folder (findWritablePlace): a link on the way, or what stands at
// the file's name (a file, a link, a pipe, a socket, a device). Such a file is
// neither read nor written, and errno is EACCES, which common/WriteFailure.h
// tells as the shared-folder reason. Asked before the file is read, so that
// the refusal is told for what it is rather than as whatever the read would
// meet there (a socket gives ENXIO), and no lock file is made beside it; the
// read judges again what it opened (load), as the name may change meanwhile.
bool plantedInSharedFolder(const fs::path& file)
{
    bool planted = false;
    if (findWritablePlace(file, &planted) || !planted)
        return false;
    errno = EACCES;
    return true;
}

// The document of a reader: what the file holds, or nothing (every value at its
// default) when it cannot be read, which the observer is told.
Document readable(const fs::path& file)
{
    errno = 0;
    std::optional<Document> doc = plantedInSharedFolder(file) ? std::nullopt : load(file);
    if (doc)
        return std::move(*doc);
    tellFailure(file, failedNow(SettingsStore::Failure::Read));
    return {};
}

// Makes the file's folder where it is missing, by the writer's rules
// (common/Folders.h); refuses a file the writer would refuse as another user's
// in a shared folder, before anything of the user's (its lock file) is made
// beside it; then locks the file, reads it again, lets `change` edit it, and
// writes it back when `change` reports a change that alters what the file
// says. A file that cannot be read is left as it is. Nothing when done, else
// what failed.
template <typename Change>
std::optional<FileFailure> lockedUpdate(const fs::path& file, Change change)
{
    errno = 0;
    const fs::path folder = file.parent_path();
    if ((!folder.empty() && !makeFolders(folder)) || plantedInSharedFolder(file))
        return failedNow(SettingsStore::Failure::Write);
    const fs::path lockFile = file.string() + ".lock";
    const FileLock lock(lockFile, SettingsStore::kLongestLockWait, SettingsStore::kLongestLockWaitInAll);
    if (!lock.locked() && errno == EWOULDBLOCK)
        return failedNow(SettingsStore::Failure::Write);  // the file is in use by another program
    if (!lock.locked())
        return failedNow(SettingsStore::Failure::Write, lockFile);
    std::optional<Document> doc = load(file);
    if (!doc)
        return failedNow(SettingsStore::Failure::Read);
    const std::string before = serialize(*doc);
    if (!change(*doc))
        return std::nullopt;
    const std::string after = serialize(*doc);
    if (after == before || replaceFileContent(file, after, 0600))
        return std::nullopt;
    return failedNow(SettingsStore::Failure::Write);
}

// lockedUpdate, and a failure told to the observer once the lock is released.
// False when the file cannot be locked, read or written.
template <typename Change>
bool update(const fs::path& file, Change change)
{
    const std::optional<FileFailure> failure = lockedUpdate(file, change);
    if (failure)
        tellFailure(file, *failure);
    return !failure;
}

fs::path environmentFolder(const char* name)
{
    const char* value = std::getenv(name);
    return (value && *value) ? fs::path(value) : fs::path();
}

}  // namespace

fs::path configFolder()
{
    if (fs::path base = environmentFolder("R41_CONFIG_HOME"); !base.empty())
        return base / "r41";
    if (fs::path base = environmentFolder("XDG_CONFIG_HOME"); !base.empty() && base.is_absolute())
        return base / "r41";
    fs::path home = environmentFolder("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return home / ".config" / "r41";
}

SettingsStore::SettingsStore(std::string applicationName) : file_(fileFor(applicationName)) {}

SettingsStore::SettingsStore(FileTag, fs::path file) : file_(std::move(file)) {}

SettingsStore SettingsStore::atFile(fs::path file) { return SettingsStore(FileTag{}, std::move(file)); }

fs::path SettingsStore::fileFor(std::string_view applicationName)
{
    std::string name;
    for (std::size_t i = 0; i < applicationName.size(); ++i) {
        const char c = lowerAscii(applicationName[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-' ||
                           (c == '.' && i > 0);
        if (plain) {
            name += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 0x0F];
        }
    }
    if (name.empty())
        name = "%";
    return configFolder() / "settings" / (name + ".ini");
}

std::optional<std::string> SettingsStore::read(std::string_view section, std::string_view key) const
{
    Document doc = readable(file_);
    Section* s = findSection(doc, section);
    Entry* e = s ? findEntry(*s, key) : nullptr;
    if (!e)
        return std::nullopt;
    return std::move(e->value);
}

std::string SettingsStore::get(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    auto value = read(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

bool SettingsStore::contains(std::string_view section, std::string_view key) const
{
    return read(section, key).has_value();
}

bool SettingsStore::set(std::string_view section, std::string_view key, std::string_view value)
{
    return setAll({{std::string(section), std::string(key), std::string(value)}});
}

bool SettingsStore::setAll(const Values& values)
{
    if (std::any_of(values.begin(), values.end(), [](const Value& v) { return v.section.empty() || v.key.empty(); }))
        return false;
    return update(file_, [&](Document& doc) {
        for (const Value& v : values)
            addEntry(sectionFor(doc, v.section), v.key, v.value);
        return true;
    });
}

bool SettingsStore::removeKey(std::string_view section, std::string_view key)
{
    return update(file_, [&](Document& doc) {
        Section* s = findSection(doc, section);
        if (!s)
            return false;
        auto it = std::find_if(s->entries.begin(), s->entries.end(),
                               [&](const Entry& e) { return sameName(e.key, key); });
        if (it == s->entries.end())
            return false;
        s->entries.erase(it);
        return true;
    });
}

bool SettingsStore::removeSection(std::string_view section)
{
    return update(file_, [&](Document& doc) {
        auto it = std::find_if(doc.begin(), doc.end(), [&](const Section& s) { return sameName(s.name, section); });
        if (it == doc.end())
            return false;
        doc.erase(it);
        return true;
    });
}

bool SettingsStore::replaceSection(std::string_view section, const Entries& entries)
{
    return updateSection(section, [&](Entries& stored) {
        stored = entries;
        return true;
    });
}

bool SettingsStore::updateSection(std::string_view section, const std::function<bool(Entries& entries)>& change)
{
    if (section.empty())
        return false;
    bool refused = false;
    const bool written = update(file_, [&](Document& doc) {
        Section& s = sectionFor(doc, section);
        Entries entries;
        for (const Entry& e : s.entries)
            entries.emplace_back(e.key, e.value);
        if (!change(entries))
            return false;
        refused = std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.first.empty(); });
        if (refused)
            return false;
        s.entries.clear();
        for (auto& [key, value] : entries)
            addEntry(s, std::move(key), std::move(value));
        return true;
    });
    return written && !refused;
}

std::vector<std::string> SettingsStore::keys(std::string_view section) const
{
    std::vector<std::string> out;
    for (auto& [key, value] : entries(section))
        out.push_back(std::move(key));
    return out;
}

std::vector<std::pair<std::string, std::string>> SettingsStore::entries(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> out;
    const Document doc = readable(file_);
    if (const Section* s = findSection(doc, section))
        for (const Entry& e : s->entries)
            out.emplace_back(e.key, e.value);
    return out;
}

void SettingsStore::setFailureObserver(FailureObserver observer)
{
    const std::lock_guard<std::mutex> guard(observerMutex);
    failureObserver = std::move(observer);
}

std::vector<std::string> SettingsStore::sections() const
{
    std::vector<std::string> out;
    for (const Section& s : readable(file_))
        if (!s.entries.empty())
            out.push_back(s.name);
    return out;
}

}  // namespace r41
