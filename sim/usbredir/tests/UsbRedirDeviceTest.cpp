// The usb-redir device as QEMU meets it: the peer here is libusbredirparser in
// QEMU's role, on the other end of a socket pair, and the device side is the
// simulated R41 echoing (OUT 0x01 to IN 0x81), or the kernel's isochronous test
// device.
#include "IsochronousDevice.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"
#include "sim/UsbRedirDevice.h"

#include <gtest/gtest.h>
#include <usbredirparser.h>

#include <chrono>
#include <functional>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the peer received, by packet id, and the channel's events in order.
struct Received {
    // connected() looks only at the last entry, so after "disconnect" the peer counts as
    // unconnected until the next "connect" arrives.
    std::vector<std::string> events;  // "connect 2e41:0041", "disconnect", ...
    // Entries are written by keep(); a second answer under the same id replaces the first.
    std::map<std::uint64_t, std::pair<int, std::vector<std::uint8_t>>> answers;  // id: status, data
    // Stored in arrival order, one vector per packet; a packet the parser delivers with no data is
    // kept as an empty vector.
    std::vector<std::vector<std::uint8_t>> unasked;  // interrupt and isochronous IN data sent unasked
    std::vector<int> streamStatus;                   // of interrupt receiving and isochronous streams
    // Copied whole from the last endpoint-info message; the index is the endpoint number for OUT
    // and 16 plus the number for IN, so 0x01 is index 1 and 0x81 is index 17.
    usb_redir_ep_info_header endpoints{};
    // A failed configuration status sets this back to -1, so configure() can only succeed on a
    // successful status naming configuration 1.
    int configuration = -1;  // from the last configuration status
    // Set when recv() returns 0, meaning the device end closed; pumpUntil() stops waiting once it
    // is set.
    bool closed = false;
};

// Plays the host side of the channel on one end of a socket pair. Nothing is sent or read between
// the test and the device unless pumpUntil() is running.
class RedirPeer {
public:
    explicit RedirPeer(bool isochronous)
    {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        // The peer keeps pair[0]; pair[1] is handed to the device below.
        socket_ = pair[0];
        // Only one of iso_ and r41_ is set, so a case must use the model that matches its
        // isochronous flag.
        if (isochronous) {
            iso_ = std::make_shared<kernel_test::IsochronousDevice>();
            device_ = std::make_unique<sim::UsbRedirDevice>(iso_);
        } else {
            r41_ = std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>());
            device_ = std::make_unique<sim::UsbRedirDevice>(r41_);
        }
        // The device may write as soon as it serves; anything it writes waits in the socket until
        // the parser's first read.
        device_->serve(pair[1]);

        parser_ = usbredirparser_create();
        // The callbacks are captureless lambdas, converted to plain function pointers, so priv is
        // how they reach this peer.
        parser_->priv = this;
        parser_->log_func = [](void*, int, const char*) {};
        // Reads without blocking: EAGAIN returns 0, so the parser stops reading with no error. End
        // of stream marks the channel closed and returns -1, as any other error does.
        parser_->read_func = [](void* priv, std::uint8_t* data, int count) -> int {
            const ssize_t n = ::recv(self(priv).socket_, data, static_cast<std::size_t>(count), MSG_DONTWAIT);
            if (n == 0)
                self(priv).got_.closed = true;
            return n > 0 ? static_cast<int>(n) : (n < 0 && errno == EAGAIN ? 0 : -1);
        };
        // MSG_NOSIGNAL makes a write to a closed device end fail with an error instead of raising
        // SIGPIPE.
        parser_->write_func = [](void* priv, std::uint8_t* data, int count) -> int {
            return static_cast<int>(::send(self(priv).socket_, data, static_cast<std::size_t>(count), MSG_NOSIGNAL));
        };
        parser_->device_connect_func = [](void* priv, usb_redir_device_connect_header* h) {
            char text[32];
            // For example, vendor 0x2e41 and product 0x0041 give "connect 2e41:0041".
            std::snprintf(text, sizeof text, "connect %04x:%04x", h->vendor_id, h->product_id);
            self(priv).got_.events.push_back(text);
        };
        // The parser acknowledges a disconnect itself.
        parser_->device_disconnect_func = [](void* priv) { self(priv).got_.events.push_back("disconnect"); };
        parser_->hello_func = [](void*, usb_redir_hello_header*) {};
        parser_->configuration_status_func = [](void* priv, std::uint64_t, usb_redir_configuration_status_header* h) {
            self(priv).got_.configuration = h->status == usb_redir_success ? h->configuration : -1;
        };
        parser_->interface_info_func = [](void*, usb_redir_interface_info_header*) {};
        parser_->ep_info_func = [](void* priv, usb_redir_ep_info_header* h) { self(priv).got_.endpoints = *h; };
        // Control and bulk answers are matched to their request by id through keep().
        parser_->control_packet_func = [](void* priv, std::uint64_t id, usb_redir_control_packet_header* h,
                                          std::uint8_t* data, int length) { self(priv).keep(id, h->status, data, length); };
        parser_->bulk_packet_func = [](void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h,
                                       std::uint8_t* data, int length) { self(priv).keep(id, h->status, data, length); };
        // Isochronous and interrupt IN data arrives without being requested, so it is stored by
        // order, not by id.
        parser_->iso_packet_func = [](void* priv, std::uint64_t, usb_redir_iso_packet_header*, std::uint8_t* data,
                                      int length) { self(priv).keepUnasked(data, length); };
        parser_->interrupt_packet_func = [](void* priv, std::uint64_t, usb_redir_interrupt_packet_header*,
                                            std::uint8_t* data, int length) { self(priv).keepUnasked(data, length); };
        // Isochronous-stream and interrupt-receiving statuses share one list, so a case that
        // expects {success} sees exactly one status of either kind.
        parser_->iso_stream_status_func = [](void* priv, std::uint64_t, usb_redir_iso_stream_status_header* h) {
            self(priv).got_.streamStatus.push_back(h->status);
        };
        parser_->interrupt_receiving_status_func = [](void* priv, std::uint64_t,
                                                      usb_redir_interrupt_receiving_status_header* h) {
            self(priv).got_.streamStatus.push_back(h->status);
        };
        // ep_info_max_packet_size makes the endpoint info carry max_packet_size, which "Announced"
        // checks; 64bits_ids allows 64-bit packet ids.
        std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
        for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                        usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length,
                        usb_redir_cap_device_disconnect_ack})
            usbredirparser_caps_set_cap(caps, cap);
        char version[] = "peer";
        // Queues the peer's hello with these capabilities; it goes out on the first pumpUntil().
        usbredirparser_init(parser_, version, caps, USB_REDIR_CAPS_SIZE, 0);
    }
    ~RedirPeer()
    {
        // The device is destroyed first, before the parser and the peer's socket end.
        device_.reset();
        usbredirparser_destroy(parser_);
        ::close(socket_);
    }

    // Sends what is queued and reads until the condition holds; false on time-out.
    bool pumpUntil(const std::function<bool(const Received&)>& done, std::chrono::milliseconds timeout = 5s)
    {
        // The condition is checked before each round. On time-out or a closed channel the
        // condition's final value is returned, so data read in the last round still counts. A
        // round writes what is queued, waits up to 20 ms for input, and reads if input is there.
        const auto deadline = Clock::now() + timeout;
        while (!done(got_)) {
            if (Clock::now() > deadline || got_.closed)
                return done(got_);
            // Writing comes first in each round, so requests queued by control(), bulk() and the
            // others reach the device before the peer waits for answers.
            usbredirparser_do_write(parser_);
            pollfd fd{socket_, POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0)
                usbredirparser_do_read(parser_);
        }
        return true;
    }
    bool answered(std::uint64_t id) { return pumpUntil([&](const Received& r) { return r.answers.contains(id); }); }

    void control(std::uint64_t id, std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                 std::uint16_t length)
    {
        usb_redir_control_packet_header h{};
        // The endpoint follows the direction bit of the request type, so 0x80 gives endpoint 0x80
        // and 0x02 gives 0x00. No payload is sent, so only requests without OUT data can be made.
        h.endpoint = type & 0x80;
        h.requesttype = type;
        h.request = request;
        h.value = value;
        h.index = index;
        h.length = length;
        usbredirparser_send_control_packet(parser_, id, &h, nullptr, 0);
    }
    void bulk(std::uint64_t id, std::uint8_t endpoint, std::vector<std::uint8_t> out, std::uint16_t inLength = 0)
    {
        usb_redir_bulk_packet_header h{};
        h.endpoint = endpoint;
        // An IN request asks for inLength bytes and carries no payload. An OUT request's length is
        // its payload size: bulk(2, 0x01, "hello") gives 5.
        h.length = static_cast<std::uint16_t>(endpoint & 0x80 ? inLength : out.size());
        usbredirparser_send_bulk_packet(parser_, id, &h, out.empty() ? nullptr : out.data(),
                                        static_cast<int>(out.size()));
    }
    // The id names an earlier request that is still waiting for its answer.
    void cancel(std::uint64_t id) { usbredirparser_send_cancel_data_packet(parser_, id); }
    // As the guest's kernel does once the device is enumerated.
    bool configure()
    {
        usb_redir_set_configuration_header h{1};
        // Uses id 100, which no case uses for its own requests.
        usbredirparser_send_set_configuration(parser_, 100, &h);
        return pumpUntil([](const Received& r) { return r.configuration == 1; });
    }

    void startIsochronous(std::uint64_t id, std::uint8_t endpoint)
    {
        // Asks for one packet per transfer and four transfers in flight on the given endpoint.
        usb_redir_start_iso_stream_header h{endpoint, 1, 4};
        usbredirparser_send_start_iso_stream(parser_, id, &h);
    }
    void isochronousOut(std::uint8_t endpoint, std::vector<std::uint8_t> data)
    {
        // Sent with id 0 and status 0, with the length taken from the data.
        usb_redir_iso_packet_header h{endpoint, 0, static_cast<std::uint16_t>(data.size())};
        usbredirparser_send_iso_packet(parser_, 0, &h, data.data(), static_cast<int>(data.size()));
    }
    void startInterruptReceiving(std::uint64_t id, std::uint8_t endpoint)
    {
        usb_redir_start_interrupt_receiving_header h{endpoint};
        usbredirparser_send_start_interrupt_receiving(parser_, id, &h);
    }

    // Public, so cases can reach the models and the device directly.
    std::shared_ptr<sim::SimulatedR41> r41_;
    std::shared_ptr<kernel_test::IsochronousDevice> iso_;
    std::unique_ptr<sim::UsbRedirDevice> device_;
    Received got_;

private:
    static RedirPeer& self(void* priv) { return *static_cast<RedirPeer*>(priv); }
    // Copies the data and then returns the buffer to the parser. A null buffer gives an empty
    // vector whatever the length.
    void keepUnasked(std::uint8_t* data, int length)
    {
        got_.unasked.emplace_back(data, data + (data ? length : 0));
        if (data)
            usbredirparser_free_packet_data(parser_, data);
    }
    void keep(std::uint64_t id, int status, std::uint8_t* data, int length)
    {
        got_.answers[id] = {status, std::vector<std::uint8_t>(data, data + (data ? length : 0))};
        if (data)
            usbredirparser_free_packet_data(parser_, data);
    }

    int socket_ = -1;
    usbredirparser* parser_ = nullptr;
};

// True only while the latest event is a connect.
bool connected(const Received& r)
{
    return !r.events.empty() && r.events.back().starts_with("connect");
}

// Copies the characters without a terminating zero, so "hello" gives 5 bytes.
std::vector<std::uint8_t> bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

struct RedirCase {
    const char* name;
    std::function<void(RedirPeer&)> run;
    bool isochronous = false;  // the isochronous test device, not the R41
};

// Lets gtest print a parameter by its name.
void PrintTo(const RedirCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbRedir : public ::testing::TestWithParam<RedirCase> {};

// Each case gets a fresh peer and device, already connected and configured, before its own steps
// run.
TEST_P(UsbRedir, Case)
{
    RedirPeer peer(GetParam().isochronous);
    ASSERT_TRUE(peer.pumpUntil(connected));
    ASSERT_TRUE(peer.configure());
    GetParam().run(peer);
}

INSTANTIATE_TEST_SUITE_P(
    QemuPeer, UsbRedir,
    ::testing::Values(
        // The device is announced with its identity and its endpoints' types.
        RedirCase{"Announced",
                  [](RedirPeer& p) {
                      EXPECT_EQ(p.got_.events, std::vector<std::string>{"connect 2e41:0041"});
                      // Index 0 is the control endpoint; 3 is not used by the device, so it reads
                      // as invalid.
                      EXPECT_EQ(p.got_.endpoints.type[0], usb_redir_type_control);
                      EXPECT_EQ(p.got_.endpoints.type[1], usb_redir_type_bulk);   // OUT 0x01
                      EXPECT_EQ(p.got_.endpoints.type[17], usb_redir_type_bulk);  // IN 0x81
                      EXPECT_EQ(p.got_.endpoints.max_packet_size[17], 64);
                      EXPECT_EQ(p.got_.endpoints.type[3], usb_redir_type_invalid);
                  }},
        // GET_DESCRIPTOR reaches the model, the answer cut to the length asked.
        RedirCase{"ControlIn",
                  [](RedirPeer& p) {
                      // A device-to-host GET_DESCRIPTOR for the device descriptor, limited to 8
                      // bytes; byte 1 of the answer is the descriptor type, 1.
                      p.control(7, 0x80, 6, 0x0100, 0, 8);
                      ASSERT_TRUE(p.answered(7));
                      EXPECT_EQ(p.got_.answers[7].first, usb_redir_success);
                      EXPECT_EQ(p.got_.answers[7].second.size(), 8u);
                      EXPECT_EQ(p.got_.answers[7].second[1], 1);
                  }},
        // An IN packet with nothing to send waits for the data; a zero-length OUT
        // packet is one too.
        RedirCase{"InWaitsForData",
                  [](RedirPeer& p) {
                      p.bulk(1, 0x81, {}, 64);
                      // Waits 200 ms for an answer that must not come while no data is queued.
                      EXPECT_FALSE(p.pumpUntil([](const Received& r) { return r.answers.contains(1); }, 200ms));
                      // The loopback echoes this OUT data to IN 0x81, which answers the waiting
                      // request 1.
                      p.bulk(2, 0x01, bytes("hello"));
                      ASSERT_TRUE(p.answered(1));
                      EXPECT_EQ(p.got_.answers[1].second, bytes("hello"));
                      EXPECT_EQ(p.got_.answers[2].first, usb_redir_success);
                  }},
        // A waiting packet QEMU gives up is answered as cancelled; the next one gets
        // the data.
        RedirCase{"CancelledWhileWaiting",
                  [](RedirPeer& p) {
                      p.bulk(1, 0x81, {}, 64);
                      // Cancelled before any data exists, so the data sent later goes to request
                      // 2, not to request 1.
                      p.cancel(1);
                      ASSERT_TRUE(p.answered(1));
                      EXPECT_EQ(p.got_.answers[1].first, usb_redir_cancelled);
                      p.bulk(2, 0x81, {}, 64);
                      p.bulk(3, 0x01, bytes("after"));
                      ASSERT_TRUE(p.answered(2));
                      EXPECT_EQ(p.got_.answers[2].second, bytes("after"));
                  }},
        // A stalled endpoint answers STALL until CLEAR_FEATURE(ENDPOINT_HALT).
        RedirCase{"StallAndClearHalt",
                  [](RedirPeer& p) {
                      // After stalling with number 1, requests on IN 0x81 are answered with a
                      // stall.
                      p.r41_->stallEndpoint(1);
                      p.bulk(1, 0x81, {}, 64);
                      ASSERT_TRUE(p.answered(1));
                      EXPECT_EQ(p.got_.answers[1].first, usb_redir_stall);
                      // Host-to-device request to an endpoint: CLEAR_FEATURE (1), ENDPOINT_HALT
                      // (value 0), endpoint 0x81 in the index.
                      p.control(2, 0x02, 1, 0, 0x81, 0);
                      ASSERT_TRUE(p.answered(2));
                      EXPECT_EQ(p.got_.answers[2].first, usb_redir_success);
                      // Gives the cleared IN endpoint data, so request 4 is answered instead of
                      // waiting.
                      p.bulk(3, 0x01, bytes("x"));
                      p.bulk(4, 0x81, {}, 64);
                      ASSERT_TRUE(p.answered(4));
                      EXPECT_EQ(p.got_.answers[4].first, usb_redir_success);
                  }},
        // A model that re-enumerates is disconnected, then connected again.
        RedirCase{"Reenumerates",
                  [](RedirPeer& p) {
                      p.device_->reenumerate(50);
                      // Three events: the first connect, the disconnect, and the reconnect.
                      ASSERT_TRUE(p.pumpUntil([](const Received& r) { return r.events.size() == 3; }));
                      EXPECT_EQ(p.got_.events,
                                (std::vector<std::string>{"connect 2e41:0041", "disconnect", "connect 2e41:0041"}));
                  }},
        // Pulled out at a control request: it stays unanswered and the channel closes.
        RedirCase{"DepartsAtAControlRequest",
                  [](RedirPeer& p) {
                      // Any control request with bRequest 6, GET_DESCRIPTOR, closes the channel
                      // instead of being answered.
                      p.device_->closeOnControl([](const kernel::usb::SetupPacket& s) { return s.bRequest == 6; });
                      p.control(9, 0x80, 6, 0x0100, 0, 18);
                      EXPECT_TRUE(p.pumpUntil([](const Received& r) { return r.closed; }));
                      EXPECT_FALSE(p.got_.answers.contains(9));
                      EXPECT_FALSE(p.device_->connected());
                  }},
        // An interrupt IN endpoint QEMU receives from is polled: what the device has
        // is sent unasked.
        RedirCase{"InterruptReceiving",
                  [](RedirPeer& p) {
                      // Receiving starts before any data exists; the echoed "tick" is then
                      // delivered unasked, after one status.
                      p.startInterruptReceiving(1, 0x81);
                      p.bulk(2, 0x01, bytes("tick"));
                      ASSERT_TRUE(p.pumpUntil([](const Received& r) { return !r.unasked.empty(); }));
                      EXPECT_EQ(p.got_.streamStatus, std::vector<int>{usb_redir_success});
                      EXPECT_EQ(p.got_.unasked.front(), bytes("tick"));
                  }},
        // An isochronous IN stream sends a packet a frame, each as the device gave
        // it; an OUT packet reaches the device.
        RedirCase{"IsochronousStreams",
                  [](RedirPeer& p) {
                      p.startIsochronous(1, kernel_test::IsochronousDevice::kIsochIn);
                      // At least three packets show the stream keeps sending one per frame.
                      ASSERT_TRUE(p.pumpUntil([](const Received& r) { return r.unasked.size() >= 3; }));
                      EXPECT_EQ(p.got_.streamStatus, std::vector<int>{usb_redir_success});
                      // Packet 0 is 16 zero bytes and packet 1 is 16 bytes of 16, each kept as the
                      // device produced it.
                      EXPECT_EQ(p.got_.unasked[0], std::vector<std::uint8_t>(16, 0));
                      EXPECT_EQ(p.got_.unasked[1], std::vector<std::uint8_t>(16, 16));
                      p.isochronousOut(kernel_test::IsochronousDevice::kIsochOut, bytes("frame"));
                      // The condition reads the device model, not got_, so the pump keeps running
                      // until the OUT packet has arrived there.
                      ASSERT_TRUE(p.pumpUntil([&](const Received&) { return !p.iso_->received().empty(); }));
                      EXPECT_EQ(p.iso_->received().front(), bytes("frame"));
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
