/*
 * Runs a device model behind a usbredirparser on one dedicated thread: parser callbacks turn
 * QEMU's requests into Pending packets queued per endpoint, serviceEndpoint asks the model and
 * sends the replies, and isochronous IN streams are paced frame by frame. Signals from other
 * threads (endpoint ready, re-enumerate, stop, close-on-control) are stored under a mutex and an
 * eventfd write wakes the thread's poll. After QEMU's hello the model is attached and announced
 * from its own descriptors; a re-enumeration sends a disconnect and announces again after the
 * delay. UsbRedirDevice only owns the channel and forwards to it.
 */
#include "sim/UsbRedirDevice.h"

#include "RedirLayout.h"

#include <usbredirparser.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

using kernel::usb::Answer;
using kernel::usb::Handshake;
using kernel::usb::SetupPacket;
using Clock = std::chrono::steady_clock;

namespace {

// Used as "no deadline": a packet whose retryAt is kNever waits for endpointReady, and if every
// deadline is kNever the poll waits without a timeout.
constexpr auto kNever = Clock::time_point::max();
// A full-speed frame: the pace of an isochronous stream's packets.
constexpr auto kFrame = std::chrono::milliseconds(1);
// How often an interrupt IN endpoint that QEMU receives from is polled.
constexpr auto kPollInterval = std::chrono::milliseconds(8);

// Any handshake other than Ack or Stall, including a Nak from a configuration or alternate-setting
// request, is reported as an I/O error.
std::uint8_t statusOf(Handshake handshake)
{
    switch (handshake) {
    case Handshake::Ack:
        return usb_redir_success;
    case Handshake::Stall:
        return usb_redir_stall;
    default:
        return usb_redir_ioerror;
    }
}

// Bit 7 of an endpoint address is the direction.
bool isIn(int endpoint) { return (endpoint & 0x80) != 0; }

}  // namespace

class UsbRedirDevice::Channel {
public:
    Channel(UsbRedirDevice& port, std::shared_ptr<kernel::usb::DeviceModel> model, int socket);
    ~Channel();

    // closed_ is written by the channel thread, so it is read under the mutex.
    bool open() const
    {
        std::lock_guard lock(mutex_);
        return !closed_;
    }
    void closeOnControl(ControlPredicate predicate)
    {
        std::lock_guard lock(mutex_);
        closeOnControl_ = std::move(predicate);
    }
    void endpointReady(int endpoint)
    {
        std::lock_guard lock(mutex_);
        // Only the direction and number bits are kept so the address matches pending_'s keys; the
        // set merges repeated signals until the thread takes them.
        ready_.insert(endpoint & 0x8F);
        wake();
    }
    void reenumerate(int delayMs)
    {
        std::lock_guard lock(mutex_);
        // A negative delay becomes 0, since -1 means no request; if several calls arrive before
        // the thread looks, only the last delay counts.
        leaveFor_ = std::max(delayMs, 0);
        wake();
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake();
        }
        // The join happens outside the lock: the thread takes the same mutex in takeSignals and
        // would never finish otherwise.
        if (thread_.joinable())
            thread_.join();
    }

private:
    // One packet QEMU waits for an answer to.
    struct Pending {
        // QEMU's id for the packet, echoed in its reply.
        std::uint64_t id = 0;
        int type = usb_redir_type_bulk;
        int endpoint = 0;
        SetupPacket setup;                // control
        std::vector<std::uint8_t> data;   // OUT data
        std::size_t length = 0;           // IN: at most this much
        // When the model is asked again; kNever leaves it to endpointReady.
        Clock::time_point retryAt = kNever;
        bool receiving = false;           // an interrupt IN endpoint polled for as long as asked
    };
    // One IN isochronous stream; next is when its next packet is due.
    struct IsoStream {
        std::uint16_t maxPacket = 0;
        Clock::time_point next;
    };

    void wake() const
    {
        // Adds one to the eventfd counter; the thread only needs it to be nonzero, so a failed
        // write is ignored.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    void run();
    void takeSignals(std::set<int>& ready, int& leaveFor, bool& stopping);
    Clock::time_point nextDeadline() const;
    bool serviceEndpoint(int endpoint, bool signalled);
    bool answer(Pending& packet);
    void reply(const Pending& packet, std::uint8_t status, const std::vector<std::uint8_t>& in);
    void streamIsochronous();
    void announce();
    void leave();
    void hangUp();
    std::vector<std::uint8_t> descriptor(std::uint8_t kind, std::uint16_t length);

    // Parser callbacks.
    static Channel& of(void* priv) { return *static_cast<Channel*>(priv); }
    static int readSocket(void* priv, std::uint8_t* data, int count);
    static int writeSocket(void* priv, std::uint8_t* data, int count);
    static void hello(void* priv, usb_redir_hello_header*);
    static void setConfiguration(void* priv, std::uint64_t id, usb_redir_set_configuration_header* h);
    static void getConfiguration(void* priv, std::uint64_t id);
    static void setAltSetting(void* priv, std::uint64_t id, usb_redir_set_alt_setting_header* h);
    static void getAltSetting(void* priv, std::uint64_t id, usb_redir_get_alt_setting_header* h);
    static void startIso(void* priv, std::uint64_t id, usb_redir_start_iso_stream_header* h);
    static void stopIso(void* priv, std::uint64_t id, usb_redir_stop_iso_stream_header* h);
    static void startInterrupt(void* priv, std::uint64_t id, usb_redir_start_interrupt_receiving_header* h);
    static void stopInterrupt(void* priv, std::uint64_t id, usb_redir_stop_interrupt_receiving_header* h);
    static void allocStreams(void* priv, std::uint64_t id, usb_redir_alloc_bulk_streams_header* h);
    static void cancelPacket(void* priv, std::uint64_t id);
    static void disconnectAck(void* priv);
    static void controlPacket(void* priv, std::uint64_t id, usb_redir_control_packet_header* h, std::uint8_t* data,
                              int length);
    static void bulkPacket(void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h, std::uint8_t* data,
                           int length);
    static void isoPacket(void* priv, std::uint64_t id, usb_redir_iso_packet_header* h, std::uint8_t* data,
                          int length);
    static void interruptPacket(void* priv, std::uint64_t id, usb_redir_interrupt_packet_header* h,
                                std::uint8_t* data, int length);
    void queue(Pending packet, std::uint8_t* data, int length);

    UsbRedirDevice& port_;
    const std::shared_ptr<kernel::usb::DeviceModel> model_;
    const int socket_;
    const int wake_;
    usbredirparser* parser_ = nullptr;

    mutable std::mutex mutex_;  // the signals from other threads
    std::set<int> ready_;
    int leaveFor_ = -1;
    bool stopping_ = false;
    bool closed_ = false;
    ControlPredicate closeOnControl_;

    // The channel thread's own state.
    bool attached_ = false;
    // Set by hello; the device is announced only after it.
    bool helloSeen_ = false;
    // Set while QEMU has yet to acknowledge a disconnect; no new announcement goes out until then.
    bool awaitingAck_ = false;
    // When the next announcement is due; hello sets it to the current time.
    Clock::time_point returnAt_ = kNever;
    // Reported to getConfiguration; changes only when the model acks a SET_CONFIGURATION.
    std::uint8_t configuration_ = 0;
    RedirLayout layout_;
    std::map<int, std::deque<Pending>> pending_;  // by endpoint address (0: control)
    std::map<int, IsoStream> isoIn_;
    std::uint64_t nextUnaskedId_ = 1;  // packets this side sends unasked (interrupt and isochronous IN)
    std::thread thread_;
};

// The socket is made non-blocking so readSocket and writeSocket see EAGAIN, which they report as
// no progress instead of stalling the loop.
UsbRedirDevice::Channel::Channel(UsbRedirDevice& port, std::shared_ptr<kernel::usb::DeviceModel> model, int socket)
    : port_(port), model_(std::move(model)), socket_(socket), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    // Callbacks for logging, reset, freeing bulk streams and filter rejection do nothing.
    parser_ = usbredirparser_create();
    parser_->priv = this;
    parser_->log_func = [](void*, int, const char*) {};
    parser_->read_func = readSocket;
    parser_->write_func = writeSocket;
    parser_->hello_func = hello;
    parser_->reset_func = [](void*) {};
    parser_->set_configuration_func = setConfiguration;
    parser_->get_configuration_func = getConfiguration;
    parser_->set_alt_setting_func = setAltSetting;
    parser_->get_alt_setting_func = getAltSetting;
    parser_->start_iso_stream_func = startIso;
    parser_->stop_iso_stream_func = stopIso;
    parser_->start_interrupt_receiving_func = startInterrupt;
    parser_->stop_interrupt_receiving_func = stopInterrupt;
    parser_->alloc_bulk_streams_func = allocStreams;
    parser_->free_bulk_streams_func = [](void*, std::uint64_t, usb_redir_free_bulk_streams_header*) {};
    parser_->cancel_data_packet_func = cancelPacket;
    parser_->device_disconnect_ack_func = disconnectAck;
    parser_->filter_reject_func = [](void*) {};
    // The parser hands the rules array over to the callback, which frees it unused.
    parser_->filter_filter_func = [](void*, usbredirfilter_rule* rules, int) { std::free(rules); };
    parser_->control_packet_func = controlPacket;
    parser_->bulk_packet_func = bulkPacket;
    parser_->iso_packet_func = isoPacket;
    parser_->interrupt_packet_func = interruptPacket;
    // Capabilities offered: 64-bit ids (the ids here are 64-bit), 32-bit bulk lengths
    // (length_high), packet sizes in endpoint info, and the disconnect acknowledgement that
    // leave() relies on.
    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                    usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length, usb_redir_cap_device_disconnect_ack})
        usbredirparser_caps_set_cap(caps, cap);
    char version[] = "r41-usbredir 1.0";
    usbredirparser_init(parser_, version, caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
    // The thread starts last, once the parser is fully set up, because run() uses it at once.
    thread_ = std::thread([this] { run(); });
}

UsbRedirDevice::Channel::~Channel()
{
    // The thread is joined before the parser is destroyed and the descriptors it polls are closed.
    stop();
    usbredirparser_destroy(parser_);
    ::close(socket_);
    ::close(wake_);
}

void UsbRedirDevice::Channel::run()
{
    for (;;) {
        std::set<int> ready;
        int leaveFor = -1;
        bool stopping = false;
        // A snapshot under the lock lets the rest of the iteration run without the mutex, so model
        // calls made from here can signal the port.
        takeSignals(ready, leaveFor, stopping);
        if (stopping)
            break;
        // A re-enumeration request while detached is dropped. With reenumerate(200) the disconnect
        // goes out now and the next announcement is due 200 ms later.
        if (leaveFor >= 0 && attached_) {
            leave();
            returnAt_ = Clock::now() + std::chrono::milliseconds(leaveFor);
        }
        // On a fresh channel hello sets returnAt_ to the current time, so the first announcement
        // follows in the next iteration.
        if (!attached_ && helloSeen_ && !awaitingAck_ && Clock::now() >= returnAt_) {
            returnAt_ = kNever;
            announce();
        }
        // Signalled endpoints plus those whose front packet is due; the set is ordered, so
        // endpoints are serviced by ascending key.
        std::set<int> endpoints = ready;
        for (const auto& [endpoint, packets] : pending_)
            if (!packets.empty() && packets.front().retryAt <= Clock::now())
                endpoints.insert(endpoint);
        // A false result means the channel closed, so no more endpoints are serviced.
        for (int endpoint : endpoints)
            if (!serviceEndpoint(endpoint, ready.contains(endpoint)))
                break;
        streamIsochronous();
        // A nonzero result from do_write means the socket failed, which ends the channel.
        if (usbredirparser_has_data_to_write(parser_) && usbredirparser_do_write(parser_) != 0) {
            hangUp();
            break;
        }
        {
            // closed_ may have been set in this iteration by hangUp or by a close-on-control
            // departure.
            std::lock_guard lock(mutex_);
            if (closed_)
                break;
        }

        const auto deadline = nextDeadline();
        // The +1 rounds up after duration_cast truncates: a deadline 2.4 ms away gives 2 + 1 = 3
        // ms, so the loop does not wake just early and spin; at most 1000 ms is waited.
        int timeoutMs = -1;
        if (deadline != kNever)
            timeoutMs = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1, 0, 1000));
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // POLLOUT is asked for only when output is queued, otherwise poll would return at once
        // every time.
        if (usbredirparser_has_data_to_write(parser_))
            fds[0].events |= POLLOUT;
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            hangUp();
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            // Reading drains the eventfd counter so it stops being readable.
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
        // POLLHUP and POLLERR are passed to do_read as well, so a closed peer shows up as the read
        // error from readSocket.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && usbredirparser_do_read(parser_) == usbredirparser_read_io_error) {
            hangUp();
            break;
        }
    }
    // The model is detached on this thread, after the loop, which is what close() waits for.
    if (attached_) {
        attached_ = false;
        model_->detached();
    }
    // The socket is shut down here but closed only by the destructor.
    std::lock_guard lock(mutex_);
    closed_ = true;
    ::shutdown(socket_, SHUT_RDWR);
}

void UsbRedirDevice::Channel::takeSignals(std::set<int>& ready, int& leaveFor, bool& stopping)
{
    std::lock_guard lock(mutex_);
    // The swap leaves ready_ empty for the next signals.
    ready.swap(ready_);
    leaveFor = leaveFor_;
    leaveFor_ = -1;
    // closed_ counts as stopping too, so a channel the peer closed ends at the top of the loop.
    stopping = stopping_ || closed_;
}

Clock::time_point UsbRedirDevice::Channel::nextDeadline() const
{
    // Only the front packet of each queue counts, because a queue is answered in order.
    Clock::time_point next = returnAt_;
    for (const auto& [endpoint, packets] : pending_)
        if (!packets.empty())
            next = std::min(next, packets.front().retryAt);
    for (const auto& [endpoint, stream] : isoIn_)
        next = std::min(next, stream.next);
    return next;
}

// Answers the endpoint's waiting packets in order until the model has nothing
// more for them. False when the channel went away meanwhile.
bool UsbRedirDevice::Channel::serviceEndpoint(int endpoint, bool signalled)
{
    auto found = pending_.find(endpoint);
    if (found == pending_.end())
        return true;
    auto& packets = found->second;
    bool first = true;
    while (!packets.empty() && attached_) {
        Pending& packet = packets.front();
        // The front packet is asked only when signalled or due; once it is answered, the packets
        // behind it are tried at once in case the model has more ready.
        if (!first || signalled || packet.retryAt <= Clock::now()) {
            // A Nak leaves the packet at the front with the retry time answer() set; the channel
            // itself is still fine.
            if (!answer(packet))
                return true;
            // A polled packet is never popped: it stays the endpoint's only entry until
            // stopInterrupt erases it.
            if (packet.receiving) {
                // A polled endpoint is asked again after its interval.
                packet.retryAt = Clock::now() + kPollInterval;
                return true;
            }
            packets.pop_front();
        } else {
            break;
        }
        first = false;
        // Once closed_ is set, false makes run skip the remaining endpoints.
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
    }
    return true;
}

// Asks the model about one packet; false when it answered Nak (the packet waits).
bool UsbRedirDevice::Channel::answer(Pending& packet)
{
    Answer a;
    if (packet.type == usb_redir_type_control) {
        a = model_->control(packet.setup, packet.data);
        // Request type 0x02 is a standard host-to-device request to an endpoint, and ClearFeature
        // with wValue 0 clears ENDPOINT_HALT; after an ack the model resets the endpoint named in
        // wIndex.
        const bool clearHalt = packet.setup.bmRequestType == 0x02 &&
                               packet.setup.bRequest == kernel::usb::request::ClearFeature && packet.setup.wValue == 0;
        if (clearHalt && a.handshake == Handshake::Ack)
            model_->resetEndpoint(packet.setup.wIndex & 0x8F);
    } else if (isIn(packet.endpoint)) {
        // Interrupt packets take the bulk calls too; only control is told apart.
        a = model_->bulkIn(packet.endpoint, packet.length);
    } else {
        a = model_->bulkOut(packet.endpoint, packet.data);
    }
    if (a.handshake == Handshake::Nak) {
        // A negative retryAfterMs waits for endpointReady; 5 gets the packet asked again 5 ms
        // later through nextDeadline.
        packet.retryAt = a.retryAfterMs < 0 ? kNever : Clock::now() + std::chrono::milliseconds(a.retryAfterMs);
        return false;
    }
    // The model's data is cut to what QEMU asked for.
    if (a.data.size() > packet.length)
        a.data.resize(packet.length);
    reply(packet, statusOf(a.handshake), a.data);
    // For a polled packet serviceEndpoint overwrites this with the next poll time.
    packet.retryAt = kNever;
    return true;
}

void UsbRedirDevice::Channel::reply(const Pending& packet, std::uint8_t status, const std::vector<std::uint8_t>& in)
{
    // Only a successful IN reply carries data; stalls and errors carry none.
    const bool hasIn = isIn(packet.endpoint) && status == usb_redir_success;
    auto* data = hasIn ? const_cast<std::uint8_t*>(in.data()) : nullptr;
    const int length = hasIn ? static_cast<int>(in.size()) : 0;
    // A successful OUT reports all its data as taken: a 512-byte OUT that is acked replies with
    // length 512.
    const auto moved = static_cast<std::uint32_t>(hasIn ? in.size() : (status == usb_redir_success ? packet.data.size() : 0));
    switch (packet.type) {
    case usb_redir_type_control: {
        usb_redir_control_packet_header h{};
        h.endpoint = static_cast<std::uint8_t>(packet.endpoint);
        h.requesttype = packet.setup.bmRequestType;
        h.request = packet.setup.bRequest;
        h.value = packet.setup.wValue;
        h.index = packet.setup.wIndex;
        h.status = status;
        h.length = static_cast<std::uint16_t>(moved);
        usbredirparser_send_control_packet(parser_, packet.id, &h, data, length);
        break;
    }
    case usb_redir_type_bulk: {
        usb_redir_bulk_packet_header h{};
        h.endpoint = static_cast<std::uint8_t>(packet.endpoint);
        h.status = status;
        // The 32-bit length is split: 70000 is sent as length 4464 and length_high 1.
        h.length = static_cast<std::uint16_t>(moved & 0xFFFF);
        h.length_high = static_cast<std::uint16_t>(moved >> 16);
        usbredirparser_send_bulk_packet(parser_, packet.id, &h, data, length);
        break;
    }
    case usb_redir_type_interrupt: {
        // A polled interrupt IN endpoint sends only what the device had.
        if (packet.receiving && status == usb_redir_success && in.empty())
            return;
        usb_redir_interrupt_packet_header h{};
        h.endpoint = static_cast<std::uint8_t>(packet.endpoint);
        h.status = status;
        h.length = static_cast<std::uint16_t>(moved);
        // A polled reply answers no request of QEMU's, so it takes an id from this side's own
        // counter.
        usbredirparser_send_interrupt_packet(parser_, packet.receiving ? nextUnaskedId_++ : packet.id, &h, data,
                                             length);
        break;
    }
    default:
        // Isochronous packets are sent by streamIsochronous, not here.
        break;
    }
}

void UsbRedirDevice::Channel::streamIsochronous()
{
    for (auto& [endpoint, stream] : isoIn_) {
        if (!attached_ || stream.next > Clock::now())
            continue;
        // The model is asked for one packet of at most maxPacket bytes.
        const auto packets = model_->isochIn(endpoint, {stream.maxPacket});
        usb_redir_iso_packet_header h{};
        h.endpoint = static_cast<std::uint8_t>(endpoint);
        std::vector<std::uint8_t> data;
        if (!packets.empty() && packets[0].handshake == Handshake::Ack) {
            data = packets[0].data;
            data.resize(std::min<std::size_t>(data.size(), stream.maxPacket));
        } else {
            // With no packet or no Ack, an empty packet with an I/O error status is sent, so the
            // stream keeps its pace.
            h.status = usb_redir_ioerror;
        }
        h.length = static_cast<std::uint16_t>(data.size());
        usbredirparser_send_iso_packet(parser_, nextUnaskedId_++, &h, data.empty() ? nullptr : data.data(),
                                       static_cast<int>(data.size()));
        // next advances one frame but never stays behind the current time, so a late loop sends no
        // burst: next = t, now = t + 5 ms gives next = t + 5 ms.
        stream.next = std::max(stream.next + kFrame, Clock::now());
    }
}

std::vector<std::uint8_t> UsbRedirDevice::Channel::descriptor(std::uint8_t kind, std::uint16_t length)
{
    // A standard GET_DESCRIPTOR for index 0, asked of the model directly, with no packet from
    // QEMU.
    const SetupPacket get{0x80, kernel::usb::request::GetDescriptor, static_cast<std::uint16_t>(kind << 8), 0, length};
    Answer a = model_->control(get, {});
    // Anything but an Ack yields no bytes, which the callers treat as a missing descriptor.
    return a.handshake == Handshake::Ack ? a.data : std::vector<std::uint8_t>{};
}

// Attaches the model and tells QEMU what device it now has on its port.
void UsbRedirDevice::Channel::announce()
{
    attached_ = true;
    model_->attached(port_);
    const std::vector<std::uint8_t> device = descriptor(kernel::usb::descriptor::Device, 18);
    // The first 9 bytes carry wTotalLength in bytes 2 and 3, and the whole configuration is then
    // read: 0x20 0x00 there asks for 32 bytes.
    std::vector<std::uint8_t> configuration = descriptor(kernel::usb::descriptor::Configuration, 9);
    if (configuration.size() >= 4)
        configuration = descriptor(kernel::usb::descriptor::Configuration,
                                   static_cast<std::uint16_t>(configuration[2] | (configuration[3] << 8)));
    layout_ = RedirLayout::of(configuration);

    usb_redir_interface_info_header interfaces{};
    for (const auto& i : layout_.interfaces) {
        // The interface info header holds 32 interfaces; any more are not announced.
        if (interfaces.interface_count == 32)
            break;
        const auto n = interfaces.interface_count++;
        interfaces.interface[n] = i.number;
        interfaces.interface_class[n] = i.cls;
        interfaces.interface_subclass[n] = i.subclass;
        interfaces.interface_protocol[n] = i.protocol;
    }
    usbredirparser_send_interface_info(parser_, &interfaces);

    usb_redir_ep_info_header endpoints{};
    std::fill(std::begin(endpoints.type), std::end(endpoints.type), usb_redir_type_invalid);
    // bMaxPacketSize0 is byte 7 of the device descriptor; a shorter descriptor gets 8.
    const std::uint16_t control = device.size() > 7 ? device[7] : 8;
    // Slots 0 and 16 are endpoint 0 OUT and IN, by slotOf.
    for (int slot : {0, 16}) {
        endpoints.type[slot] = usb_redir_type_control;
        endpoints.max_packet_size[slot] = control;
    }
    // An endpoint whose address repeats overwrites the earlier slot entry.
    for (const auto& e : layout_.endpoints) {
        const int slot = RedirLayout::slotOf(e.address);
        endpoints.type[slot] = e.type;
        endpoints.interval[slot] = e.interval;
        endpoints.interface[slot] = e.interface;
        endpoints.max_packet_size[slot] = e.maxPacket;
    }
    usbredirparser_send_ep_info(parser_, &endpoints);

    usb_redir_device_connect_header connect{};
    // The device is always announced as full speed.
    connect.speed = usb_redir_speed_full;
    // With fewer than 14 bytes the class, ids and version stay zero.
    if (device.size() >= 14) {
        connect.device_class = device[4];
        connect.device_subclass = device[5];
        connect.device_protocol = device[6];
        connect.vendor_id = static_cast<std::uint16_t>(device[8] | (device[9] << 8));
        connect.product_id = static_cast<std::uint16_t>(device[10] | (device[11] << 8));
        connect.device_version_bcd = static_cast<std::uint16_t>(device[12] | (device[13] << 8));
    }
    usbredirparser_send_device_connect(parser_, &connect);
}

// The device leaves the bus: QEMU drops what it asked for, the model is detached.
void UsbRedirDevice::Channel::leave()
{
    usbredirparser_send_device_disconnect(parser_);
    // Without the peer's capability no ack will come, so the next announcement waits only for
    // returnAt_.
    awaitingAck_ = usbredirparser_peer_has_cap(parser_, usb_redir_cap_device_disconnect_ack) != 0;
    // Every queued packet is dropped without an answer, as QEMU drops them on disconnect.
    pending_.clear();
    isoIn_.clear();
    attached_ = false;
    model_->detached();
}

// The peer went away, or the channel broke.
void UsbRedirDevice::Channel::hangUp()
{
    // Only flags the channel; the loop ends at its next check.
    std::lock_guard lock(mutex_);
    closed_ = true;
}

int UsbRedirDevice::Channel::readSocket(void* priv, std::uint8_t* data, int count)
{
    const ssize_t n = ::recv(of(priv).socket_, data, static_cast<std::size_t>(count), 0);
    if (n > 0)
        return static_cast<int>(n);
    // EAGAIN or EINTR report no data yet; a return of 0 (end of stream) or any other error is -1.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1;  // the peer closed the channel
}

int UsbRedirDevice::Channel::writeSocket(void* priv, std::uint8_t* data, int count)
{
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
    const ssize_t n = ::send(of(priv).socket_, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

void UsbRedirDevice::Channel::hello(void* priv, usb_redir_hello_header*)
{
    Channel& c = of(priv);
    c.helloSeen_ = true;
    // The first announcement becomes due at once.
    c.returnAt_ = Clock::now();
}

void UsbRedirDevice::Channel::setConfiguration(void* priv, std::uint64_t id, usb_redir_set_configuration_header* h)
{
    Channel& c = of(priv);
    // QEMU's set-configuration message reaches the model as a standard SET_CONFIGURATION control
    // request.
    const SetupPacket set{0x00, kernel::usb::request::SetConfiguration, h->configuration, 0, 0};
    const Answer a = c.model_->control(set, {});
    // The old configuration is reported unless the model acks the new one.
    usb_redir_configuration_status_header status{statusOf(a.handshake), c.configuration_};
    if (a.handshake == Handshake::Ack)
        status.configuration = c.configuration_ = h->configuration;
    usbredirparser_send_configuration_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::getConfiguration(void* priv, std::uint64_t id)
{
    Channel& c = of(priv);
    usb_redir_configuration_status_header status{usb_redir_success, c.configuration_};
    usbredirparser_send_configuration_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::setAltSetting(void* priv, std::uint64_t id, usb_redir_set_alt_setting_header* h)
{
    Channel& c = of(priv);
    // A standard SET_INTERFACE to the interface; the alternate setting is not remembered, and
    // getAltSetting always reports 0.
    const SetupPacket set{0x01, kernel::usb::request::SetInterface, h->alt, h->interface, 0};
    const Answer a = c.model_->control(set, {});
    usb_redir_alt_setting_status_header status{statusOf(a.handshake), h->interface, h->alt};
    usbredirparser_send_alt_setting_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::getAltSetting(void* priv, std::uint64_t id, usb_redir_get_alt_setting_header* h)
{
    usb_redir_alt_setting_status_header status{usb_redir_success, h->interface, 0};
    usbredirparser_send_alt_setting_status(of(priv).parser_, id, &status);
}

void UsbRedirDevice::Channel::startIso(void* priv, std::uint64_t id, usb_redir_start_iso_stream_header* h)
{
    Channel& c = of(priv);
    // Only IN streams are paced here; OUT packets go straight to the model in isoPacket. An
    // endpoint missing from the layout gets a packet size of 0.
    if (isIn(h->endpoint))
        c.isoIn_[h->endpoint] = IsoStream{c.layout_.maxPacketOf(h->endpoint), Clock::now()};
    usb_redir_iso_stream_status_header status{usb_redir_success, h->endpoint};
    usbredirparser_send_iso_stream_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::stopIso(void* priv, std::uint64_t id, usb_redir_stop_iso_stream_header* h)
{
    Channel& c = of(priv);
    c.isoIn_.erase(h->endpoint);
    usb_redir_iso_stream_status_header status{usb_redir_success, h->endpoint};
    usbredirparser_send_iso_stream_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::startInterrupt(void* priv, std::uint64_t id,
                                             usb_redir_start_interrupt_receiving_header* h)
{
    Channel& c = of(priv);
    // Polling is modelled as one receiving packet that replaces the endpoint's queue, sized from
    // the endpoint's packet size in the layout.
    Pending poll;
    poll.type = usb_redir_type_interrupt;
    poll.endpoint = h->endpoint;
    poll.receiving = true;
    poll.retryAt = Clock::now();
    poll.length = c.layout_.maxPacketOf(h->endpoint);
    auto& packets = c.pending_[h->endpoint];
    // Packets already queued for this endpoint are dropped unanswered.
    packets.clear();
    packets.push_back(poll);
    usb_redir_interrupt_receiving_status_header status{usb_redir_success, h->endpoint};
    usbredirparser_send_interrupt_receiving_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::stopInterrupt(void* priv, std::uint64_t id, usb_redir_stop_interrupt_receiving_header* h)
{
    Channel& c = of(priv);
    // The whole queue goes, including any ordinary packets queued behind the poll.
    c.pending_.erase(h->endpoint);
    usb_redir_interrupt_receiving_status_header status{usb_redir_success, h->endpoint};
    usbredirparser_send_interrupt_receiving_status(c.parser_, id, &status);
}

void UsbRedirDevice::Channel::allocStreams(void* priv, std::uint64_t id, usb_redir_alloc_bulk_streams_header* h)
{
    // Bulk streams are refused with an invalid-request status.
    usb_redir_bulk_streams_status_header status{h->endpoints, 0, usb_redir_inval};
    usbredirparser_send_bulk_streams_status(of(priv).parser_, id, &status);
}

// QEMU gave up a packet (the guest cancelled its transfer): it is answered as
// cancelled, and a model that kept work for it is told.
void UsbRedirDevice::Channel::cancelPacket(void* priv, std::uint64_t id)
{
    Channel& c = of(priv);
    for (auto& [endpoint, packets] : c.pending_) {
        // Polled packets are skipped because their id is not one of QEMU's.
        const auto found = std::find_if(packets.begin(), packets.end(),
                                        [&](const Pending& p) { return p.id == id && !p.receiving; });
        if (found == packets.end())
            continue;
        // A copy is kept because reply() needs it after the erase.
        const Pending packet = *found;
        packets.erase(found);
        c.model_->transferCancelled(endpoint);
        c.reply(packet, usb_redir_cancelled, {});
        return;
    }
}

void UsbRedirDevice::Channel::disconnectAck(void* priv)
{
    // The next announcement may go out once returnAt_ is due.
    of(priv).awaitingAck_ = false;
}

void UsbRedirDevice::Channel::queue(Pending packet, std::uint8_t* data, int length)
{
    // The parser's data buffer is always freed here; the data of an IN packet is not kept.
    if (data != nullptr) {
        if (!isIn(packet.endpoint))
            packet.data.assign(data, data + length);
        usbredirparser_free_packet_data(parser_, data);
    }
    // Due at once, so the next loop iteration asks the model.
    packet.retryAt = Clock::now();
    // While no device is attached the packet fails at once instead of waiting.
    if (!attached_) {
        reply(packet, usb_redir_ioerror, {});
        return;
    }
    pending_[packet.endpoint].push_back(std::move(packet));
}

void UsbRedirDevice::Channel::controlPacket(void* priv, std::uint64_t id, usb_redir_control_packet_header* h,
                                           std::uint8_t* data, int length)
{
    Channel& c = of(priv);
    Pending packet;
    packet.id = id;
    packet.type = usb_redir_type_control;
    // Control packets are keyed by direction only, 0x00 or 0x80.
    packet.endpoint = h->endpoint & 0x80;
    packet.setup = SetupPacket{h->requesttype, h->request, h->value, h->index, h->length};
    packet.length = h->length;
    ControlPredicate departure;
    {
        std::lock_guard lock(c.mutex_);
        // The predicate runs under the mutex and is cleared once it fires, so it departs only
        // once.
        if (c.closeOnControl_ && c.closeOnControl_(packet.setup)) {
            departure = std::move(c.closeOnControl_);
            c.closeOnControl_ = nullptr;
            c.closed_ = true;  // the request stays unanswered: the cable is pulled
        }
    }
    if (departure) {
        // Even an unanswered packet's data buffer goes back to the parser.
        if (data != nullptr)
            usbredirparser_free_packet_data(c.parser_, data);
        return;
    }
    c.queue(std::move(packet), data, length);
}

void UsbRedirDevice::Channel::bulkPacket(void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h,
                                        std::uint8_t* data, int length)
{
    Pending packet;
    packet.id = id;
    packet.type = usb_redir_type_bulk;
    packet.endpoint = h->endpoint;
    packet.length = h->length | (static_cast<std::size_t>(h->length_high) << 16);
    of(priv).queue(std::move(packet), data, length);
}

void UsbRedirDevice::Channel::interruptPacket(void* priv, std::uint64_t id, usb_redir_interrupt_packet_header* h,
                                             std::uint8_t* data, int length)
{
    Pending packet;
    packet.id = id;
    packet.type = usb_redir_type_interrupt;
    packet.endpoint = h->endpoint;
    packet.length = h->length;
    of(priv).queue(std::move(packet), data, length);
}

void UsbRedirDevice::Channel::isoPacket(void* priv, std::uint64_t, usb_redir_iso_packet_header* h, std::uint8_t* data,
                                       int length)
{
    Channel& c = of(priv);
    // Isochronous OUT data reaches the model only while attached; IN packets from QEMU are
    // ignored.
    if (c.attached_ && !isIn(h->endpoint)) {
        const std::span<const std::uint8_t> packet(data, data == nullptr ? 0 : static_cast<std::size_t>(length));
        c.model_->isochOut(h->endpoint, {packet});
    }
    if (data != nullptr)
        usbredirparser_free_packet_data(c.parser_, data);
}

UsbRedirDevice::UsbRedirDevice(std::shared_ptr<kernel::usb::DeviceModel> model) : model_(std::move(model)) {}

UsbRedirDevice::~UsbRedirDevice()
{
    close();
}

bool UsbRedirDevice::serve(int socket)
{
    // After close() the channel is gone, so the same object can serve a new socket.
    if (channel_)
        return false;
    channel_ = std::make_unique<Channel>(*this, model_, socket);
    return true;
}

void UsbRedirDevice::close()
{
    // The model may signal this port until it is detached: the channel stays in
    // place until its thread has detached it.
    if (channel_)
        channel_->stop();
    // Destroying the channel stops it again, which is harmless once the thread has been joined,
    // then frees the parser and descriptors.
    channel_.reset();
}

bool UsbRedirDevice::connected() const
{
    return channel_ && channel_->open();
}

void UsbRedirDevice::closeOnControl(ControlPredicate predicate)
{
    // Without a channel the predicate is dropped, so it must be armed after serve().
    if (channel_)
        channel_->closeOnControl(std::move(predicate));
}

void UsbRedirDevice::endpointReady(int endpointAddress)
{
    if (channel_)
        channel_->endpointReady(endpointAddress);
}

void UsbRedirDevice::reenumerate(int delayMs)
{
    if (channel_)
        channel_->reenumerate(delayMs);
}

}  // namespace sim
