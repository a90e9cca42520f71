// Fuzz target: a whole client session of the device host, on any bytes a program
// sends over its socket: the session serves them through the kernel stand-in and
// the driver to a simulated instrument (a loopback one, so every run goes the
// same way), the program leaves, and the session closes what it held.
//
// Each input gets a fresh kernel with the driver and one instrument (its first
// handle is 1). The session ends, every answer is a well-formed message, and the
// kernel's checks find no misuse; after the shut-down no pool is left.

#include "devhost/ClientSession.h"
#include "devhost/ControlCommands.h"
#include "devhost/DeviceRack.h"
#include "devhost/InstrumentFactory.h"
#include "devhost/RoomUnderWay.h"
#include "devhost/UnservedDevices.h"
#include "kernel/Machine.h"
#include "kernel/Verifier.h"
#include "usermode/DeviceHostProtocol.h"

#include <csignal>
#include <dlfcn.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void check(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "client session: %s\n", what.c_str());
        std::abort();
    }
}

fs::path driverLibrary()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / ".." / "lib" / "libsarnic.so";
}

bool isAnswer(devhost::MessageType type)
{
    using devhost::MessageType;
    return type == MessageType::Opened || type == MessageType::Completed || type == MessageType::Reply ||
           type == MessageType::Closed;
}

void checkKernel()
{
    for (const std::string& violation : kernel::Verifier::violations())
        check(false, "kernel check: " + violation);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Each kernel loads the driver and lets it go at its shut-down; the library
    // stays in the process, as the fuzzer keeps the driver's coverage counters.
    check(::dlopen(driverLibrary().c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr, "cannot load the driver library");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kernel::Verifier::clearViolations();
    {
        kernel::Machine machine;
        check(NT_SUCCESS(machine.loadDriver(driverLibrary().string())), "cannot load the driver");
        devhost::InstrumentFactory factory;
        factory.useLoopback();
        devhost::DeviceRack rack(machine, factory);
        devhost::DeviceRack::Plugged plugged;
        std::string error;
        check(rack.plug(std::string("R41-FUZZ"), std::nullopt, plugged, error), "cannot plug: " + error);
        devhost::UnservedDevices unserved;
        devhost::ControlCommands commands(rack, unserved);

        int fds[2];
        check(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0, "socketpair");
        const int program = fds[1];
        std::thread answers([program] {
            devhost::MessageReader reader(program);
            while (std::optional<devhost::Message> answer = reader.next())
                check(isAnswer(answer->type), "the session sent something that is not an answer");
        });
        {
            auto session = std::make_shared<devhost::ClientSession>(
                fds[0], machine.userIo(), commands,
                std::make_shared<devhost::RoomUnderWay>(devhost::RoomUnderWay::kHostLimits), ::getpid());
            session->start();
            devhost::writeAll(program, std::string_view(reinterpret_cast<const char*>(data), size));
            ::shutdown(program, SHUT_WR);  // the program leaves
            session->finish();
        }
        answers.join();
        ::close(program);
        checkKernel();
        machine.shutdown();
    }
    checkKernel();
    check(kernel::Verifier::poolBlocksInUse() == 0, "pool left after the shut-down");
    return 0;
}
