// r41-devhost: the device host. Loads the driver into the kernel stand-in, plugs in
// simulated instruments when asked (on the bus directly, or behind emulated usbfs
// nodes) and real ones found on usbfs, and serves the devices to the programs over a
// local socket until SIGTERM or SIGINT.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "devhost/ControlCommands.h"
#include "devhost/DeviceHostServer.h"
#include "devhost/DeviceRack.h"
#include "devhost/EmulatedUsbModule.h"
#include "devhost/HostOptions.h"
#include "devhost/InstrumentFactory.h"
#include "devhost/UnservedDevices.h"
#include "devhost/UsbBinder.h"
#include "hostusb/Messages.h"
#include "hostusb/UsbHost.h"
#include "sim/SimulatedR41.h"
#include "usermode/LocalSocket.h"
#include "kernel/Machine.h"
#include "kernel/Verifier.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "r41-devhost: %s\n", message.c_str());
    return 1;
}

fs::path programFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

// The termination signals are taken by sigwait on the main thread: block them
// before any thread starts so that every thread inherits the mask.
sigset_t blockTerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return signals;
}

bool plugSimulatedInstruments(const devhost::HostOptions& options, const devhost::InstrumentFactory& factory,
                              devhost::DeviceRack& rack, std::string& error)
{
    for (int i = 0; i < options.simulate; ++i) {
        std::optional<std::string> serial;
        if (!options.noSerial)
            serial = i < static_cast<int>(options.serials.size()) ? options.serials[i]
                                                                  : devhost::numberedSerial(factory.firstSerial(), i);
        std::optional<int> instance;
        if (i < static_cast<int>(options.instances.size()))
            instance = options.instances[i];
        devhost::DeviceRack::Plugged plugged;
        if (!rack.plug(serial, instance, plugged, error))
            return false;
        std::fprintf(stderr, "r41-devhost: instrument %s at \\\\.\\Quillon%d\n", serial.value_or("(no serial)").c_str(),
                     plugged.instance);
    }
    return true;
}

// After the shut-down: misuse the kernel stand-in detected, and pool the driver
// left allocated, make the exit status 3 so that the tests that start a device
// host see them.
bool kernelWasClean()
{
    bool clean = true;
    for (const std::string& violation : kernel::Verifier::violations()) {
        std::fprintf(stderr, "r41-devhost: kernel check: %s\n", violation.c_str());
        clean = false;
    }
    for (const auto& [tag, usage] : kernel::Verifier::poolInUse()) {
        if (usage.blocks == 0)
            continue;
        std::fprintf(stderr, "r41-devhost: pool left allocated: tag %s, %lld blocks\n",
                     kernel::Verifier::tagText(tag).c_str(), static_cast<long long>(usage.blocks));
        clean = false;
    }
    return clean;
}

// The test bed of emulated usbfs nodes, from its module. The library that shows
// this process the emulated nodes must be loaded from the start: without it the
// program starts again with it, and this returns only on failure.
bool makeTestbed(char** argv, std::unique_ptr<devhost::EmulatedUsb>& testbed, std::string& error)
{
    devhost::EmulatedUsbModule module;
    if (!module.load(devhost::EmulatedUsbModule::defaultPath(programFolder()), error)) {
        error = "--via-usbfs cannot load its emulated usbfs nodes, which need umockdev (Debian package umockdev): " +
                error;
        return false;
    }
    if (!module.entry().preloadActive()) {
        module.entry().restartWithPreload(argv);
        error = "--via-usbfs needs libumockdev-preload (Debian package umockdev)";
        return false;
    }
    testbed.reset(module.entry().create(&error));
    return testbed != nullptr;
}

// The identities the USB binder watches for: those asked for, and the simulated
// instrument's when it sits behind emulated nodes.
std::vector<hostusb::UsbId> watchedIds(const devhost::HostOptions& options)
{
    std::vector<hostusb::UsbId> ids = options.usb;
    const hostusb::UsbId simulated{sim::SimulatedR41::kVendorId, sim::SimulatedR41::kProductId};
    if (options.viaUsbfs && std::find(ids.begin(), ids.end(), simulated) == ids.end())
        ids.push_back(simulated);
    return ids;
}

}  // namespace

int main(int argc, char** argv)
{
    // A request's buffer of a megabyte or more is mapped on its own and unmapped when
    // the request ends, so that what a program's requests held is given back when
    // they end (glibc would raise this threshold to the largest buffer freed and keep
    // freed buffers below it in its arenas).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    devhost::InstrumentFactory factory;
    devhost::HostOptions options;
    std::string error;
    if (!factory.takeOptions(args, error) || !devhost::parseHostOptions(args, options, error))
        return fail(error + "\n" + devhost::hostUsage(devhost::InstrumentFactory::usage()));
    if (options.help) {
        std::fputs(devhost::hostUsage(devhost::InstrumentFactory::usage()).c_str(), stdout);
        return 0;
    }
    if (options.loopback)
        factory.useLoopback();
    // Every thread, the test bed's too, inherits the blocked termination signals.
    const sigset_t signals = blockTerminationSignals();
    // The emulated nodes come with a module of their own, made before any other thread starts.
    std::unique_ptr<devhost::EmulatedUsb> testbed;
    if (options.viaUsbfs && !makeTestbed(argv, testbed, error))
        return fail(error);

    const fs::path socketPath = options.socketPath.value_or(devhost::defaultSocketPath());
    const fs::path driverPath = options.driverPath.value_or(programFolder() / ".." / "lib" / "libsarnic.so");

    kernel::Machine machine;
    const NTSTATUS loaded = machine.loadDriver(driverPath.string());
    if (!NT_SUCCESS(loaded))
        return fail("cannot load the driver " + driverPath.string());

    devhost::DeviceRack rack(machine, factory, testbed.get());
    hostusb::setMessageSink([](const std::string& message) { std::fprintf(stderr, "r41-devhost: %s\n", message.c_str()); });
    hostusb::UsbHost usbHost;
    devhost::UnservedDevices unserved;
    devhost::UsbBinder binder(rack, unserved, usbHost);
    if (const auto ids = watchedIds(options); !ids.empty() && !binder.start(ids, error)) {
        machine.shutdown();
        return fail(error);
    }
    if (!plugSimulatedInstruments(options, factory, rack, error)) {
        machine.shutdown();
        return fail("cannot plug a simulated instrument: " + error);
    }

    devhost::ControlCommands commands(rack, unserved);
    // A host that looks for USB instruments and found none says so, with what to check.
    if (const std::optional<std::string> none = commands.noneFound())
        std::fprintf(stderr, "r41-devhost: %s\n", none->c_str());
    {
        devhost::DeviceHostServer server(machine.userIo(), commands);
        if (!server.listen(socketPath, error)) {
            machine.shutdown();
            return fail(error);
        }
        std::fprintf(stderr, "r41-devhost: listening on %s\n", socketPath.c_str());
        std::thread acceptor([&] { server.run(); });

        int signal = 0;
        sigwait(&signals, &signal);
        std::fprintf(stderr, "r41-devhost: shutting down\n");
        // From here on, waiting for USB transfers that do not end when cancelled
        // takes at most UsbHost::kKeptLimit in all, whatever waits for them.
        usbHost.beginStop();

        // No new programs; the programs' handles are cancelled and closed and their
        // pending requests fail; the devices go; the last answers are sent.
        server.stopAccepting();
        acceptor.join();
        server.stopSessions();
        machine.shutdown();
        server.finishSessions();
    }
    usbHost.stop();
    return kernelWasClean() ? 0 : 3;
}
