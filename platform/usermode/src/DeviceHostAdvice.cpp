#include "usermode/DeviceHostAdvice.h"

#include <filesystem>
#include <system_error>

namespace devhost {
namespace {

// The device host program beside the running program, where the build puts both;
// its bare name when it is not there.
std::string hostProgram()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path host = program.parent_path() / "r41-devhost";
    return !ec && std::filesystem::exists(host, ec) ? host.string() : std::string("r41-devhost");
}

}  // namespace

std::string startDeviceHostAdvice()
{
    const std::string host = hostProgram();
    return "Start one with " + host + " --simulate 1 (a simulated R41) or " + host +
           " --usb VID:PID (the instruments of that USB identity)";
}

}  // namespace devhost
