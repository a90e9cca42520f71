/*
 * Emulates a usbfs device node under umockdev, answering a client process's ioctls from a
 * simulated device model. The umockdev handler thread decodes each ioctl. Submitted URBs go into
 * waiting_, where a service thread asks the model about the head URB of each endpoint; finished
 * URBs move to answered_ for the client to reap. Requests that need the device (configuration,
 * alternate setting, clear halt) are queued for a control thread, while interface and driver
 * bookkeeping is answered on the handler thread. One mutex guards the queues, the claim and driver
 * sets and the leave flags, and modelCalls_ counts model calls in flight so leaving can wait for
 * them. start opens the FIFO that tells pollers whether a URB can be reaped and must run before
 * leave has any effect.
 */
#include "EmulatedUsbDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <umockdev.h>
#include <unistd.h>

namespace sim {

using kernel::usb::Answer;
using kernel::usb::Handshake;
using kernel::usb::SetupPacket;
using Clock = std::chrono::steady_clock;

namespace {

namespace request = kernel::usb::request;
constexpr const char* kKernelDriverName = "emulated";
constexpr std::size_t kSetupLength = 8;

// Maps the model's handshake to the errno a URB or request ends with; the final return covers
// values outside the four enumerators.
int errorFor(Handshake handshake)
{
    switch (handshake) {
    case Handshake::Ack: return 0;
    case Handshake::Stall: return -EPIPE;
    // A Nak that is finally reported, as after standardRequest's last try, becomes a timeout.
    case Handshake::Nak: return -ETIMEDOUT;
    case Handshake::Error: return -EPROTO;
    }
    return -EPROTO;
}

// The URB header at a client address of this process, read through the kernel
// (the handler shares the client's address space, and a kernel copy keeps the
// thread checker out of memory the client thread wrote).
bool peekUrb(unsigned long address, usbdevfs_urb& urb)
{
    iovec local{&urb, sizeof urb};
    iovec remote{reinterpret_cast<void*>(address), sizeof urb};
    // Succeeds only if the whole header was copied; a short or failed read makes submitUrb reject
    // the URB with EINVAL.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof urb);
}

// The client's memory an ioctl's argument points at, mirrored on the handler's thread.
std::unique_ptr<UMockdevIoctlData, void (*)(void*)> resolved(UMockdevIoctlData* arg, std::size_t size)
{
    // The deleter drops the reference the resolve call returns, so the mirror lives exactly as
    // long as the unique_ptr.
    return {umockdev_ioctl_data_resolve(arg, 0, size, nullptr), g_object_unref};
}

// A copy of the value of type T that an ioctl's argument points at.
template <typename T>
T argumentValue(UMockdevIoctlData* arg)
{
    // The temporary mirror is released at the end of this full expression, after the value has
    // been copied out.
    return *reinterpret_cast<T*>(resolved(arg, sizeof(T))->data);
}

// Completes the client's ioctl with a result: 0 or more, or a negative errno.
void completeWith(UMockdevIoctlClient* client, int result)
{
    // umockdev takes -1 plus a positive errno: -ENODEV becomes (-1, ENODEV), while 0 or a positive
    // result passes through with errno 0.
    umockdev_ioctl_client_complete(client, result < 0 ? -1 : result, result < 0 ? -result : 0);
}

}  // namespace

// One URB. The umockdev objects that mirror the client's memory are touched only on
// the handler's thread (umockdev may still be writing the URB back to the client
// after its submission completed); the device side works on copies of its own,
// which the reap writes back.
struct EmulatedUsbDevice::Urb {
    // Only data is released: submitUrb already gave back its own reference to buffer.
    ~Urb()
    {
        if (data != nullptr)
            g_object_unref(data);
    }
    usbdevfs_urb& header() { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

    // Copies the outcome into the client's URB; on the handler's thread.
    void writeBack()
    {
        header().status = status;
        header().actual_length = actual;
        header().error_count = work.errorCount;
        for (std::size_t i = 0; i < work.packets.size(); ++i)
            header().iso_frame_desc[i] = work.packets[i];
        // The copy stops at the mirrored buffer's length, so an answer longer than the buffer is
        // cut there.
        if (buffer != nullptr && !work.bytes.empty())
            std::memcpy(buffer->data, work.bytes.data(),
                        std::min<std::size_t>(work.bytes.size(), buffer->data_len));
    }

    UMockdevIoctlData* data = nullptr;    // the URB (a reference of ours)
    UMockdevIoctlData* buffer = nullptr;  // its buffer (the URB holds it)
    UMockdevIoctlClient* client = nullptr;
    // The URB's address in the client, which USBDEVFS_DISCARDURB passes to find it.
    unsigned long clientAddress = 0;
    Work work;  // what the URB carries, and the device's answer once it has one
    int status = -EINPROGRESS;
    int actual = 0;
    // When a Nak'd URB may be asked again; max() means only an endpointReady mark lets it go
    // again.
    Clock::time_point retryAt = Clock::time_point::max();
    bool asked = false;      // the model answered Nak at least once
    bool inService = false;  // the model is answering it
    bool discarded = false;  // discarded while the model answered: given back once it has
    bool flushed = false;    // its interface was released while the model answered: the same
};

// kernelDriver_ is the set of interfaces the emulated kernel driver currently holds;
// kernelDriverWants_ keeps the starting set so USBDEVFS_CONNECT rebinds only those.
EmulatedUsbDevice::EmulatedUsbDevice(std::shared_ptr<kernel::usb::DeviceModel> model, std::string fifoPath,
                                     int address, hostusb::ConfigurationInfo configuration,
                                     std::set<int> kernelDriverInterfaces, Callbacks callbacks)
    : model_(std::move(model)),
      fifoPath_(std::move(fifoPath)),
      address_(address),
      configuration_(std::move(configuration)),
      callbacks_(std::move(callbacks)),
      kernelDriver_(kernelDriverInterfaces),
      kernelDriverWants_(std::move(kernelDriverInterfaces))
{
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(onClientVanished), this);
}

EmulatedUsbDevice::~EmulatedUsbDevice()
{
    // Leaving first fails the waiting URBs and detaches the model while both worker threads may
    // still be running.
    leave(Leaving::Unplugged);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (service_.joinable())
        service_.join();
    if (control_.joinable())
        control_.join();
    // Requests that came too late for the control thread: the device is gone.
    for (const DeviceRequest& left : deviceRequests_) {
        // Each queued request still holds the client reference taken in answerLater.
        completeWith(left.client, -ENODEV);
        g_object_unref(left.client);
    }
    // Disconnected before the last unref so no ioctl callback for this object runs after it is
    // destroyed.
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
    if (fifo_ >= 0)
        close(fifo_);
}

bool EmulatedUsbDevice::start(std::string& error)
{
    // O_RDWR keeps a writer on the FIFO, so the open does not wait for a peer and reading an empty
    // FIFO fails with EAGAIN rather than returning end of file.
    fifo_ = open(fifoPath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0) {
        const int code = errno;   // before the text is put together, which may call the allocator
        error = "cannot open the emulated node " + fifoPath_ + ": " + std::strerror(code);
        return false;
    }
    // Attached before the threads exist, so no URB or request reaches the model before attached
    // returns.
    model_->attached(*this);
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    service_ = std::thread([this] { serviceLoop(); });
    control_ = std::thread([this] { controlLoop(); });
    return true;
}

void EmulatedUsbDevice::leave(Leaving how)
{
    {
        std::unique_lock lock(mutex_);
        // Only the first call acts; a repeat, or a call before start, returns at once.
        if (!started_ || gone_ || leaving_)
            return;
        if (how == Leaving::OnItsOwn) {
            // A device that leaves the bus itself does so between two transactions.
            leaving_ = true;
            // withModel and serviceOne refuse new calls once leaving_ is set, so this wait ends
            // when the calls already running finish.
            changed_.wait(lock, [&] { return modelCalls_ == 0; });
        }
        gone_ = true;
        // The URB at the device on each endpoint fails as the device goes (an
        // answer the model is still giving is lost); the USB core then shuts down
        // those queued behind.
        std::set<int> atDevice;
        std::vector<std::shared_ptr<Urb>> behind;
        for (const auto& urb : waiting_) {
            urb->actual = 0;
            // The first URB seen for an endpoint is the one at the device; e.g. [A on 0x81, B on
            // 0x81, C on 0x02] gives A and C -EPROTO, then B -ESHUTDOWN, in that order in
            // answered_.
            if (!atDevice.insert(urb->work.endpoint).second) {
                behind.push_back(urb);
                continue;
            }
            // A URB discarded while in service ends as a discard would.
            urb->status = urb->discarded ? -ENOENT : -EPROTO;
            answered_.push_back(urb);
        }
        for (const auto& urb : behind) {
            urb->status = -ESHUTDOWN;
            answered_.push_back(urb);
        }
        waiting_.clear();
        signalReapable();
    }
    changed_.notify_all();
    {
        std::unique_lock lock(mutex_);
        // For Leaving::Unplugged this waits out a model call already under way, whose answer
        // settle then drops; detached runs only once no call is running.
        changed_.wait(lock, [&] { return modelCalls_ == 0; });
    }
    model_->detached();
}

std::size_t EmulatedUsbDevice::urbsQueued(int endpoint) const
{
    std::lock_guard lock(mutex_);
    // The URB in service counts too, as it stays in waiting_ until settled.
    return static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(),
                                                  [endpoint](const auto& urb) { return urb->work.endpoint == endpoint; }));
}

bool EmulatedUsbDevice::kernelDriverHolds(int interface) const
{
    std::lock_guard lock(mutex_);
    return kernelDriver_.count(interface) != 0;
}

void EmulatedUsbDevice::endpointReady(int endpointAddress)
{
    {
        std::lock_guard lock(mutex_);
        // Lets serviceOne retry this endpoint's Nak'd head URB at once instead of at its retryAt;
        // the next try consumes the mark.
        ready_.insert(endpointAddress);
    }
    changed_.notify_all();
}

void EmulatedUsbDevice::reenumerate(int delayMs)
{
    if (callbacks_.reenumerate)
        callbacks_.reenumerate(delayMs);
}

// The usbfs requests

int EmulatedUsbDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    return static_cast<EmulatedUsbDevice*>(self)->handleIoctl(client);
}

void EmulatedUsbDevice::onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto& device = *static_cast<EmulatedUsbDevice*>(self);
    std::lock_guard lock(device.mutex_);
    // Closing the node discards what it submitted, as closing a usbfs file does.
    auto mine = [client](const std::shared_ptr<Urb>& urb) { return urb->client == client; };
    // A URB in service goes as well; settle then finds it missing from waiting_ and drops the
    // answer.
    std::erase_if(device.waiting_, mine);
    std::erase_if(device.answered_, mine);
    // Claims are not kept per client, so every claim is cleared.
    device.claimed_.clear();
}

bool EmulatedUsbDevice::handleIoctl(UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto finishWith = [client](int result) {
        completeWith(client, result);
        return true;
    };
    switch (request) {
    case USBDEVFS_SUBMITURB: submitUrb(client, arg); return true;
    case USBDEVFS_REAPURB:
    // Both are answered without waiting; with nothing to reap, REAPURB also fails with EAGAIN.
    case USBDEVFS_REAPURBNDELAY: reapUrb(client, arg); return true;
    case USBDEVFS_DISCARDURB: discardUrb(client, arg); return true;
    case USBDEVFS_GET_CAPABILITIES: {
        // Answered even after the device has gone, as is CONNECTINFO.
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
        *reinterpret_cast<std::uint32_t*>(caps->data) =
            USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        g_object_unref(caps);
        return finishWith(0);
    }
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* info = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), nullptr);
        auto* connect = reinterpret_cast<usbdevfs_connectinfo*>(info->data);
        connect->devnum = static_cast<unsigned>(address_);
        connect->slow = 0;
        g_object_unref(info);
        return finishWith(0);
    }
    default: {
        {
            std::lock_guard lock(mutex_);
            if (gone_)
                return finishWith(-ENODEV);
        }
        // Requests that reach the device run on the control thread, so the handler thread is not
        // held up while standardRequest retries.
        if (std::function<int()> toDevice = deviceRequest(request, arg)) {
            answerLater(client, std::move(toDevice));
            return true;
        }
        return finishWith(interfaceRequest(client, request, arg));
    }
    }
}

// Reads the argument now, on the handler thread, and returns the work to run later on the control
// thread; an empty function sends the request to interfaceRequest.
std::function<int()> EmulatedUsbDevice::deviceRequest(unsigned long request, UMockdevIoctlData* arg)
{
    switch (request) {
    case USBDEVFS_SETCONFIGURATION: {
        // e.g. an argument of 0xFFFFFFFF casts to -1 and becomes configuration 0.
        const int configuration = std::max(static_cast<int>(argumentValue<unsigned>(arg)), 0);
        return [this, configuration] {
            {
                std::lock_guard lock(mutex_);
                // Checked when the request runs, not when it arrived.
                if (!claimed_.empty() || !kernelDriver_.empty())
                    return -EBUSY;  // an interface is in use
            }
            // bmRequestType 0x00: host to device, standard, recipient device.
            const int status = standardRequest(
                SetupPacket{0x00, request::SetConfiguration, static_cast<std::uint16_t>(configuration), 0, 0});
            if (status == 0 && callbacks_.configured)
                callbacks_.configured(configuration);
            return status;
        };
    }
    case USBDEVFS_SETINTERFACE: {
        const auto setting = argumentValue<usbdevfs_setinterface>(arg);
        return [this, setting] {
            // Any (interface, alternate) pair missing from the descriptors is refused without
            // asking the model.
            const bool exists = std::any_of(configuration_.interfaces.begin(), configuration_.interfaces.end(),
                                            [&](const hostusb::InterfaceInfo& interface) {
                                                return interface.number == setting.interface &&
                                                       interface.alternate == setting.altsetting;
                                            });
            if (!exists)
                return -EINVAL;  // the USB core knows the settings from the descriptors
            return standardRequest(SetupPacket{0x01, request::SetInterface,
                                               static_cast<std::uint16_t>(setting.altsetting),
                                               static_cast<std::uint16_t>(setting.interface), 0});
        };
    }
    case USBDEVFS_CLEAR_HALT: {
        // Only the endpoint address with its direction bit is kept; e.g. 0x181 becomes 0x81.
        const auto endpoint = static_cast<std::uint16_t>(argumentValue<unsigned>(arg) & 0xFF);
        return [this, endpoint] {
            warnIfActive(endpoint, "CLEAR_HALT");
            // CLEAR_FEATURE with wValue 0, the endpoint-halt selector, sent to the endpoint
            // (recipient 0x02).
            const int status = standardRequest(SetupPacket{0x02, request::ClearFeature, 0, endpoint, 0});
            if (status != 0)
                return status;  // the halt stays, and so does the toggle
            // The host side resets only when no URB is queued on the endpoint; otherwise the mark
            // makes answerBulk drop one packet until the toggles meet again.
            if (!resetHostEndpoint(endpoint)) {
                std::lock_guard lock(mutex_);
                toggleOutOfStep_.insert(endpoint);  // the device's toggle went back to DATA0, the host's did not
            }
            return 0;
        };
    }
    default: return {};
    }
}

void EmulatedUsbDevice::answerLater(UMockdevIoctlClient* client, std::function<int()> request)
{
    // Keeps the client alive until the control thread, or the destructor, completes and unrefs it.
    g_object_ref(client);
    {
        std::lock_guard lock(mutex_);
        deviceRequests_.push_back(DeviceRequest{client, std::move(request)});
    }
    changed_.notify_all();
}

void EmulatedUsbDevice::controlLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (deviceRequests_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // Requests run one at a time in arrival order, with the lock released so the handler and
        // service threads go on meanwhile.
        DeviceRequest next = std::move(deviceRequests_.front());
        deviceRequests_.pop_front();
        lock.unlock();
        completeWith(next.client, next.run());
        g_object_unref(next.client);
        lock.lock();
    }
}

// Interfaces, endpoint resets and kernel drivers: what the USB core answers itself.
int EmulatedUsbDevice::interfaceRequest(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg)
{
    switch (request) {
    case USBDEVFS_RESETEP: {
        const auto value = resolved(arg, sizeof(unsigned));
        const int endpoint = static_cast<int>(*reinterpret_cast<unsigned*>(value->data) & 0xFF);
        warnIfActive(endpoint, "RESETEP");
        // A refused reset still answers 0; only the kernel message reports it.
        resetHostEndpoint(endpoint);
        std::lock_guard lock(mutex_);
        return gone_ ? -ENODEV : 0;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        const auto value = resolved(arg, sizeof(unsigned));
        const int interface = static_cast<int>(*reinterpret_cast<unsigned*>(value->data));
        std::lock_guard lock(mutex_);
        if (request == USBDEVFS_RELEASEINTERFACE) {
            // Releasing an interface that was not claimed fails with EINVAL.
            if (!claimed_.erase(interface))
                return -EINVAL;
            // Called with the lock held, as flushInterface needs.
            flushInterface(client, interface);
            return 0;
        }
        if (kernelDriver_.count(interface))
            return -EBUSY;
        // Claiming twice succeeds; the set keeps one entry.
        claimed_.insert(interface);
        return 0;
    }
    case USBDEVFS_GETDRIVER: {
        const auto value = resolved(arg, sizeof(usbdevfs_getdriver));
        auto& driver = *reinterpret_cast<usbdevfs_getdriver*>(value->data);
        std::lock_guard lock(mutex_);
        // Without a kernel driver the answer is ENODATA and driver.driver stays as it was.
        if (!kernelDriver_.count(static_cast<int>(driver.interface)))
            return -ENODATA;
        std::snprintf(driver.driver, sizeof driver.driver, "%s", kKernelDriverName);
        return 0;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        const auto value = resolved(arg, sizeof(usbdevfs_disconnect_claim));
        const auto& claim = *reinterpret_cast<usbdevfs_disconnect_claim*>(value->data);
        const int interface = static_cast<int>(claim.interface);
        std::lock_guard lock(mutex_);
        // EBUSY only if already claimed; otherwise any kernel driver is dropped and the claim
        // taken in one step.
        if (claimed_.count(interface))
            return -EBUSY;
        kernelDriver_.erase(interface);  // libusb names its own driver only as the one to keep
        claimed_.insert(interface);
        return 0;
    }
    case USBDEVFS_IOCTL: {
        const auto value = resolved(arg, sizeof(usbdevfs_ioctl));
        const auto& command = *reinterpret_cast<usbdevfs_ioctl*>(value->data);
        std::lock_guard lock(mutex_);
        if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT))
            return kernelDriver_.erase(command.ifno) ? 0 : -ENODATA;
        if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
            if (claimed_.count(command.ifno))
                return -EBUSY;
            // An interface that had no kernel driver at creation succeeds with none bound.
            if (kernelDriverWants_.count(command.ifno))
                kernelDriver_.insert(command.ifno);
            return 0;
        }
        return -ENOTTY;
    }
    // Accepted without effect: configuration, claims and endpoint state all stay.
    case USBDEVFS_RESET: return 0;
    default: return -ENOTTY;
    }
}

// A standard request the USB core sends for the program; 0 or a negative errno.
int EmulatedUsbDevice::standardRequest(const SetupPacket& setup)
{
    Answer answer;
    answer.handshake = Handshake::Nak;
    // Retries while the model Naks; with no hint that is 49 waits of 10 ms, about half a second,
    // before the last Nak becomes -ETIMEDOUT.
    for (int tries = 0; answer.handshake == Handshake::Nak && tries < 50; ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.retryAfterMs > 0 ? answer.retryAfterMs : 10));
        // withModel refuses once the device has left or is leaving.
        if (!withModel([&] { answer = model_->control(setup, {}); }))
            return -ENODEV;
        std::lock_guard lock(mutex_);
        if (gone_)
            return -EPROTO;  // the device left while it answered
    }
    return errorFor(answer.handshake);
}

void EmulatedUsbDevice::flushInterface(UMockdevIoctlClient* client, int interface)
{
    // An endpoint belongs to the interface if any of its alternate settings lists it, not only the
    // current one.
    auto onInterface = [&](int endpoint) {
        return std::any_of(configuration_.interfaces.begin(), configuration_.interfaces.end(),
                           [&](const hostusb::InterfaceInfo& setting) {
                               return setting.number == interface &&
                                      std::any_of(setting.endpoints.begin(), setting.endpoints.end(),
                                                  [&](const auto& info) { return info.address == endpoint; });
                           });
    };
    bool ended = false;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const std::shared_ptr<Urb>& urb = *it;
        // Control URBs and other clients' URBs stay queued.
        if (urb->client != client || urb->work.type == USBDEVFS_URB_TYPE_CONTROL || !onInterface(urb->work.endpoint)) {
            ++it;
            continue;
        }
        if (urb->inService) {
            urb->flushed = true;  // given back with the device's answer
            ++it;
            continue;
        }
        urb->status = -ESHUTDOWN;
        urb->actual = 0;
        answered_.push_back(urb);
        it = waiting_.erase(it);
        ended = true;
    }
    // One signal covers all the URBs ended.
    if (ended)
        signalReapable();
}

// Needs the lock held; the URB in service makes its endpoint active.
bool EmulatedUsbDevice::endpointActive(int endpoint) const
{
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [endpoint](const auto& urb) { return urb->work.endpoint == endpoint; });
}

void EmulatedUsbDevice::warnIfActive(int endpoint, const char* request)
{
    bool active;
    {
        std::lock_guard lock(mutex_);
        active = endpointActive(endpoint);
    }
    if (!active)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "Process %d called USBDEVFS_%s for active endpoint 0x%02x",
                  static_cast<int>(getpid()), request, endpoint);
    // Sent outside the lock.
    kernelMessage(text);
}

bool EmulatedUsbDevice::resetHostEndpoint(int endpoint)
{
    {
        std::lock_guard lock(mutex_);
        if (endpointActive(endpoint)) {
            // This callback runs with mutex_ held, and a std::mutex cannot be locked again by the
            // same thread.
            kernelMessage("EP not empty, refuse reset");
            return false;
        }
        // Both sides go back to DATA0, so the toggles are in step again.
        toggleOutOfStep_.erase(endpoint);
    }
    // Skipped once the device has gone; the function still returns true.
    withModel([&] { model_->resetEndpoint(endpoint); });
    return true;
}

void EmulatedUsbDevice::kernelMessage(const std::string& text) const
{
    if (callbacks_.kernelMessage)
        callbacks_.kernelMessage(text);
}

bool EmulatedUsbDevice::withModel(const std::function<void()>& call)
{
    {
        std::lock_guard lock(mutex_);
        if (gone_ || leaving_)
            return false;
        // Counted so leave can wait for this call before detaching the model.
        ++modelCalls_;
    }
    call();
    {
        std::lock_guard lock(mutex_);
        --modelCalls_;
    }
    changed_.notify_all();
    return true;
}

void EmulatedUsbDevice::submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    // For SUBMITURB the argument is the URB's address in the client, read straight from the
    // unresolved argument.
    const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
    usbdevfs_urb peek{};
    // The header is peeked first because the resolve size depends on its iso packet count;
    // negative lengths and iso counts outside 1..1024 are refused.
    if (!peekUrb(address, peek) || peek.buffer_length < 0 ||
        (peek.type == USBDEVFS_URB_TYPE_ISO && (peek.number_of_packets <= 0 || peek.number_of_packets > 1024))) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // e.g. an iso URB with 8 packets resolves the header plus 8 descriptors; other types resolve
    // the header alone.
    const int packets = peek.type == USBDEVFS_URB_TYPE_ISO ? peek.number_of_packets : 0;
    auto urb = std::make_shared<Urb>();
    urb->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb) + packets * sizeof(usbdevfs_iso_packet_desc),
                                            nullptr);
    if (urb->data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    const usbdevfs_urb& header = urb->header();
    if (header.buffer_length > 0) {
        // Resolving at the buffer field's offset follows the pointer stored there into client
        // memory.
        urb->buffer = umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                                  static_cast<std::size_t>(header.buffer_length), nullptr);
        if (urb->buffer != nullptr) {
            g_object_unref(urb->buffer);  // the URB keeps it
            urb->work.bytes.assign(urb->buffer->data, urb->buffer->data + urb->buffer->data_len);
        }
    }
    urb->client = client;
    urb->clientAddress = urb->data->client_addr;
    urb->work.type = header.type;
    urb->work.endpoint = header.endpoint;
    urb->work.packets.assign(header.iso_frame_desc, header.iso_frame_desc + packets);
    // A control URB needs the 8-byte setup packet in its buffer; returning destroys urb and drops
    // its mirror.
    if (urb->work.type == USBDEVFS_URB_TYPE_CONTROL && urb->work.bytes.size() < kSetupLength) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock so no URB joins waiting_ after leave has emptied it.
        if (gone_) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        waiting_.push_back(urb);
    }
    changed_.notify_all();
    // Submission completes at once; the outcome comes with a later reap.
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbDevice::reapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    std::shared_ptr<Urb> urb;
    {
        std::lock_guard lock(mutex_);
        // The oldest answered URB of this client is reaped first.
        const auto found = std::find_if(answered_.begin(), answered_.end(),
                                        [client](const auto& entry) { return entry->client == client; });
        if (found == answered_.end()) {
            signalNothingToReap();
            // Once the device has left and all its URBs are reaped, ENODEV tells the client the
            // node is dead.
            umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EAGAIN);
            return;
        }
        urb = *found;
        answered_.erase(found);
        if (answered_.empty())
            signalNothingToReap();
    }
    // Written back here because only the handler thread touches the mirrors.
    urb->writeBack();
    UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    // Stores the URB's client address in the client's argument, handing back the pointer it
    // submitted.
    umockdev_ioctl_data_set_ptr(pointer, 0, urb->data);
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(pointer);
}

void EmulatedUsbDevice::discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [address](const auto& urb) { return urb->clientAddress == address; });
    if (found == waiting_.end() || (*found)->discarded) {
        umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EINVAL);  // answered already
        return;
    }
    // The discard itself succeeds now; the URB's status follows with the model's answer.
    if ((*found)->inService) {
        // The unlink is under way; the URB is given back with the device's answer.
        (*found)->discarded = true;
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    (*found)->status = -ENOENT;
    (*found)->actual = 0;
    answered_.push_back(*found);
    waiting_.erase(found);
    signalReapable();
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Answering URBs

void EmulatedUsbDevice::serviceLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // After each URB the scan starts over, since waiting_ may have changed while the lock was
        // released.
        if (serviceOne(lock))
            continue;
        auto wake = Clock::time_point::max();
        // Sleeps until the earliest retry time, or until notified; e.g. a Nak with a 5 ms hint
        // wakes the loop 5 ms later.
        for (const auto& urb : waiting_)
            wake = std::min(wake, urb->retryAt);
        if (wake == Clock::time_point::max())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, wake);
    }
}

bool EmulatedUsbDevice::serviceOne(std::unique_lock<std::mutex>& lock)
{
    if (gone_ || leaving_)
        return false;
    const auto now = Clock::now();
    std::set<int> seen;
    // e.g. [A on 0x81, B on 0x81, C on 0x02]: only A and C can be tried.
    for (const auto& urb : waiting_) {
        if (!seen.insert(urb->work.endpoint).second)
            continue;  // only the first URB of an endpoint is at the device
        // A URB not yet asked goes at once; a Nak'd one waits for its retry time or an
        // endpointReady mark.
        if (urb->asked && !ready_.count(urb->work.endpoint) && urb->retryAt > now)
            continue;
        ready_.erase(urb->work.endpoint);
        auto self = urb;
        // The model answers on copies: the URB may be discarded (and reaped) meanwhile.
        Work work = urb->work;
        // The toggle mark is copied in; settle clears it if the answer reports a lost packet.
        work.toggleOutOfStep = toggleOutOfStep_.count(work.endpoint) != 0;
        // Tells discard and flushInterface to flag the URB instead of ending it.
        self->inService = true;
        ++modelCalls_;
        lock.unlock();
        const Outcome outcome = answer(work);
        lock.lock();
        --modelCalls_;
        self->inService = false;
        changed_.notify_all();
        settle(self, work, outcome);
        // One URB per call: the iterator into waiting_ cannot be trusted after the unlock.
        return true;
    }
    return false;
}

EmulatedUsbDevice::Outcome EmulatedUsbDevice::answer(Work& work)
{
    if (work.type == USBDEVFS_URB_TYPE_CONTROL)
        return answerControl(work);
    if (work.type == USBDEVFS_URB_TYPE_ISO)
        return answerIsochronous(work);
    // Bulk, interrupt and any other type go here.
    return answerBulk(work);
}

// Takes the model's answer for a URB that is still waiting; with the lock held.
void EmulatedUsbDevice::settle(const std::shared_ptr<Urb>& urb, Work& work, const Outcome& outcome)
{
    if (outcome.packetLost)
        toggleOutOfStep_.erase(work.endpoint);  // in step again from the packet after
    // onClientVanished also removes the URB from waiting_, with the same result.
    if (std::find(waiting_.begin(), waiting_.end(), urb) == waiting_.end())
        return;  // failed as the device left while it answered
    if (outcome.handshake == Handshake::Nak && (urb->discarded || urb->flushed)) {
        urb->actual = 0;
        finish(urb, urb->flushed ? -ESHUTDOWN : -ENOENT);  // unlinked before the device answered
        return;
    }
    // On a Nak work is dropped, so the next try starts again from the submitted bytes.
    if (outcome.handshake == Handshake::Nak && !gone_) {
        urb->asked = true;
        // e.g. a hint of 5 retries 5 ms from now; a negative hint waits for endpointReady.
        urb->retryAt = outcome.retryAfterMs < 0 ? Clock::time_point::max()
                                                : Clock::now() + std::chrono::milliseconds(outcome.retryAfterMs);
        return;
    }
    if (outcome.handshake == Handshake::Nak) {
        urb->actual = 0;
        finish(urb, -ESHUTDOWN);  // the device left before it answered
        return;
    }
    // Reap writes back these bytes and iso descriptors.
    urb->work = std::move(work);
    urb->actual = static_cast<int>(outcome.moved);
    if (urb->flushed) {
        finish(urb, -ESHUTDOWN);
        return;
    }
    // A status from the answer, such as -EOVERFLOW, wins over the handshake's; a discard that came
    // too late leaves the outcome as it is.
    finish(urb, outcome.status != 0 ? outcome.status : errorFor(outcome.handshake));
}

EmulatedUsbDevice::Outcome EmulatedUsbDevice::answerControl(Work& urb)
{
    SetupPacket setup;
    std::memcpy(&setup, urb.bytes.data(), kSetupLength);
    const bool in = (setup.bmRequestType & 0x80) != 0;
    // e.g. wLength 255 with a 26-byte buffer gives 18 bytes of data stage.
    const std::size_t room = std::min<std::size_t>(setup.wLength, urb.bytes.size() - kSetupLength);
    std::uint8_t* stage = urb.bytes.data() + kSetupLength;
    const Answer reply =
        model_->control(setup, in ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(stage, room));
    Outcome outcome{reply.handshake, reply.retryAfterMs};
    if (reply.handshake == Handshake::Ack) {
        // On OUT the whole data stage counts as moved; actual never includes the 8 setup bytes.
        outcome.moved = in ? std::min(reply.data.size(), room) : room;
        if (in && outcome.moved > 0)
            std::memcpy(stage, reply.data.data(), outcome.moved);
    }
    return outcome;
}

std::size_t EmulatedUsbDevice::maxPacketOf(int endpoint) const
{
    const hostusb::EndpointInfo* info = configuration_.endpoint(endpoint);
    // Unknown endpoints fall back to 64 bytes.
    return info != nullptr ? info->maxPacket : 64;
}

EmulatedUsbDevice::Outcome EmulatedUsbDevice::answerBulk(Work& urb)
{
    const bool in = (urb.endpoint & 0x80) != 0;
    const std::size_t length = urb.bytes.size();
    // With the toggles out of step, the receiving side takes the first packet for
    // a repeat of the last one: acknowledged, and dropped.
    const bool outLost = !in && urb.toggleOutOfStep;
    // e.g. max packet 512 and 1000 bytes: the first 512 are dropped and the model sees bytes 512
    // to 999.
    const std::size_t lostOut = outLost ? std::min(maxPacketOf(urb.endpoint), length) : 0;
    Answer reply;
    if (in)
        reply = model_->bulkIn(urb.endpoint, length);
    else if (!outLost || lostOut < length)
        reply = model_->bulkOut(urb.endpoint, std::span<const std::uint8_t>(urb.bytes).subspan(lostOut));
    Outcome outcome{reply.handshake, reply.retryAfterMs};
    if (reply.handshake != Handshake::Ack)
        return outcome;
    if (!in) {
        // The client sees its whole transfer as sent, the dropped packet included.
        outcome.moved = length;
        outcome.packetLost = urb.toggleOutOfStep;
        return outcome;
    }
    if (urb.toggleOutOfStep) {
        // e.g. max packet 64: a 100-byte reply loses 64 and delivers 36, while a 64-byte or empty
        // reply is lost whole.
        const std::size_t lost = std::min(maxPacketOf(urb.endpoint), reply.data.size());
        const bool whole = lost == reply.data.size();  // a zero-length packet is one too
        reply.data.erase(reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(lost));
        outcome.packetLost = true;
        if (whole)
            return Outcome{Handshake::Nak, 0, 0, 0, true};  // the transfer goes on: ask again
    }
    outcome.moved = std::min(reply.data.size(), length);
    if (outcome.moved > 0)
        std::memcpy(urb.bytes.data(), reply.data.data(), outcome.moved);
    if (reply.data.size() > length)
        outcome.status = -EOVERFLOW;  // the device went on past the buffer
    return outcome;
}

EmulatedUsbDevice::Outcome EmulatedUsbDevice::answerIsochronous(Work& urb)
{
    const bool in = (urb.endpoint & 0x80) != 0;
    const std::size_t length = urb.bytes.size();
    // Packets lie back to back, clamped to the buffer; e.g. 300 bytes with three 200-byte packets
    // gives offsets 0, 200, 300 and lengths 200, 100, 0.
    std::vector<std::size_t> lengths(urb.packets.size());
    std::vector<std::size_t> offsets(urb.packets.size());
    std::vector<std::span<const std::uint8_t>> out(urb.packets.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < urb.packets.size(); ++i) {
        offsets[i] = std::min(offset, length);
        lengths[i] = std::min<std::size_t>(urb.packets[i].length, length - offsets[i]);
        out[i] = {urb.bytes.data() + offsets[i], lengths[i]};
        offset += urb.packets[i].length;
    }
    // The URB as a whole ends as Ack; failures are counted per packet.
    Outcome outcome{Handshake::Ack, -1};
    std::vector<bool> ok(urb.packets.size(), false);
    if (in) {
        const auto packets = model_->isochIn(urb.endpoint, lengths);
        for (std::size_t i = 0; i < urb.packets.size(); ++i) {
            // Packets the model did not return count as failed.
            ok[i] = i < packets.size() && packets[i].handshake == Handshake::Ack;
            const std::size_t n = ok[i] ? std::min(packets[i].data.size(), lengths[i]) : 0;
            if (n > 0)
                std::memcpy(urb.bytes.data() + offsets[i], packets[i].data.data(), n);
            urb.packets[i].actual_length = static_cast<unsigned>(n);
        }
    } else {
        const auto results = model_->isochOut(urb.endpoint, out);
        for (std::size_t i = 0; i < urb.packets.size(); ++i) {
            ok[i] = i < results.size() && results[i] == Handshake::Ack;
            urb.packets[i].actual_length = ok[i] ? static_cast<unsigned>(lengths[i]) : 0;
        }
    }
    urb.errorCount = 0;
    for (std::size_t i = 0; i < urb.packets.size(); ++i) {
        // The negative errno is stored in the descriptor's unsigned status field.
        urb.packets[i].status = ok[i] ? 0 : static_cast<unsigned>(-EPROTO);
        urb.errorCount += ok[i] ? 0 : 1;
        outcome.moved += urb.packets[i].actual_length;
    }
    return outcome;
}

// Moves an answered URB to the reapable ones; with the lock held.
void EmulatedUsbDevice::finish(const std::shared_ptr<Urb>& urb, int status)
{
    // A URB no longer in waiting_ is left alone.
    const auto found = std::find(waiting_.begin(), waiting_.end(), urb);
    if (found == waiting_.end())
        return;
    waiting_.erase(found);
    urb->status = status;
    answered_.push_back(urb);
    signalReapable();
}

void EmulatedUsbDevice::signalReapable()
{
    // Empties the FIFO so it polls writable, the way a usbfs node shows a reapable URB; reads
    // until the empty FIFO fails with EAGAIN.
    char scratch[4096];
    while (read(fifo_, scratch, sizeof scratch) > 0) {
    }
}

void EmulatedUsbDevice::signalNothingToReap()
{
    static const char zeros[4096] = {};
    // Writes until the FIFO is full and the non-blocking write fails, so the node no longer polls
    // writable.
    while (write(fifo_, zeros, sizeof zeros) > 0) {
    }
}

}  // namespace sim
