#pragma once
// The host's side of a guest's USB test bed: it answers what the test running in
// the guest asks over the guest's /dev/ttyS1, one line each way:
//
//   plug NAME KIND [OPTION...]   a device on the guest's xHCI bus (GuestDevices.h); a
//                                NAME whose channel was closed is plugged again there;
//                                qemu:DEVICE is one of QEMU's own (qemu:usb-kbd)
//   unplug NAME monitor          the device removed through QEMU's monitor
//   unplug NAME channel          its usb-redir channel closed (a pulled cable)
//   depart-on-control NAME       the channel closes at the device's next control
//                                request, which stays unanswered
//   stall NAME PIPE              a simulated R41's pipe answers STALL until cleared
//
// The answer is "ok" or "error REASON".

#include "guest/GuestMachine.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {
class SimulatedR41;
class UsbRedirDevice;
}  // namespace sim

namespace guest {

class GuestBed {
public:
    explicit GuestBed(GuestMachine& machine);
    ~GuestBed();  // every device's channel closed
    GuestBed(const GuestBed&) = delete;
    GuestBed& operator=(const GuestBed&) = delete;

    // Connects to the guest's channel and serves it on a thread of its own.
    bool start(std::string& error);
    // Every request and its answer so far, one line each.
    std::string transcript() const;

private:
    struct Plugged;
    void serve();
    std::string handle(const std::vector<std::string>& words);
    std::string plug(const std::string& name, const std::string& kind, std::vector<std::string> options);
    std::string unplug(const std::string& name, const std::string& how);

    GuestMachine& machine_;
    int channel_ = -1;
    std::atomic<bool> stopping_{false};
    std::map<std::string, std::unique_ptr<Plugged>> devices_;
    mutable std::mutex transcriptMutex_;
    std::string transcript_;
    std::thread thread_;
};

}  // namespace guest
