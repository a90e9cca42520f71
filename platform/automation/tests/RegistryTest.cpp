// Self-registration, the class registry and creation through it.

#include "TestControlIds.h"

#include "automation/ClassRegistry.h"
#include "automation/ControlHandle.h"
#include "common/SettingsStore.h"
#include "testing/OrdinaryUser.h"
#include "testing/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace r41::automation;
using namespace test_control;
using testing_support::TestEnvironment;
using ::testing::HasSubstr;

// The path of the test control's library, supplied by the build through R41_TEST_CONTROL_FILE.
const fs::path kLibrary = R41_TEST_CONTROL_FILE;

class RegistryTest : public ::testing::Test {
protected:
    // Each test starts and ends without a per-user registry file, so no registration carries over
    // from one test to the next.
    void SetUp() override { fs::remove(ClassRegistry::userRegistryFile()); }
    void TearDown() override { fs::remove(ClassRegistry::userRegistryFile()); }

    // A registry that looks only in the per-user file and leaves the build registry out of
    // lookups.
    static ClassRegistry userOnly() { return ClassRegistry({ClassRegistry::userRegistryFile()}); }

    // Writes a regular file and returns a path that uses that file as a folder, so any attempt to
    // write a registry at the returned path fails.
    static fs::path unwritableRegistry()
    {
        const fs::path blocker = TestEnvironment::makeTempDir("blocked") / "a-file";
        std::ofstream(blocker) << "x";
        return blocker / "classes.ini";
    }
};

TEST_F(RegistryTest, AFreshBuildFindsItsOwnControlsWithoutRegistration)
{
    // Nothing is registered per user, so the class found below can only come from the build
    // registry.
    EXPECT_FALSE(fs::exists(ClassRegistry::userRegistryFile()));
    const fs::path buildRegistry = ClassRegistry::buildRegistryFile();
    ASSERT_TRUE(fs::exists(buildRegistry)) << buildRegistry;

    const auto entry = ClassRegistry::standard().findClass(kClassId);
    ASSERT_TRUE(entry);
    // The entry resolves to the same library file, even though the build registry stores only its
    // bare name.
    EXPECT_EQ(entry->library.filename(), kLibrary.filename());
    EXPECT_TRUE(fs::equivalent(entry->library, kLibrary));

    // The build registry names libraries beside it by their bare names.
    std::ifstream in(buildRegistry);
    std::stringstream text;
    text << in.rdbuf();
    // The search includes the trailing newline, so the bare file name must make up the whole value
    // on its line.
    EXPECT_NE(text.str().find("Library=" + kLibrary.filename().string() + "\n"), std::string::npos);

    ControlHandle control;
    ASSERT_EQ(control.create(kProgId), kOk);
    EXPECT_EQ(control.call<std::int16_t>(kEcho16, std::int16_t{3}).value, 3);
}

TEST_F(RegistryTest, RegisterCreateAndUnregister)
{
    // With no registry file given, registration writes the per-user file, which lies at
    // configHome/r41/classes.ini.
    ASSERT_EQ(registerLibraryFile(kLibrary), kOk);  // into the per-user registry
    ASSERT_TRUE(fs::exists(ClassRegistry::userRegistryFile()));
    EXPECT_EQ(ClassRegistry::userRegistryFile(), TestEnvironment::configHome() / "r41" / "classes.ini");

    const ClassRegistry registry = userOnly();
    const auto entry = registry.findClass(kClassId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->progId, kProgId);
    EXPECT_EQ(entry->name, "Test Control");
    EXPECT_EQ(entry->threading, "Apartment");
    EXPECT_EQ(entry->miscStatus, 0x20591u);
    EXPECT_EQ(entry->typeLibrary, kTypeLibraryId);
    // Unlike the build registry, the per-user entry records an absolute library path.
    EXPECT_TRUE(entry->library.is_absolute());
    EXPECT_TRUE(fs::equivalent(entry->library, kLibrary));

    const auto typeLibrary = registry.findTypeLibrary(kTypeLibraryId);
    ASSERT_TRUE(typeLibrary);
    EXPECT_EQ(typeLibrary->name, "R41TESTLib");
    EXPECT_EQ(typeLibrary->majorVersion, 1);
    EXPECT_EQ(typeLibrary->minorVersion, 0);
    EXPECT_EQ(typeLibrary->helpString, "Test control module");
    EXPECT_EQ(typeLibrary->helpFile, "Test.hlp");

    // By class id, by programmatic id (any case) and by class id text.
    for (const std::string& name : {std::string(kProgId), std::string("r41test.testctrl.1"), kClassId.toString()}) {
        ControlPtr control;
        ASSERT_EQ(registry.create(name, &control), kOk) << name;
        Variant result;
        const Variant arg[] = {Variant(std::int16_t{9})};
        EXPECT_EQ(control->invoke(kEcho16, InvokeKind::Method, arg, &result), kOk);
        EXPECT_EQ(result.int16(), 9);
    }
    ControlPtr control;
    // The same class also resolves through the Guid overload of create.
    EXPECT_EQ(registry.create(kClassId, &control), kOk);
    EXPECT_EQ(control->classId(), kClassId);

    // A registered class with no object to create here.
    ControlPtr page;
    // The page class is registered without a factory, so it is found but cannot be made, and the
    // output pointer stays empty.
    EXPECT_EQ(registry.create(kPageProgId, &page), kClassNotAvailable);
    EXPECT_FALSE(page);

    // Unregistering removes both classes, the type library and the programmatic id.
    ASSERT_EQ(unregisterLibraryFile(kLibrary), kOk);
    EXPECT_FALSE(registry.findClass(kClassId));
    EXPECT_FALSE(registry.findClass(kPageClassId));
    EXPECT_FALSE(registry.findTypeLibrary(kTypeLibraryId));
    EXPECT_FALSE(registry.findProgId(kProgId));
    ControlPtr gone;
    // By class id, the lookup reports that the class is not registered. By programmatic id, the
    // name no longer resolves to any class, so it counts as a bad class string.
    EXPECT_EQ(registry.create(kClassId, &gone), kClassNotRegistered);
    EXPECT_EQ(registry.create(kProgId, &gone), kBadClassString);
    // After unregistering, the per-user file holds no sections.
    EXPECT_TRUE(r41::SettingsStore::atFile(ClassRegistry::userRegistryFile()).sections().empty());

    // Unregistering what is not registered succeeds; the control made before lives on.
    EXPECT_EQ(unregisterLibraryFile(kLibrary), kOk);
    // The control created earlier still answers a call after its class is gone.
    EXPECT_EQ(control->invoke(kAboutBox, InvokeKind::Method, {}, nullptr), kOk);
}

TEST_F(RegistryTest, ThePerUserRegistryComesFirst)
{
    r41::SettingsStore user = r41::SettingsStore::atFile(ClassRegistry::userRegistryFile());
    // The per-user file gets an entry for the same class that points at a library which does not
    // exist.
    ASSERT_TRUE(user.replaceSection("Class " + kClassId.toString(), {{"Library", "/nonexistent/libgone.so"}}));
    ControlPtr control;
    // standard() and createControl both fail on that library instead of falling back to the build
    // registry's working entry, which shows that the per-user file is consulted first.
    EXPECT_EQ(ClassRegistry::standard().create(kClassId, &control), kLibraryNotFound);
    EXPECT_EQ(createControl(kClassId, &control), kLibraryNotFound);
}

TEST_F(RegistryTest, RegistrationFailuresNameTheStepThatFailed)
{
    // A fresh registry file in its own temporary folder, apart from the per-user one.
    const fs::path file = TestEnvironment::makeTempDir("registry") / "classes.ini";
    ControlLibraryInfo info{{kTypeLibraryId, "LIB", 1, 0, "", ""},
                            {{kClassId, "GOOD.Class.1", "Good", "Apartment", 0, {}}}};

    ControlLibraryInfo noTypeLibrary = info;
    // A null type library id fails at the type library step, which comes before any class is
    // written.
    noTypeLibrary.typeLibrary.id = Guid();
    EXPECT_EQ(registerControlLibrary(noTypeLibrary, kLibrary, file), kSelfRegTypeLibrary);
    EXPECT_FALSE(fs::exists(file));  // nothing of the classes was written

    // Each of these programmatic ids is refused at the class step: one starts with a digit, one
    // holds a space and one is overlong.
    for (const char* badProgId : {"1Starts.With.Digit", "has space", "far.too.long.programmatic.identifier.x.1"}) {
        ControlLibraryInfo badClass = info;
        badClass.classes[0].progId = badProgId;
        EXPECT_EQ(registerControlLibrary(badClass, kLibrary, file), kSelfRegClass) << badProgId;
        // The type library came first and is registered.
        EXPECT_TRUE(ClassRegistry({file}).findTypeLibrary(kTypeLibraryId)) << badProgId;
    }
    ControlLibraryInfo nullClass = info;
    // A null class id is also refused at the class step.
    nullClass.classes[0].classId = Guid();
    EXPECT_EQ(registerControlLibrary(nullClass, kLibrary, file), kSelfRegClass);

    EXPECT_EQ(registerControlLibrary(info, kLibrary, file), kOk);
    // The unaltered info registers and then unregisters in the same file, each returning kOk.
    EXPECT_EQ(unregisterControlLibrary(info, file), kOk);

    const fs::path blocked = unwritableRegistry();
    // When the file cannot be written, the first step, the type library, reports the failure, both
    // for registering and for unregistering.
    EXPECT_EQ(registerControlLibrary(info, kLibrary, blocked), kSelfRegTypeLibrary);
    EXPECT_EQ(unregisterControlLibrary(info, blocked), kSelfRegTypeLibrary);
    // The same through the library's own entry points.
    EXPECT_EQ(registerLibraryFile(kLibrary, blocked), kSelfRegTypeLibrary);
    EXPECT_EQ(unregisterLibraryFile(kLibrary, blocked), kSelfRegTypeLibrary);
}

TEST_F(RegistryTest, LibrariesThatCannotServeAClass)
{
    // A real shared library of the build that is not a control library.
    const fs::path notAControl = kLibrary.parent_path() / "libr41_automation.so";
    ASSERT_TRUE(fs::exists(notAControl));
    // A missing file fails at loading, while a loadable library without the control entry points
    // fails as an error in the library.
    EXPECT_EQ(registerLibraryFile("/nonexistent/libnothing.so"), kLibraryNotFound);
    EXPECT_EQ(registerLibraryFile(notAControl), kErrorInLibrary);

    const fs::path file = TestEnvironment::makeTempDir("registry") / "classes.ini";
    r41::SettingsStore store = r41::SettingsStore::atFile(file);
    // A registry that points the class at that non-control library.
    ASSERT_TRUE(store.replaceSection("Class " + kClassId.toString(), {{"Library", notAControl.string()}}));
    ControlPtr control;
    EXPECT_EQ(ClassRegistry({file}).create(kClassId, &control), kErrorInLibrary);
    // Malformed class id text and an unknown programmatic id both count as bad class strings. The
    // page class id parses, but this file has no entry for it.
    EXPECT_EQ(ClassRegistry({file}).create("{not a class id}", &control), kBadClassString);
    EXPECT_EQ(ClassRegistry({file}).create("NO.Such.Class", &control), kBadClassString);
    EXPECT_EQ(ClassRegistry({file}).create(kPageClassId, &control), kClassNotRegistered);
}

// Returns the permission bits, including the set-id and sticky bits, by masking with 07777;
// returns 0 when stat fails.
mode_t modeOf(const fs::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What another user's program finds in a registry file: the class's name, or why not.
std::string foundByAnotherUser(const fs::path& file)
{
    // Runs the lookup as an ordinary user and returns the class's name, or the failure text that
    // user would see.
    return testing_support::asOrdinaryUser([&] {
        const ClassRegistry registry({file});
        const auto entry = registry.findClass(kClassId);
        return entry ? entry->name : registry.failureReason(kClassId, kClassNotRegistered);
    });
}

// A registry such as the build tree's, written by one user, is read by the programs
// of every user: readable by all as the umask allows, also when an earlier write
// left it private. The per-user registry stays private, as the settings do.
TEST_F(RegistryTest, ARegistryOtherThanTheUsersOwnIsReadByEveryUser)
{
    // A umask of 022 makes the file modes expected below predictable; the previous umask is
    // restored at the end of the test.
    const mode_t umaskBefore = ::umask(022);
    const fs::path folder = testing_support::ordinaryUserFolder("shared-registry");
    // When running as root, the folder is handed to root, so the reading user is not its owner and
    // must rely on the file's mode to read it.
    if (::geteuid() == 0)
        ::chown(folder.c_str(), 0, 0);  // the build's user owns the build tree, not the reader
    const fs::path file = folder / "r41-classes.ini";

    ASSERT_EQ(registerLibraryFile(kLibrary, file), kOk);  // as r41-regsvr --registry does
    // 0666 masked by the umask 022 gives 0644.
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(foundByAnotherUser(file), "Test Control");

    // Private from an earlier build: registering the same again makes it readable.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(registerLibraryFile(kLibrary, file), kOk);
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(foundByAnotherUser(file), "Test Control");
    ASSERT_EQ(unregisterLibraryFile(kLibrary, file), kOk);
    // Unregistering also leaves the file readable by every user.
    EXPECT_EQ(modeOf(file), 0644u);

    // A umask that keeps others out is followed.
    ::umask(027);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(registerLibraryFile(kLibrary, file), kOk);
    // Under the umask 027, 0666 & ~027 = 0640: the group may read the file, but others may not.
    EXPECT_EQ(modeOf(file), 0640u);
    ::umask(022);

    ASSERT_EQ(registerLibraryFile(kLibrary), kOk);
    // The per-user registry is 0600 even under the umask 022.
    EXPECT_EQ(modeOf(ClassRegistry::userRegistryFile()), 0600u);
    ::umask(umaskBefore);
}

// A control that cannot be created says why, in words the user can act on: each
// registry file looked in with the system's reason, or the library with the loader's.
TEST_F(RegistryTest, AControlThatCannotBeCreatedSaysWhy)
{
    const fs::path folder = TestEnvironment::makeTempDir("why");
    // A file that does not exist, so the system's reason is reported for it.
    const fs::path missingFile = folder / "none.ini";
    const fs::path gone = folder / "gone.ini";
    ASSERT_TRUE(r41::SettingsStore::atFile(gone).replaceSection("Class " + kClassId.toString(),
                                                                {{"Library", "/nonexistent/libgone.so"}}));
    const fs::path notAControl = folder / "not-a-control.ini";
    const fs::path automation = kLibrary.parent_path() / "libr41_automation.so";
    ASSERT_TRUE(r41::SettingsStore::atFile(notAControl)
                    .replaceSection("Class " + kClassId.toString(), {{"Library", automation.string()}}));
    // A file holding only an unrelated section, so it names no such class.
    const fs::path empty = folder / "empty.ini";
    ASSERT_TRUE(r41::SettingsStore::atFile(empty).set("Other", "Key", "1"));
    const fs::path pipe = folder / "pipe.ini";
    // A named pipe, which is refused because it is not a regular file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Each case lists the registry files to search, the name to create and the pieces of text that
    // the failure message must contain.
    struct Case {
        std::vector<fs::path> files;
        std::string name;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {{missingFile, empty},
         kClassId.toString(),
         {"the class " + kClassId.toString() + " is registered in none of the class registries (" +
          missingFile.string() + ": No such file or directory; " + empty.string() + ": names no such class)"}},
        {{empty}, "NO.Such.Class", {"NO.Such.Class is registered in none of the class registries (", empty.string()}},
        {{pipe}, kClassId.toString(), {pipe.string() + ": Not a regular file: a pipe)"}},
        {{gone},
         kClassId.toString(),
         {"its library /nonexistent/libgone.so cannot be loaded: /nonexistent/libgone.so: cannot open shared "
          "object file: No such file or directory"}},
        {{notAControl}, kClassId.toString(), {"its library " + automation.string() + " has no entry point"}},
    };
    for (const Case& c : cases) {
        ControlHandle handle;
        // Each case must fail, and every listed piece must appear in the text from
        // creationFailure.
        EXPECT_TRUE(failed(handle.create(ClassRegistry(c.files), c.name))) << c.name;
        for (const std::string& part : c.said)
            EXPECT_THAT(handle.creationFailure(), HasSubstr(part)) << c.name;
    }
    ControlHandle handle;
    EXPECT_TRUE(failed(handle.create(ClassRegistry({gone}), "{not a class id}")));
    // The message for text that is not a class id names no registry file.
    EXPECT_EQ(handle.creationFailure(), "{not a class id} is not a class id");
    // A later successful create on the same handle clears the failure text.
    ASSERT_EQ(handle.create(kProgId), kOk);
    EXPECT_EQ(handle.creationFailure(), "");

    // Another user's private registry: the path and the system's reason.
    if (::geteuid() == 0) {
        const fs::path shared = testing_support::ordinaryUserFolder("private-registry");
        ::chown(shared.c_str(), 0, 0);
        const fs::path file = shared / "r41-classes.ini";
        ASSERT_EQ(registerLibraryFile(kLibrary, file), kOk);
        // With mode 0600 on a root-owned file, the ordinary user's read fails with Permission
        // denied.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(foundByAnotherUser(file), "the class " + kClassId.toString() +
                                               " is registered in none of the class registries (" + file.string() +
                                               ": Permission denied)");
    }
}

TEST_F(RegistryTest, TheEntryPointsOfAControlLibrary)
{
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps them out of the global
    // namespace, so lookups go through dlsym on this handle.
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(library, kGetClassObjectSymbol));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(::dlsym(library, kCanUnloadNowSymbol));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    // The registration entry points are only checked for presence, never called.
    EXPECT_TRUE(::dlsym(library, kRegisterServerSymbol) && ::dlsym(library, kUnregisterServerSymbol));

    ClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(&kClassId, &factory), kOk);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->classId(), kClassId);
    ClassFactory* again = nullptr;
    EXPECT_EQ(getClassObject(&kClassId, &again), kOk);
    EXPECT_EQ(again, factory);  // one factory per class for the process's life

    ControlPtr control;
    EXPECT_EQ(factory->createInstance(&control), kOk);
    EXPECT_TRUE(control);
    // A null output pointer is refused with kPointer.
    EXPECT_EQ(factory->createInstance(nullptr), kPointer);

    const Guid unknown = Guid::literal("{00000000-0000-0000-0000-000000000001}");
    // An unknown class id fails and resets the output pointer to null.
    EXPECT_EQ(getClassObject(&unknown, &factory), kClassNotAvailable);
    EXPECT_EQ(factory, nullptr);
    // A null class id pointer is refused as well.
    EXPECT_EQ(getClassObject(nullptr, &factory), kPointer);
    EXPECT_EQ(canUnloadNow(), kFalse);
    // Control libraries stay loaded for the process's life: no dlclose.
}

}  // namespace
