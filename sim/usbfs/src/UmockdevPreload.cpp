#include "sim/UmockdevPreload.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace sim {

namespace {

constexpr const char* kLibrary = "libumockdev-preload.so.0";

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
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libumockdev-preload") != std::string::npos)
            return true;
    return false;
}

void restartWithUmockdevPreload(char** argv)
{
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
