#include "sim/UmockdevPreload.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace sim {

namespace {

// Loaded by the full path where the build found it, never by a name that
// LD_LIBRARY_PATH could lead elsewhere.
constexpr const char* kLibrary = R41_UMOCKDEV_PRELOAD;

// The file of a line of /proc/self/maps (its sixth field), or empty.
std::string mappedFile(const std::string& line)
{
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    std::string file;
    fields >> std::ws;
    std::getline(fields, file);
    return file;
}

void prepend(const char* name, const std::string& value, char separator)
{
    const char* current = std::getenv(name);
    std::string text = value;
    if (current != nullptr && *current != '\0')
        text += separator + std::string(current);
    setenv(name, text.c_str(), 1);
}

}  // namespace

bool umockdevPreloadActive()
{
    // The maps name each file by its canonical path.
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(kLibrary, error);
    if (error)
        return false;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (mappedFile(line) == library.string())
            return true;
    return false;
}

void restartWithUmockdevPreload(char** argv)
{
    if (::access(kLibrary, R_OK) != 0) {
        std::fprintf(stderr, "%s is not there: is the umockdev package installed?\n", kLibrary);
        return;
    }
    if (std::getenv("R41_UMOCKDEV_RESTARTED") != nullptr) {
        std::fprintf(stderr, "%s was preloaded but is not loaded: is the umockdev package installed?\n", kLibrary);
        return;
    }
    setenv("R41_UMOCKDEV_RESTARTED", "1", 1);
    prepend("LD_PRELOAD", kLibrary, ':');
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? asan : "";
    options += std::string(options.empty() ? "" : ":") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("cannot start again with libumockdev-preload");
}

}  // namespace sim
