/*
 * Finds registered classes in one or more INI registry files and creates objects by loading the
 * shared library an entry names and calling its class-factory entry point. A ClassRegistry holds
 * an ordered list of files. Lookups by class id, programmatic id or type-library id read the files
 * in turn and return the first match, so in standard() the user's file shadows the build tree's.
 * Loaded libraries sit in a process-wide, mutex-guarded table and are never unloaded, and the
 * loader's message is kept for each refused file. After a failed create, failureReason and
 * filesLookedIn rebuild a readable explanation by looking the class up again.
 */
#include "automation/ClassRegistry.h"

#include "automation/ControlBase.h"

#include "common/FileReader.h"
#include "common/SettingsStore.h"
#include "RegistryFormat.h"

#include <dlfcn.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace r41::automation {
namespace {

// Process-wide library state keyed by the path's string form, so two spellings of one file are
// separate keys; the mutex guards both maps.
struct LoadedLibraries {
    std::mutex mutex;
    std::map<std::string, void*> loaded;
    std::map<std::string, std::string> refused;  // the loader's reason, by file
};

LoadedLibraries& libraries()
{
    // A function-local static is initialised once even when first reached from several threads.
    static LoadedLibraries instance;
    return instance;
}

// Loads a library once per process; libraries stay loaded (objects of theirs may
// live anywhere in the host). nullptr when it cannot be loaded, the loader's
// reason kept for loadFailure().
void* loadLibrary(const fs::path& file)
{
    LoadedLibraries& all = libraries();
    std::lock_guard lock(all.mutex);
    auto it = all.loaded.find(file.string());
    if (it != all.loaded.end())
        return it->second;
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol is refused
    // here rather than at its first call; RTLD_LOCAL keeps its symbols from resolving those of
    // libraries loaded later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        all.loaded.emplace(file.string(), handle);
        // Drops a reason left by an earlier failed attempt at the same file.
        all.refused.erase(file.string());
    } else {
        const char* reason = ::dlerror();
        all.refused[file.string()] = reason ? reason : "the loader gave no reason";
    }
    return handle;
}

std::string loadFailure(const fs::path& file)
{
    LoadedLibraries& all = libraries();
    std::lock_guard lock(all.mutex);
    const auto it = all.refused.find(file.string());
    // The fallback text covers a file that was never attempted, or one whose load succeeded.
    return it != all.refused.end() ? it->second : std::string("it was not loaded");
}

// What a reader of a registry file meets: nothing when it can be read, else
// why not ("Permission denied", "No such file or directory", "Not a regular
// file: a pipe"), as the settings reader refuses it.
std::string unreadable(const fs::path& file)
{
    const FileReader reader(file, SettingsStore::kLargestFile);
    return reader.isOpen() ? std::string() : readRefusalReason(reader.refusal());
}

// A relative name is taken from the registry file's folder: "libx.so" in "/opt/r/lib/classes.ini"
// gives "/opt/r/lib/libx.so", and "../a/./b.so" normalises to "/opt/r/a/b.so"; absolute names are
// only normalised.
fs::path resolveLibrary(const std::string& text, const fs::path& registryFile)
{
    fs::path library(text);
    if (library.is_relative())
        library = registryFile.parent_path() / library;
    return library.lexically_normal();
}

// The from_chars result is ignored, so text that does not start with a digit, or overflows 32
// bits, yields 0, and "12abc" yields 12.
std::uint32_t parseUnsigned(const std::string& text)
{
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Returns nothing when the class section is empty or absent, or names no library. Keys match
// ignoring case, and a key listed twice keeps its last value.
std::optional<ClassEntry> readClass(const fs::path& registryFile, const Guid& classId)
{
    const SettingsStore store = SettingsStore::atFile(registryFile);
    const auto values = store.entries(registry_format::classSection(classId));
    if (values.empty())
        return std::nullopt;
    ClassEntry entry;
    entry.classId = classId;
    bool hasLibrary = false;
    for (const auto& [key, value] : values) {
        if (namesEqualIgnoringCase(key, "ProgId"))
            entry.progId = value;
        else if (namesEqualIgnoringCase(key, "Name"))
            entry.name = value;
        else if (namesEqualIgnoringCase(key, "Library")) {
            entry.library = resolveLibrary(value, registryFile);
            // Judged on the raw text, because resolving an empty value would still produce a
            // non-empty path: the registry file's folder.
            hasLibrary = !value.empty();
        } else if (namesEqualIgnoringCase(key, "Threading"))
            entry.threading = value;
        else if (namesEqualIgnoringCase(key, "MiscStatus"))
            entry.miscStatus = parseUnsigned(value);
        else if (namesEqualIgnoringCase(key, "TypeLibrary"))
            entry.typeLibrary = Guid::parse(value).value_or(Guid{});
    }
    // Without a library the entry counts as absent, so findClass goes on to the next file.
    if (!hasLibrary)
        return std::nullopt;
    return entry;
}

// Loads the entry's library and creates the object through its class factory.
HResult createFromEntry(const ClassEntry& entry, ControlPtr* out)
{
    void* handle = loadLibrary(entry.library);
    if (!handle)
        return kLibraryNotFound;
    // A library that loads but lacks the factory symbol is reported apart from one that cannot
    // load, which libraryFailure relies on.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, kGetClassObjectSymbol));
    if (!getClassObject)
        return kErrorInLibrary;
    ClassFactory* factory = nullptr;
    const HResult hr = getClassObject(&entry.classId, &factory);
    // A failure code from the library passes through unchanged; success with no factory becomes
    // kClassNotAvailable.
    if (failed(hr))
        return hr;
    if (!factory)
        return kClassNotAvailable;
    return factory->createInstance(out);
}

HResult callEntryPoint(const fs::path& library, const char* symbol, const fs::path& registryFile)
{
    // A bare file name passed to dlopen would be searched for along the library search path; made
    // absolute, it is taken from the current directory and gets the same table key as other
    // spellings of that path.
    void* handle = loadLibrary(fs::absolute(library));
    if (!handle)
        return kLibraryNotFound;
    auto entry = reinterpret_cast<RegisterServerFn>(::dlsym(handle, symbol));
    if (!entry)
        return kErrorInLibrary;
    // The target stays set while the entry point runs and is restored when this object is
    // destroyed after it returns; an empty registryFile means the user's file.
    ScopedRegistrationTarget target(registryFile.empty() ? ClassRegistry::userRegistryFile() : registryFile);
    return entry();
}

}  // namespace


fs::path ClassRegistry::userRegistryFile() { return configFolder() / "classes.ini"; }

// Places the build registry beside the program: "/opt/r/bin/tool" gives
// "/opt/r/lib/r41-classes.ini". Returns empty when /proc/self/exe cannot be read.
fs::path ClassRegistry::buildRegistryFile()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (program.parent_path() / ".." / "lib" / "r41-classes.ini").lexically_normal();
}

ClassRegistry ClassRegistry::standard()
{
    // The user's file first, so its entries override the build tree's.
    std::vector<fs::path> files{userRegistryFile()};
    fs::path build = buildRegistryFile();
    if (!build.empty())
        files.push_back(std::move(build));
    return ClassRegistry(std::move(files));
}

ClassRegistry::ClassRegistry(std::vector<fs::path> files) : files_(std::move(files)) {}

std::optional<ClassEntry> ClassRegistry::findClass(const Guid& classId) const
{
    for (const fs::path& file : files_)
        if (auto entry = readClass(file, classId))
            return entry;
    return std::nullopt;
}

// The id found through a file's ProgId section is resolved against every file, not only that one.
// An unparseable or unregistered id moves the search to the next file.
std::optional<ClassEntry> ClassRegistry::findProgId(std::string_view progId) const
{
    if (progId.empty())
        return std::nullopt;
    for (const fs::path& file : files_) {
        const auto named = SettingsStore::atFile(file).read(registry_format::progIdSection(progId), "Class");
        if (!named)
            continue;
        if (auto id = Guid::parse(*named))
            if (auto entry = findClass(*id))
                return entry;
    }
    return std::nullopt;
}

// Unlike a class, a type library needs no Library key. Version "2.5" gives 2 and 5, and "3" leaves
// the minor version at its default. The cast keeps the value modulo 65536, so 70000 becomes 4464.
std::optional<TypeLibraryEntry> ClassRegistry::findTypeLibrary(const Guid& id) const
{
    for (const fs::path& file : files_) {
        const auto values = SettingsStore::atFile(file).entries(registry_format::typeLibrarySection(id));
        if (values.empty())
            continue;
        TypeLibraryEntry entry;
        entry.id = id;
        for (const auto& [key, value] : values) {
            if (namesEqualIgnoringCase(key, "Name"))
                entry.name = value;
            else if (namesEqualIgnoringCase(key, "Version")) {
                const auto dot = value.find('.');
                entry.majorVersion = static_cast<std::uint16_t>(parseUnsigned(value.substr(0, dot)));
                if (dot != std::string::npos)
                    entry.minorVersion = static_cast<std::uint16_t>(parseUnsigned(value.substr(dot + 1)));
            } else if (namesEqualIgnoringCase(key, "HelpString"))
                entry.helpString = value;
            else if (namesEqualIgnoringCase(key, "HelpFile"))
                entry.helpFile = value;
            else if (namesEqualIgnoringCase(key, "Library"))
                entry.library = resolveLibrary(value, file);
        }
        return entry;
    }
    return std::nullopt;
}

HResult ClassRegistry::create(const Guid& classId, ControlPtr* out) const
{
    // A null out is refused before any file is read.
    if (!out)
        return kPointer;
    const auto entry = findClass(classId);
    return entry ? createFromEntry(*entry, out) : kClassNotRegistered;
}

HResult ClassRegistry::create(std::string_view name, ControlPtr* out) const
{
    if (!out)
        return kPointer;
    // A leading brace means a class id; if it does not parse, the name is not retried as a
    // programmatic id. An empty name goes to findProgId, which finds nothing, giving
    // kBadClassString.
    if (!name.empty() && name.front() == '{') {
        const auto id = Guid::parse(name);
        return id ? create(*id, out) : kBadClassString;
    }
    const auto entry = findProgId(name);
    return entry ? createFromEntry(*entry, out) : kBadClassString;
}

// Called after a lookup has failed, so every readable file is described as naming no such class,
// e.g. "a.ini: Permission denied; b.ini: names no such class".
std::string ClassRegistry::filesLookedIn() const
{
    std::string text;
    for (const fs::path& file : files_) {
        const std::string reason = unreadable(file);
        text += (text.empty() ? "" : "; ") + file.string() + ": " +
                (reason.empty() ? std::string("names no such class") : reason);
    }
    return text.empty() ? std::string("no registry file") : text;
}

std::string ClassRegistry::libraryFailure(const ClassEntry& entry, HResult hr) const
{
    const std::string library = "its library " + entry.library.string();
    if (hr == kLibraryNotFound)
        return library + " cannot be loaded: " + loadFailure(entry.library);
    if (hr == kErrorInLibrary)
        return library + " has no entry point " + kGetClassObjectSymbol;
    // Room for "0x", eight hex digits and the terminator; a code of 5 prints as "0x00000005".
    char code[16];
    std::snprintf(code, sizeof code, "0x%08" PRIX32, static_cast<std::uint32_t>(hr));
    return library + " did not make the object (" + code + ")";
}

std::string ClassRegistry::failureReason(const Guid& classId, HResult hr) const
{
    const std::string name = "the class " + classId.toString();
    if (hr == kClassNotRegistered || hr == kBadClassString)
        return name + " is registered in none of the class registries (" + filesLookedIn() + ")";
    // The class is looked up again, so the text reflects the files as they are now; if the entry
    // has vanished since create, it says so.
    if (const auto entry = findClass(classId))
        return libraryFailure(*entry, hr);
    return name + " is no longer registered (" + filesLookedIn() + ")";
}

std::string ClassRegistry::failureReason(std::string_view progIdOrClassId, HResult hr) const
{
    if (!progIdOrClassId.empty() && progIdOrClassId.front() == '{') {
        if (const auto id = Guid::parse(progIdOrClassId))
            return failureReason(*id, hr);
        return std::string(progIdOrClassId) + " is not a class id";
    }
    const std::string name(progIdOrClassId);
    // kBadClassString on this path means the name was not found, so no entry is consulted for it.
    if (const auto entry = findProgId(progIdOrClassId); entry && hr != kBadClassString)
        return libraryFailure(*entry, hr);
    return name + " is registered in none of the class registries (" + filesLookedIn() + ")";
}

HResult createControl(const Guid& classId, ControlPtr* out)
{
    // Each call builds a fresh registry, so edits to the files are picked up and /proc is read
    // again.
    return ClassRegistry::standard().create(classId, out);
}

HResult createControl(std::string_view progIdOrClassId, ControlPtr* out)
{
    return ClassRegistry::standard().create(progIdOrClassId, out);
}

HResult registerLibraryFile(const fs::path& library, const fs::path& registryFile)
{
    // The library's own register entry point writes its entries into the target file set by
    // callEntryPoint.
    return callEntryPoint(library, kRegisterServerSymbol, registryFile);
}

HResult unregisterLibraryFile(const fs::path& library, const fs::path& registryFile)
{
    return callEntryPoint(library, kUnregisterServerSymbol, registryFile);
}

}  // namespace r41::automation
