/*
 * Serves the guest's line channel. A thread reads newline-ended requests from the guest, splits
 * each into words, and acts on them: it plugs, unplugs or scripts simulated USB devices through
 * QEMU's monitor and the usb-redir links. Each request gets exactly one line back. start must
 * succeed before anything is served, and the destructor stops that thread before the devices and
 * the channel go. Devices are kept by name in devices_, and transcript_ records every exchange
 * under its mutex so another thread can read it while serving goes on.
 */
#include "guest/GuestBed.h"

#include "guest/GuestDevices.h"
#include "sim/SimulatedR41.h"
#include "sim/UsbRedirDevice.h"

#include <algorithm>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace guest {

using namespace std::chrono_literals;

// A named port: for a qemu: device both members stay empty; for any other kind device holds the
// model and redir the link that serves it over QEMU's chardev socket.
struct GuestBed::Plugged {
    GuestDevice device;
    std::unique_ptr<sim::UsbRedirDevice> redir;
};

GuestBed::GuestBed(GuestMachine& machine) : machine_(machine) {}

GuestBed::~GuestBed()
{
    // serve looks at this flag only between polls of up to 100 ms, so the join can wait about that
    // long, or longer while a request is being handled.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    // Cleared only after the thread has been joined, so no request can reach a device while it is
    // being destroyed; the links close before the channel does.
    devices_.clear();
    if (channel_ >= 0)
        ::close(channel_);
}

bool GuestBed::start(std::string& error)
{
    // QEMU makes this socket itself (server=on,wait=off), so it may not exist yet; connectTo
    // retries for up to 10 s.
    channel_ = GuestMachine::connectTo(machine_.channelPath(), 10s);
    if (channel_ < 0) {
        error = "cannot reach the guest's channel " + machine_.channelPath().string();
        return false;
    }
    // The thread uses this object, so the destructor must join it before any member goes.
    thread_ = std::thread([this] { serve(); });
    return true;
}

std::string GuestBed::transcript() const
{
    // A copy is taken under the lock because serve appends to the transcript at the same time.
    std::lock_guard lock(transcriptMutex_);
    return transcript_;
}

void GuestBed::serve()
{
    std::string pending;
    // A failed or empty recv means the guest side is gone, and serving ends without another line.
    while (!stopping_) {
        pollfd fd{channel_, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[1024];
        const ssize_t n = ::recv(channel_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        // pending keeps a partial line across reads: "plug a r4" followed by "1\n" gives the one
        // line "plug a r41".
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            // Runs of blanks give no empty words.
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string word; in >> word;)
                words.push_back(word);
            std::string answer = handle(words);
            // One line back, whatever the monitor said.
            std::replace(answer.begin(), answer.end(), '\r', ' ');
            std::replace(answer.begin(), answer.end(), '\n', ' ');
            // Trailing blanks go, so "ok\r\n" becomes "ok  " after the replacements and then "ok".
            while (!answer.empty() && answer.back() == ' ')
                answer.pop_back();
            answer += "\n";
            {
                std::lock_guard lock(transcriptMutex_);
                transcript_ += "> " + line + "\n< " + answer;
            }
            ::send(channel_, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }
}

// Requests are chosen by their first word and their word count; any other shape falls through to
// the one error line. device() looks up words[1] and gives null when there is no such name.
std::string GuestBed::handle(const std::vector<std::string>& words)
{
    const auto device = [&]() -> Plugged* {
        const auto found = words.size() > 1 ? devices_.find(words[1]) : devices_.end();
        return found == devices_.end() ? nullptr : found->second.get();
    };
    // Words after the kind are passed on as options: "plug d1 r41 x y" gives {x, y}.
    if (words.size() >= 3 && words[0] == "plug")
        return plug(words[1], words[2], std::vector<std::string>(words.begin() + 3, words.end()));
    if (words.size() == 3 && words[0] == "unplug")
        return unplug(words[1], words[2]);
    // The predicate accepts every setup packet.
    if (words.size() == 2 && words[0] == "depart-on-control" && device()) {
        device()->redir->closeOnControl([](const kernel::usb::SetupPacket&) { return true; });
        return "ok";
    }
    // Only devices built with an R41 can stall; words[2] is read as a decimal endpoint number.
    if (words.size() == 3 && words[0] == "stall" && device() && device()->device.r41) {
        device()->device.r41->stallEndpoint(std::stoi(words[2]));
        return "ok";
    }
    return "error what is asked, or of which device, is not known";
}

// qemu: kinds go straight to device_add and get an empty entry. Any other kind builds its model
// first, so an unknown kind or option fails before QEMU is touched. An existing name is reused
// only when its link exists and is no longer connected: QEMU's port stays, and only the model and
// the link are replaced.
std::string GuestBed::plug(const std::string& name, const std::string& kind, std::vector<std::string> options)
{
    std::string error;
    if (kind.starts_with("qemu:")) {
        // One of QEMU's own devices (its keyboard, usb-kbd, is 0627:0001).
        machine_.monitor("device_add " + kind.substr(5) + ",id=" + name + ",bus=xhci.0", error);
        // emplace leaves an entry already under this name as it is.
        if (error.empty())
            devices_.emplace(name, std::make_unique<Plugged>());
        return error.empty() ? "ok" : "error " + error;
    }
    GuestDevice device = makeGuestDevice(kind, std::move(options), error);
    if (!device.model)
        return "error " + error;
    // The socket lies in the machine's folder, whose path is kept short enough for sockaddr_un.
    const std::string socket = (machine_.folder() / (name + ".sock")).string();
    auto found = devices_.find(name);
    if (found == devices_.end()) {
        // A new port: the channel QEMU listens on, and the device on the xHCI bus.
        machine_.monitor("chardev-add socket,id=c-" + name + ",path=" + socket + ",server=on,wait=off", error);
        if (error.empty())
            machine_.monitor("device_add usb-redir,chardev=c-" + name + ",id=" + name + ",bus=xhci.0", error);
        if (!error.empty())
            return "error " + error;
        found = devices_.emplace(name, std::make_unique<Plugged>()).first;
    } else if (!found->second->redir || found->second->redir->connected()) {
        return "error " + name + " is plugged";
    }
    Plugged& plugged = *found->second;
    plugged.redir.reset();  // the old channel is closed and its model detached
    plugged.device = std::move(device);
    plugged.redir = std::make_unique<sim::UsbRedirDevice>(plugged.device.model);
    const int connection = GuestMachine::connectTo(socket, 10s);
    if (connection < 0)
        return "error cannot connect to " + socket;
    plugged.redir->serve(connection);
    return "ok";
}

// "channel" closes only the link and keeps the entry, so a later plug of the name uses the same
// port again; "monitor" removes the device from QEMU and forgets the name.
std::string GuestBed::unplug(const std::string& name, const std::string& how)
{
    const auto found = devices_.find(name);
    if (found == devices_.end())
        return "error no device " + name;
    if (how == "channel" && found->second->redir) {
        found->second->redir->close();
        return "ok";
    }
    if (how != "monitor")
        return "error unplug through monitor or channel";
    std::string error;
    machine_.monitor("device_del " + name, error);
    if (!error.empty())
        return "error " + error;
    // The channel goes with the device that used it; one left over is removed.
    machine_.monitor("chardev-remove c-" + name, error);
    devices_.erase(found);
    return "ok";
}

}  // namespace guest
