// A program that leaves a read waiting for the first instrument's data and goes,
// as the device host's tests need one:
//
//   devhost_leaving_program SOCKET plain|pipe close|vanish
//
// It opens Quillon0 for reading and writing, shared, through the device-file
// facade on the host at SOCKET, and leaves a read waiting: a plain read, or one on
// the data pipe's read code. A descriptor request sent after it is answered only
// once the host has taken the read in. Then it closes its handle with
// DeviceFile::close and exits ("close"), or exits at once, its handle open
// ("vanish"). Exit status 0 when it got that far, else 1 with the reason on
// standard error.

#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostTransport.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

using namespace usermode;

namespace {

int fail(const char* what, uint32_t error)
{
    std::fprintf(stderr, "devhost_leaving_program: %s (error %u)\n", what, error);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: devhost_leaving_program SOCKET plain|pipe close|vanish\n", stderr);
        return 2;
    }
    const std::string_view read = argv[2];
    const std::string_view leave = argv[3];
    DeviceHostTransport transport(argv[1]);
    uint32_t error = 0;
    DeviceFile file = DeviceFile::open(transport, "\\\\.\\Quillon0", kGenericRead | kGenericWrite,
                                       kShareRead | kShareWrite, &error);
    if (!file.isValid())
        return fail("the open failed", error);

    std::vector<char> buffer(4096);
    Overlapped waiting{Event(Event::Reset::Manual)};
    waiting.waitsForData = true;
    const IoResult issued =
        read == "plain" ? file.read(buffer.data(), static_cast<uint32_t>(buffer.size()), waiting)
                        : file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer.data(),
                                       static_cast<uint32_t>(buffer.size()), waiting);
    if (issued.error != error::IoPending)
        return fail("the read did not wait", issued.error);
    unsigned char descriptor[18];
    const IoResult described =
        file.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, sizeof descriptor);
    if (!described.ok)
        return fail("the descriptor request failed", described.error);

    if (leave == "vanish")
        _exit(0);  // as a program that is killed: nothing more is said
    file.close();
    return 0;
}
