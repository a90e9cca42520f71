#pragma once
// A control library: a shared library that holds control classes, describes them
// (type library and classes), and exports four entry points with C linkage:
//
//   std::int32_t r41_register_server(void)
//       Registers the type library, then each class, into the class registry
//       (registrationTarget()). Fails with kSelfRegTypeLibrary (0x80040200) when the
//       type library cannot be registered, with kSelfRegClass (0x80040201) when a
//       class cannot be; kOk otherwise.
//   std::int32_t r41_unregister_server(void)
//       Removes the type library, then the classes, in the same order and with the
//       same failure codes. Removing what is not registered succeeds.
//   std::int32_t r41_get_class_object(const Guid* classId, ClassFactory** factory)
//       The class factory of a class of this library (kClassNotAvailable when it has
//       none). Factories live as long as the process; the caller does not free them.
//   std::int32_t r41_can_unload_now(void)
//       Always kFalse: control libraries stay loaded until the process ends.
//
// A library writes one line to get all four:
//
//   static const r41::automation::ControlLibraryInfo& sampleLibrary()
//   {
//       static const r41::automation::ControlLibraryInfo info{
//           {kTypeLibId, "SAMPLELib", 1, 0, "Sample control module", "Sample.hlp"},
//           {{kClassId, "SAMPLE.SampleCtrl.1", "Sample Control", "Apartment", 0x20591,
//             &r41::automation::makeControl<CSampleCtrl>}},
//       };
//       return info;
//   }
//   R41_CONTROL_LIBRARY(sampleLibrary)
//
// and is built with r41_add_control() (platform/automation/R41Control.cmake), which
// also registers it into the build tree's registry.

#include "automation/Control.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace r41::automation {

struct TypeLibraryInfo {
    Guid id;
    std::string name;             // e.g. "SAMPLELib"
    std::uint16_t majorVersion = 1;
    std::uint16_t minorVersion = 0;
    std::string helpString;
    std::string helpFile;
};

struct ClassInfo {
    Guid classId;
    std::string progId;           // programmatic id, e.g. "SAMPLE.SampleCtrl.1" (may be empty)
    std::string name;             // user type name, e.g. "Sample Control"
    std::string threading = "Apartment";
    std::uint32_t miscStatus = 0;
    // Creates an object of the class on the calling thread; empty for a class with no
    // object to create here (its factory fails with kClassNotAvailable).
    std::function<ControlPtr()> create;
};

struct ControlLibraryInfo {
    TypeLibraryInfo typeLibrary;
    std::vector<ClassInfo> classes;
};

template <class C>
ControlPtr makeControl()
{
    return std::make_unique<C>();
}

class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    // A new object of the class, created on the calling thread, which becomes its
    // host thread. kPointer for a null `out`; kClassNotAvailable when the class has
    // no object; kException when construction threw.
    virtual HResult createInstance(ControlPtr* out) = 0;
    virtual Guid classId() const = 0;
};

// Names of the entry points (for dlsym) and their types.
inline constexpr const char* kRegisterServerSymbol = "r41_register_server";
inline constexpr const char* kUnregisterServerSymbol = "r41_unregister_server";
inline constexpr const char* kGetClassObjectSymbol = "r41_get_class_object";
inline constexpr const char* kCanUnloadNowSymbol = "r41_can_unload_now";
using RegisterServerFn = std::int32_t (*)();
using UnregisterServerFn = std::int32_t (*)();
using GetClassObjectFn = std::int32_t (*)(const Guid*, ClassFactory**);
using CanUnloadNowFn = std::int32_t (*)();

// The registry file the entry points write: the one set by
// ScopedRegistrationTarget when there is one in this process, else the per-user
// registry (ClassRegistry::userRegistryFile()).
std::filesystem::path registrationTarget();

// Makes the entry points of every library in this process write `registryFile`
// while it lives (used by the build step and by tests). Not nestable across threads.
class ScopedRegistrationTarget {
public:
    explicit ScopedRegistrationTarget(std::filesystem::path registryFile);
    ~ScopedRegistrationTarget();
    ScopedRegistrationTarget(const ScopedRegistrationTarget&) = delete;
    ScopedRegistrationTarget& operator=(const ScopedRegistrationTarget&) = delete;

private:
    std::filesystem::path previous_;
};

// What the entry points do, callable directly.
// Registers the library (whose file is `libraryFile`) into `registryFile`. When the
// library file lies in the registry file's folder it is recorded by its bare name
// (so a build tree's registry stays valid when the tree moves), else by its
// absolute path. Validity: a null type library id fails with kSelfRegTypeLibrary; a
// null class id or a programmatic id that is not 1-39 characters of letters, digits
// and "." (not starting with a digit) fails with kSelfRegClass; so does a file
// that cannot be written (at the step that fails).
HResult registerControlLibrary(const ControlLibraryInfo& info, const std::filesystem::path& libraryFile,
                               const std::filesystem::path& registryFile);
HResult unregisterControlLibrary(const ControlLibraryInfo& info, const std::filesystem::path& registryFile);

// Helpers behind R41_CONTROL_LIBRARY. `addressInLibrary` is any address inside the
// library (its file is found from it).
HResult registerServer(const ControlLibraryInfo& info, const void* addressInLibrary);
HResult unregisterServer(const ControlLibraryInfo& info);
HResult getClassObject(const ControlLibraryInfo& info, const Guid* classId, ClassFactory** factory);

// The file of the loaded module that contains `address`; empty when unknown.
std::filesystem::path moduleFileOf(const void* address);

}  // namespace r41::automation

#define R41_CONTROL_LIBRARY(libraryInfoFunction)                                                  \
    extern "C" __attribute__((visibility("default"))) std::int32_t r41_register_server()        \
    {                                                                                             \
        const auto& info = libraryInfoFunction();                                                 \
        return ::r41::automation::registerServer(info, static_cast<const void*>(&info));          \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) std::int32_t r41_unregister_server()      \
    {                                                                                             \
        return ::r41::automation::unregisterServer(libraryInfoFunction());                        \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) std::int32_t r41_get_class_object(        \
        const ::r41::automation::Guid* classId, ::r41::automation::ClassFactory** factory)       \
    {                                                                                             \
        return ::r41::automation::getClassObject(libraryInfoFunction(), classId, factory);        \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) std::int32_t r41_can_unload_now()         \
    {                                                                                             \
        return ::r41::automation::kFalse;                                                         \
    }
