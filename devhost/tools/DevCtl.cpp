// r41-devctl: a small client of the device host, for tests and by hand.
//
//   r41-devctl [--socket PATH] list             instruments with their serial numbers
//   r41-devctl [--socket PATH] echo [--instance N] TEXT
//                                               writes TEXT on pipe 0 and prints what
//                                               comes back on pipe 1
//   r41-devctl [--socket PATH] COMMAND ...      a control-channel command of the host
//                                               (plug, unplug, stall, fail, delay, split,
//                                               and "host-list" for the host's own list)

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "InstrumentProbe.h"
#include "devhost/ControlClient.h"
#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostTransport.h"
#include "usermode/DeviceTransport.h"

namespace {

int usage()
{
    std::fputs("usage: r41-devctl [--socket PATH] list\n"
               "       r41-devctl [--socket PATH] echo [--instance N] TEXT\n"
               "       r41-devctl [--socket PATH] host-list | plug ... | unplug N | stall N PIPE | fail N PIPE COUNT\n"
               "                                | delay N IN_MS OUT_MS | split N SIZE[,SIZE...]\n",
               stderr);
    return 2;
}

int list()
{
    const std::vector<devhost::InstrumentInfo> found = devhost::listInstruments();
    for (const devhost::InstrumentInfo& info : found) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "Vx%.4X:Px%.4X", info.vendorId, info.productId);
        std::printf("Quillon%d %s %s\n", info.instance, info.serial ? info.serial->c_str() : "-", ids);
    }
    if (found.empty())
        std::fputs("no instruments\n", stderr);
    return found.empty() ? 1 : 0;
}

int echo(std::vector<std::string> args)
{
    int instance = 0;
    if (args.size() >= 2 && args[0] == "--instance") {
        instance = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1)
        return usage();
    std::string received, error;
    if (!devhost::echoThrough(instance, 0, 1, args[0], received, error)) {
        std::fprintf(stderr, "r41-devctl: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", received.c_str());
    return 0;
}

int command(const std::filesystem::path& socket, const std::vector<std::string>& args)
{
    std::string line = args[0] == "host-list" ? "list" : args[0];
    for (size_t i = 1; i < args.size(); ++i)
        line += " " + args[i];
    std::string reply, error;
    const bool ok = devhost::runHostCommand(socket, line, reply, error);
    if (!error.empty() && reply.empty()) {
        std::fprintf(stderr, "r41-devctl: %s\n", error.c_str());
        return 1;
    }
    std::fputs(reply.c_str(), ok ? stdout : stderr);
    if (!ok)
        std::fputc('\n', stderr);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path socket = devhost::defaultSocketPath();
    if (args.size() >= 2 && args[0] == "--socket") {
        socket = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage();
    usermode::setDeviceTransport(std::make_shared<usermode::DeviceHostTransport>(socket));

    const std::string verb = args[0];
    args.erase(args.begin());
    if (verb == "list" && args.empty())
        return list();
    if (verb == "echo")
        return echo(args);
    args.insert(args.begin(), verb);
    return command(socket, args);
}
