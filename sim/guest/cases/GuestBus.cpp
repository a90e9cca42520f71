/*
 * Talks to the test bed's host over a serial line, one request line out and one answer line back.
 * It also reads the guest's USB bus and kernel log. Devices are found by matching each sysfs
 * entry's idVendor:idProduct, and waitForDevices polls that scan. A kernel log mark is a byte
 * offset into the whole /dev/kmsg text, which kernelLogSince cuts at.
 */
#include "GuestBus.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace guest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string firstLine(const fs::path& file)
{
    // An unreadable or missing file gives an empty line, so such an entry cannot match an
    // identity.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

GuestBus::GuestBus()
{
    const char* path = std::getenv("R41_GUEST_CHANNEL");
    channel_ = ::open(path != nullptr ? path : "/dev/ttyS1", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    // Raw mode passes bytes unaltered, without echo or line editing, and the flush drops anything
    // queued before now. If open failed, channel_ stays negative and ask reports it.
    if (channel_ >= 0 && ::tcgetattr(channel_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::cfsetspeed(&raw, B115200);
        ::tcsetattr(channel_, TCSANOW, &raw);
        ::tcflush(channel_, TCIOFLUSH);
    }
}

GuestBus::~GuestBus()
{
    if (channel_ >= 0)
        ::close(channel_);
}

std::string GuestBus::ask(const std::string& request)
{
    if (channel_ < 0)
        return "error no channel to the host";
    const std::string line = request + "\n";
    if (::write(channel_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return "error cannot write to the host";
    std::string answer;
    // The deadline covers the whole answer, not each byte. After 29.5 s, poll waits at most 500
    // ms.
    const auto deadline = Clock::now() + 30s;
    while (answer.empty() || answer.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{channel_, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return "error no answer to " + request;
        char c;
        // Dropping CR makes CR LF and LF endings give the same answer. A failed read adds nothing,
        // and the loop retries until the deadline.
        if (::read(channel_, &c, 1) == 1 && c != '\r')
            answer += c;
    }
    // Removes the final '\n'.
    answer.pop_back();
    return answer;
}

std::vector<GuestBus::Device> GuestBus::devices(const std::string& vendorProduct)
{
    std::vector<Device> found;
    std::error_code error;
    // The error_code overload makes a missing directory give no devices instead of throwing.
    for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", error)) {
        const fs::path dir = entry.path();
        if (firstLine(dir / "idVendor") + ":" + firstLine(dir / "idProduct") != vendorProduct)
            continue;
        Device device;
        device.bus = std::atoi(firstLine(dir / "busnum").c_str());
        device.address = std::atoi(firstLine(dir / "devnum").c_str());
        char node[64];
        // Padded to three digits: bus 1, address 5 gives /dev/bus/usb/001/005.
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", device.bus, device.address);
        device.node = node;
        found.push_back(device);
    }
    return found;
}

bool GuestBus::waitForDevices(std::size_t count, std::chrono::seconds timeout, const std::string& vendorProduct)
{
    const auto deadline = Clock::now() + timeout;
    // The count must match exactly, so a count of 0 waits for every device to leave. The deadline
    // is checked only after a mismatch, every 50 ms.
    while (devices(vendorProduct).size() != count) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    // Also false when udevadm fails or its own 30 s run out.
    return std::system("udevadm settle --timeout=30") == 0;
}

std::size_t GuestBus::kernelLogMark()
{
    // The byte length of all the log readable now.
    return kernelLogSince(0).size();
}

std::string GuestBus::kernelLogSince(std::size_t mark)
{
    // /dev/kmsg gives one record a read; a non-blocking read ends at the last one.
    const int kmsg = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string log;
    if (kmsg < 0)
        return log;
    char record[8192];
    // EPIPE means records were overwritten before this read, so the loop goes on past it. It ends
    // when no record is left.
    for (ssize_t n; (n = ::read(kmsg, record, sizeof record)) > 0 || (n < 0 && errno == EPIPE);) {
        if (n > 0)
            log.append(record, static_cast<std::size_t>(n));
    }
    ::close(kmsg);
    // A mark at or past the end gives an empty string.
    return mark < log.size() ? log.substr(mark) : std::string();
}

}  // namespace guest
