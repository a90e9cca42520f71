#pragma once
// The class registry: which library holds a class, found by class id or by
// programmatic id; and the creation of controls through it.
//
// Registry files (INI files written by the libraries' register entry points):
//   per-user   <config folder>/classes.ini, the config folder of SettingsStore.h
//              ($R41_CONFIG_HOME/r41, else $XDG_CONFIG_HOME/r41, else ~/.config/r41);
//              private to its user, as the settings are (mode 0600)
//   build tree <folder of the running program>/../lib/r41-classes.ini: every control
//              library built with r41_add_control() is registered there by the
//              build, so programs and tests of a fresh build find the project's own
//              controls with no registration step. It holds no secret and every
//              user's programs read it: it is made readable by all (0644 less the
//              umask), as is any registry file other than the per-user one.
// ClassRegistry::standard() looks in the per-user file first, then in the build
// tree's. Programmatic ids and class ids match ignoring case.
//
// Creating a control loads its library (once per process; libraries stay loaded),
// asks it for the class factory and creates the object on the calling thread,
// which becomes the control's host thread.

#include "automation/ControlLibrary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace r41::automation {

struct ClassEntry {
    Guid classId;
    std::string progId;
    std::string name;
    std::filesystem::path library;  // absolute (resolved against the registry file's folder)
    std::string threading;
    std::uint32_t miscStatus = 0;
    Guid typeLibrary;
};

struct TypeLibraryEntry {
    Guid id;
    std::string name;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::string helpString;
    std::string helpFile;
    std::filesystem::path library;
};

class ClassRegistry {
public:
    static std::filesystem::path userRegistryFile();
    static std::filesystem::path buildRegistryFile();
    static ClassRegistry standard();  // per-user, then build tree

    explicit ClassRegistry(std::vector<std::filesystem::path> files);
    const std::vector<std::filesystem::path>& files() const { return files_; }

    std::optional<ClassEntry> findClass(const Guid& classId) const;
    std::optional<ClassEntry> findProgId(std::string_view progId) const;
    std::optional<TypeLibraryEntry> findTypeLibrary(const Guid& id) const;

    // kClassNotRegistered when no file names the class, kLibraryNotFound when its
    // library cannot be loaded, kErrorInLibrary when it lacks r41_get_class_object,
    // else what the library's factory answers.
    HResult create(const Guid& classId, ControlPtr* out) const;
    // `name` is a programmatic id or a class id in braces; kBadClassString when it
    // is neither a class id nor a registered programmatic id.
    HResult create(std::string_view name, ControlPtr* out) const;

    // Why create(name) failed with `hr`, in words a user can act on: the class
    // named in no registry file, with each file that could not be read and the
    // system's reason (another user's private registry, a missing file); or its
    // library, with the reason it could not be loaded or made no object.
    std::string failureReason(std::string_view progIdOrClassId, HResult hr) const;
    std::string failureReason(const Guid& classId, HResult hr) const;

private:
    // Each registry file and what a reader meets there: that it names no such
    // class, or why it cannot be read.
    std::string filesLookedIn() const;
    std::string libraryFailure(const ClassEntry& entry, HResult hr) const;

    std::vector<std::filesystem::path> files_;
};

// Creation through ClassRegistry::standard().
HResult createControl(const Guid& classId, ControlPtr* out);
HResult createControl(std::string_view progIdOrClassId, ControlPtr* out);

// Loads a library file and calls its register / unregister entry point with the
// entry points writing `registryFile` (the per-user registry when empty).
// kLibraryNotFound / kErrorInLibrary when the file cannot be loaded or lacks the
// entry point; otherwise the entry point's result.
HResult registerLibraryFile(const std::filesystem::path& library,
                            const std::filesystem::path& registryFile = {});
HResult unregisterLibraryFile(const std::filesystem::path& library,
                              const std::filesystem::path& registryFile = {});

}  // namespace r41::automation
