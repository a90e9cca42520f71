// r41-devctl: a small client of the device host, for tests and by hand.
//
//   r41-devctl [--socket PATH] list             instruments with their serial numbers
//   r41-devctl [--socket PATH] echo [--instance N] TEXT
//                                               writes TEXT on pipe 0 and prints what
//                                               comes back on pipe 1
//   r41-devctl [--socket PATH] read [--instance N] [--timeout MS] [LENGTH]
//                                               a plain read on the default read pipe:
//                                               prints what arrived (waits for it)
//   r41-devctl [--socket PATH] write [--instance N] TEXT
//                                               a plain write on the default write pipe
//   r41-devctl [--socket PATH] COMMAND ...      a control-channel command of the host
//                                               (plug, unplug, stall, fail, delay, split,
//                                               power N, sleep, and "host-list" for the
//                                               host's own list, with the USB devices it
//                                               found and does not serve, or why it found
//                                               none)
//   r41-devctl --help                           the usage; any other command is refused
//                                               with it (exit status 2)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "InstrumentProbe.h"
#include "devhost/ControlClient.h"
#include "usermode/DeviceHostAdvice.h"
#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostTransport.h"
#include "usermode/DeviceTransport.h"

namespace {

const char* const kUsage =
    "usage: r41-devctl [--socket PATH] list\n"
    "       r41-devctl [--socket PATH] echo [--instance N] TEXT\n"
    "       r41-devctl [--socket PATH] read [--instance N] [--timeout MS] [LENGTH]\n"
    "       r41-devctl [--socket PATH] write [--instance N] TEXT\n"
    "       r41-devctl [--socket PATH] power N | sleep\n"
    "       r41-devctl [--socket PATH] host-list | plug ... | unplug N | unplug node=PATH\n"
    "                                | stall N PIPE | fail N PIPE COUNT\n"
    "                                | delay N IN_MS OUT_MS | split N SIZE[,SIZE...]\n"
    "       r41-devctl --help\n";

// The host's control-channel commands r41-devctl passes on (ControlCommands.h).
const std::set<std::string> kHostCommands = {"host-list", "plug",  "unplug", "stall", "fail",
                                             "delay",     "split", "power",  "sleep"};

// A wrong command line: the usage on standard error.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The instruments are reached through the device host: one that cannot be
// reached (none listens, or the socket or its folder is another user's) is
// reported as such, with the reason, never as a host without instruments; so is
// one that does not answer in time.
bool reachable(const std::filesystem::path& socket)
{
    std::string error;
    bool noAnswer = false;
    if (devhost::hostAnswers(socket, error, noAnswer))
        return true;
    if (noAnswer)
        std::fprintf(stderr, "r41-devctl: %s\n", error.c_str());
    else
        std::fprintf(stderr, "r41-devctl: could not connect to the device host: %s. %s\n", error.c_str(),
                     devhost::startDeviceHostAdvice().c_str());
    return false;
}

int failed(const std::string& error)
{
    std::fprintf(stderr, "r41-devctl: %s\n", error.c_str());
    return 1;
}

// A device host that stops answering ends the list with the reason.
int list()
{
    std::string noAnswer;
    const std::vector<devhost::InstrumentInfo> found = devhost::listInstruments(127, &noAnswer);
    if (!noAnswer.empty())
        return failed(noAnswer);
    for (const devhost::InstrumentInfo& info : found) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "Vx%.4X:Px%.4X", info.vendorId, info.productId);
        std::printf("Quillon%d %s %s\n", info.instance, info.serial ? info.serial->c_str() : "-", ids);
    }
    if (found.empty())
        std::fputs("no instruments\n", stderr);
    return found.empty() ? 1 : 0;
}

// Takes "--NAME VALUE" off the front of the arguments into a number.
bool takeNumber(std::vector<std::string>& args, const char* name, long& value)
{
    if (args.size() < 2 || args[0] != name)
        return false;
    char* end = nullptr;
    const long number = std::strtol(args[1].c_str(), &end, 10);
    if (end == args[1].c_str() || *end != '\0' || number < 0)
        return false;
    value = number;
    args.erase(args.begin(), args.begin() + 2);
    return true;
}

int echo(std::vector<std::string> args)
{
    long instance = 0;
    takeNumber(args, "--instance", instance);
    if (args.size() != 1)
        return usage();
    std::string received, error;
    if (!devhost::echoThrough(static_cast<int>(instance), 0, 1, args[0], received, error))
        return failed(error);
    std::printf("%s\n", received.c_str());
    return 0;
}

int readPipe(std::vector<std::string> args)
{
    long instance = 0;
    long timeoutMs = 10000;
    while (takeNumber(args, "--instance", instance) || takeNumber(args, "--timeout", timeoutMs)) {
    }
    long length = 4096;
    if (args.size() == 1) {
        char* end = nullptr;
        length = std::strtol(args[0].c_str(), &end, 10);
        if (end == args[0].c_str() || *end != '\0' || length <= 0 || length > (16 << 20))
            return usage();
    } else if (!args.empty()) {
        return usage();
    }
    std::string received, error;
    if (!devhost::readDefaultPipe(static_cast<int>(instance), static_cast<uint32_t>(length),
                                  std::chrono::milliseconds(timeoutMs), received, error))
        return failed(error);
    std::fwrite(received.data(), 1, received.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

int writePipe(std::vector<std::string> args)
{
    long instance = 0;
    takeNumber(args, "--instance", instance);
    if (args.size() != 1)
        return usage();
    uint32_t sent = 0;
    std::string error;
    if (!devhost::writeDefaultPipe(static_cast<int>(instance), args[0], sent, error))
        return failed(error);
    std::printf("wrote %u bytes\n", static_cast<unsigned>(sent));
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
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty())
        return usage();
    const bool known = args[0] == "list" || args[0] == "echo" || args[0] == "read" || args[0] == "write" ||
                       kHostCommands.count(args[0]);
    if (!known)
        return usage();
    usermode::setDeviceTransport(std::make_shared<usermode::DeviceHostTransport>(socket));

    const std::string verb = args[0];
    args.erase(args.begin());
    if (!reachable(socket))
        return 1;
    if (verb == "list" && args.empty())
        return list();
    if (verb == "echo")
        return echo(args);
    if (verb == "read")
        return readPipe(args);
    if (verb == "write")
        return writePipe(args);
    args.insert(args.begin(), verb);
    return command(socket, args);
}
