#include "automation/ControlLibrary.h"

#include "automation/ClassRegistry.h"
#include "common/FileReader.h"
#include "common/PathText.h"
#include "common/ProcessUmask.h"
#include "common/SettingsStore.h"
#include "RegistryFormat.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace r41::automation {
namespace {

std::mutex& targetMutex()
{
    static std::mutex mutex;
    return mutex;
}

fs::path& targetOverride()
{
    static fs::path path;
    return path;
}

// 1 to 39 characters of letters, digits and "."; not starting with a digit.
bool isValidProgId(std::string_view progId)
{
    if (progId.empty() || progId.size() > 39 || (progId[0] >= '0' && progId[0] <= '9'))
        return false;
    for (char c : progId) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// The library as the registry records it: its bare name when it lies in the
// registry file's folder, else its absolute path.
std::string libraryText(const fs::path& libraryFile, const fs::path& registryFile)
{
    const fs::path library = canonicalPath(libraryFile);
    if (library.parent_path() == canonicalPath(fs::absolute(registryFile).parent_path()))
        return library.filename().string();
    return library.string();
}

// A registry other than the user's own (the build tree's) is read by the programs
// of every user and names only libraries and classes: it is made readable by
// all, as far as the umask lets a new file be read (0644 less the umask), also
// when an earlier write left it private. (The settings writer makes new files
// private, 0600, and keeps an existing file's bits.) Only a regular file of this
// user's is changed, judged on what was opened: it is opened as the reader of
// files read by name opens it (common/FileReader.h), in the folder reached by
// the rule for links in shared folders, so that another user's link on the way
// is not followed, even one swapped in after the registry was written; a link
// in its place is left alone.
void makeReadableByAll(const fs::path& registryFile)
{
    if (registryFile.empty() || samePath(registryFile, ClassRegistry::userRegistryFile()))
        return;
    const FileReader registry(registryFile, SettingsStore::kLargestFile, FileReader::Owner::Anyone,
                              FileReader::LinkAtTheName::Refused);
    if (!registry.isOpen() || registry.info().st_uid != ::geteuid())
        return;
    const mode_t bits = registry.info().st_mode & 07777;
    const mode_t wanted = bits | (0444 & ~r41::processUmask().value_or(022));
    if (wanted != bits)
        ::fchmod(registry.descriptor(), wanted);
}

class Factory final : public ClassFactory {
public:
    explicit Factory(const ClassInfo& info) : info_(info) {}

    HResult createInstance(ControlPtr* out) override
    {
        if (!out)
            return kPointer;
        if (!info_.create)
            return kClassNotAvailable;
        try {
            *out = info_.create();
        } catch (...) {
            return kException;
        }
        return *out ? kOk : kFail;
    }

    Guid classId() const override { return info_.classId; }

private:
    const ClassInfo& info_;
};

}  // namespace

fs::path registrationTarget()
{
    std::lock_guard lock(targetMutex());
    if (!targetOverride().empty())
        return targetOverride();
    return ClassRegistry::userRegistryFile();
}

ScopedRegistrationTarget::ScopedRegistrationTarget(fs::path registryFile)
{
    std::lock_guard lock(targetMutex());
    previous_ = targetOverride();
    targetOverride() = std::move(registryFile);
}

ScopedRegistrationTarget::~ScopedRegistrationTarget()
{
    std::lock_guard lock(targetMutex());
    targetOverride() = previous_;
}

HResult registerControlLibrary(const ControlLibraryInfo& info, const fs::path& libraryFile,
                               const fs::path& registryFile)
{
    using namespace registry_format;
    SettingsStore store = SettingsStore::atFile(registryFile);
    const std::string library = libraryText(libraryFile, registryFile);

    // The type library first.
    const TypeLibraryInfo& typeLibrary = info.typeLibrary;
    if (typeLibrary.id.isNull())
        return kSelfRegTypeLibrary;
    const bool typeLibraryWritten = store.replaceSection(
        typeLibrarySection(typeLibrary.id),
        {{"Name", typeLibrary.name},
         {"Version", std::to_string(typeLibrary.majorVersion) + "." + std::to_string(typeLibrary.minorVersion)},
         {"HelpString", typeLibrary.helpString},
         {"HelpFile", typeLibrary.helpFile},
         {"Library", library}});
    if (!typeLibraryWritten)
        return kSelfRegTypeLibrary;

    // Then the classes.
    for (const ClassInfo& cls : info.classes) {
        if (cls.classId.isNull() || (!cls.progId.empty() && !isValidProgId(cls.progId)))
            return kSelfRegClass;
        const bool classWritten = store.replaceSection(classSection(cls.classId),
                                                       {{"ProgId", cls.progId},
                                                        {"Name", cls.name},
                                                        {"Library", library},
                                                        {"Threading", cls.threading},
                                                        {"MiscStatus", std::to_string(cls.miscStatus)},
                                                        {"TypeLibrary", typeLibrary.id.toString()}});
        if (!classWritten)
            return kSelfRegClass;
        if (!cls.progId.empty() &&
            !store.replaceSection(progIdSection(cls.progId), {{"Class", cls.classId.toString()}}))
            return kSelfRegClass;
    }
    makeReadableByAll(registryFile);
    return kOk;
}

HResult unregisterControlLibrary(const ControlLibraryInfo& info, const fs::path& registryFile)
{
    using namespace registry_format;
    SettingsStore store = SettingsStore::atFile(registryFile);
    if (!store.removeSection(typeLibrarySection(info.typeLibrary.id)))
        return kSelfRegTypeLibrary;
    for (const ClassInfo& cls : info.classes) {
        if (!store.removeSection(classSection(cls.classId)))
            return kSelfRegClass;
        // The programmatic id goes only when it still names this class.
        if (!cls.progId.empty()) {
            const auto named = store.read(progIdSection(cls.progId), "Class");
            const auto namedId = named ? Guid::parse(*named) : std::nullopt;
            if (namedId && *namedId == cls.classId && !store.removeSection(progIdSection(cls.progId)))
                return kSelfRegClass;
        }
    }
    makeReadableByAll(registryFile);
    return kOk;
}

fs::path moduleFileOf(const void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return {};
    return canonicalPath(info.dli_fname);
}

HResult registerServer(const ControlLibraryInfo& info, const void* addressInLibrary)
{
    const fs::path library = moduleFileOf(addressInLibrary);
    if (library.empty())
        return kSelfRegTypeLibrary;
    return registerControlLibrary(info, library, registrationTarget());
}

HResult unregisterServer(const ControlLibraryInfo& info)
{
    return unregisterControlLibrary(info, registrationTarget());
}

HResult getClassObject(const ControlLibraryInfo& info, const Guid* classId, ClassFactory** factory)
{
    if (!classId || !factory)
        return kPointer;
    *factory = nullptr;
    static std::mutex mutex;
    static std::map<const ClassInfo*, std::unique_ptr<Factory>> factories;
    for (const ClassInfo& cls : info.classes) {
        if (cls.classId != *classId)
            continue;
        std::lock_guard lock(mutex);
        auto& slot = factories[&cls];
        if (!slot)
            slot = std::make_unique<Factory>(cls);
        *factory = slot.get();
        return kOk;
    }
    return kClassNotAvailable;
}

}  // namespace r41::automation
