#pragma once
// The device side of one emulated usbfs node: the usbfs requests libusb makes on
// the node arrive here (through umockdev's ioctl handler) and are answered by the
// device model, as the kernel's USB core would carry them to a real device.
//
// URBs are answered on a thread of the node's own, one endpoint's URBs in the order
// they were submitted: a model's Nak keeps the URB waiting until the model signals
// the endpoint (or its retry time comes). Reaping takes answered URBs in the order
// they were answered. The standard requests the USB core carries to the device for
// the program (SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE ENDPOINT_HALT) are
// answered on another thread of the node's own, which completes the program's
// ioctl: umockdev hands every node's requests to one worker, and a device slow to
// answer holds only its own node, as it holds only itself on a real bus. The node
// is a FIFO that this side keeps full while nothing can be reaped, so that
// libusb's poll on the node wakes only when there is.
//
// As a real kernel and host controller behave:
// - A discarded URB that the device is answering is given back once the answer
//   comes, not at once: -ENOENT when the device had nothing (Nak), else as it
//   completed on the bus before the unlink took effect.
// - Releasing an interface ends the program's URBs on its endpoints with
//   -ESHUTDOWN, as unbinding usbfs from the interface does (one the device is
//   answering is given back with its answer).
// - CLEAR_HALT or RESETEP on an endpoint with URBs queued is warned about, and the
//   host side's reset of the endpoint is refused ("EP not empty"); after such a
//   CLEAR_HALT the device has reset its data toggle and the host has not, so the
//   next packet on the endpoint is lost (taken as a repeat by the side that
//   receives it; the worst case of the two toggle states).
// - A device that leaves fails the URB at the device on each endpoint with -EPROTO
//   (a transmission error, as a pulled cable shows first); then the URBs queued
//   behind with -ESHUTDOWN; every request after with -ENODEV. Unplugged, it goes
//   at once, and an answer the model is still giving is lost, as is a standard
//   request under way; leaving on its own (a re-enumeration), it finishes the
//   transaction under way first.

#include "hostusb/DescriptorCheck.h"
#include "kernel/UsbDeviceModel.h"

#include <linux/usbdevice_fs.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim {

class EmulatedUsbDevice final : public kernel::usb::HostPort {
public:
    struct Callbacks {
        std::function<void(int delayMs)> reenumerate;           // the model asks to leave and come back
        std::function<void(int configuration)> configured;      // SET_CONFIGURATION was answered
        std::function<void(const std::string&)> kernelMessage;  // what the kernel would log
    };

    // `configuration` is the device's first configuration, as the USB core reads it
    // when the device arrives.
    EmulatedUsbDevice(std::shared_ptr<kernel::usb::DeviceModel> model, std::string fifoPath, int address,
                      hostusb::ConfigurationInfo configuration, std::set<int> kernelDriverInterfaces,
                      Callbacks callbacks);
    ~EmulatedUsbDevice() override;  // unplugged when still on the bus

    UMockdevIoctlBase* handler() const { return handler_; }

    // The model is attached and answers from now on.
    bool start(std::string& error);
    enum class Leaving { Unplugged, OnItsOwn };
    // The device leaves the bus: the URB at the device on each endpoint ends with
    // -EPROTO, the others not yet answered with -ESHUTDOWN, every further request
    // with ENODEV; the model is detached once no call into it is under way.
    void leave(Leaving how);

    bool kernelDriverHolds(int interface) const;
    // URBs on the endpoint not yet answered.
    std::size_t urbsQueued(int endpoint) const;

    // kernel::usb::HostPort
    void endpointReady(int endpointAddress) override;
    void reenumerate(int delayMs) override;

private:
    struct Urb;

    static int onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void onClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    bool handleIoctl(UMockdevIoctlClient* client);
    // A request the USB core carries to the device as a standard request: what
    // carries it out (0 or a negative errno), its argument read now, on the
    // handler's thread; empty for any other request.
    std::function<int()> deviceRequest(unsigned long request, UMockdevIoctlData* arg);
    // Hands the request to the node's control thread, which completes the
    // client's ioctl with its result.
    void answerLater(UMockdevIoctlClient* client, std::function<int()> request);
    void controlLoop();
    void submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    int standardRequest(const kernel::usb::SetupPacket& setup);
    // Runs a call into the model unless the device has left; the device leaves
    // (and its model is detached) once no call is under way.
    bool withModel(const std::function<void()>& call);
    int interfaceRequest(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
    // The client's URBs on the interface's endpoints end, as unbinding usbfs from
    // an interface ends them (-ESHUTDOWN); with the lock held.
    void flushInterface(UMockdevIoctlClient* client, int interface);
    // What the kernel warns of when a program resets an endpoint with URBs queued.
    void warnIfActive(int endpoint, const char* request);
    // The host side's reset of an endpoint (its data toggle): refused while URBs
    // are queued there, else carried to the model; false when refused.
    bool resetHostEndpoint(int endpoint);
    // Whether URBs are queued on the endpoint; with the lock held.
    bool endpointActive(int endpoint) const;
    void kernelMessage(const std::string& text) const;

    void serviceLoop();
    // Answers one waiting URB if one can be answered now; with the lock held.
    bool serviceOne(std::unique_lock<std::mutex>& lock);
    // How the model answered one URB.
    struct Outcome {
        kernel::usb::Handshake handshake = kernel::usb::Handshake::Ack;
        int retryAfterMs = -1;
        std::size_t moved = 0;
        int status = 0;           // a status of the bus's own (an overflow), else from the handshake
        bool packetLost = false;  // the packet the toggle was out of step for went
    };
    // What the model works on for one URB.
    struct Work {
        int type = 0;
        int endpoint = 0;
        std::vector<std::uint8_t> bytes;
        std::vector<usbdevfs_iso_packet_desc> packets;
        int errorCount = 0;
        bool toggleOutOfStep = false;  // its first packet is lost
    };
    Outcome answer(Work& work);
    void settle(const std::shared_ptr<Urb>& urb, Work& work, const Outcome& outcome);
    Outcome answerControl(Work& urb);
    Outcome answerBulk(Work& urb);
    std::size_t maxPacketOf(int endpoint) const;
    Outcome answerIsochronous(Work& urb);
    void finish(const std::shared_ptr<Urb>& urb, int status);
    // The FIFO that libusb polls: writable exactly while something can be reaped.
    void signalReapable();
    void signalNothingToReap();

    const std::shared_ptr<kernel::usb::DeviceModel> model_;
    const std::string fifoPath_;
    const int address_;
    const hostusb::ConfigurationInfo configuration_;
    const Callbacks callbacks_;
    UMockdevIoctlBase* handler_ = nullptr;
    int fifo_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool gone_ = false;
    bool leaving_ = false;  // leaving on its own: no new call into the model
    bool stopping_ = false;
    int modelCalls_ = 0;  // calls into the model under way
    std::deque<std::shared_ptr<Urb>> waiting_;  // submitted, not yet answered
    std::deque<std::shared_ptr<Urb>> answered_;  // to be reaped
    std::set<int> ready_;                       // endpoints the model signalled
    std::set<int> toggleOutOfStep_;             // endpoints whose next packet is lost
    std::set<int> claimed_;
    std::set<int> kernelDriver_;      // interfaces a kernel driver holds now
    std::set<int> kernelDriverWants_;  // interfaces it takes back when given
    // Standard requests for the control thread, each with the client waiting for it.
    struct DeviceRequest {
        UMockdevIoctlClient* client = nullptr;  // a reference of ours
        std::function<int()> run;
    };
    std::deque<DeviceRequest> deviceRequests_;
    std::thread service_;
    std::thread control_;
};

}  // namespace sim
