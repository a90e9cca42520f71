#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Every test process runs in a private temporary folder: settings, the class
// registry, the runtime folder (sockets, lock files) and the home folder all
// point into it, so no test touches the user's files or another test's.
//
//   root()          the temporary folder of this process
//   configHome()    R41_CONFIG_HOME and XDG_CONFIG_HOME
//   runtimeDir()    XDG_RUNTIME_DIR (mode 0700)
//   sourceDir()     the source tree (R41_SOURCE_DIR), for test data
//   buildDir()      the build tree (R41_BUILD_DIR), for programs and libraries
class TestEnvironment {
public:
    static void setUp();     // called once by the shared main, before any test
    static void tearDown();  // removes the folder

    static std::filesystem::path root();
    static std::filesystem::path configHome();
    static std::filesystem::path runtimeDir();
    static std::filesystem::path sourceDir();
    static std::filesystem::path buildDir();

    // A fresh, empty folder below root() for one test.
    static std::filesystem::path makeTempDir(const std::string& prefix);
};

}  // namespace testing_support
