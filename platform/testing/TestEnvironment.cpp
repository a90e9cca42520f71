/*
 * Gives each test process its own temporary tree with config, run and home folders, and points the
 * XDG variables and HOME at them. setUp must come first, because root stays empty until it runs.
 * tearDown deletes the whole tree, including the folders makeTempDir made in it.
 */
#include "testing/TestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

fs::path& rootPath()
{
    static fs::path path;
    return path;
}

fs::path fromEnvironment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return fs::path(value && *value ? value : fallback);
}

}  // namespace

void TestEnvironment::setUp()
{
    std::string pattern = (fs::temp_directory_path() / "r41-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the folder it
    // made.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test folder");
    rootPath() = pattern;

    fs::create_directories(configHome());
    fs::create_directories(runtimeDir());
    // The runtime folder is limited to its owner, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(root() / "home");

    ::setenv("R41_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("HOME", (root() / "home").c_str(), 1);
    ::unsetenv("R41_DEVHOST_SOCKET");
    ::setenv("R41_SOURCE_DIR", R41_DEFAULT_SOURCE_DIR, 0);
    ::setenv("R41_BUILD_DIR", R41_DEFAULT_BUILD_DIR, 0);
    // A platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void TestEnvironment::tearDown()
{
    std::error_code ignored;
    // If setUp never reached the assignment, the path is empty and nothing is removed; removal
    // errors are ignored.
    if (!rootPath().empty())
        fs::remove_all(rootPath(), ignored);
}

fs::path TestEnvironment::root() { return rootPath(); }
fs::path TestEnvironment::configHome() { return root() / "config"; }
fs::path TestEnvironment::runtimeDir() { return root() / "run"; }
// Unset or empty falls back to the current directory.
fs::path TestEnvironment::sourceDir() { return fromEnvironment("R41_SOURCE_DIR", "."); }
fs::path TestEnvironment::buildDir() { return fromEnvironment("R41_BUILD_DIR", "."); }

fs::path TestEnvironment::makeTempDir(const std::string& prefix)
{
    // The atomic counter keeps names unique within the process, and the first call gives
    // "<prefix>-1". The folders lie under root, so tearDown removes them.
    static std::atomic<int> counter{0};
    fs::path dir = root() / (prefix + "-" + std::to_string(++counter));
    fs::create_directories(dir);
    return dir;
}

}  // namespace testing_support
