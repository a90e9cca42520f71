#pragma once
// The simulated R41's USB side: what the instrument shows the bus (device,
// configuration and string descriptors) and its four bulk endpoints, with a
// FunctionModel behind them.
//
// Endpoints, in descriptor order (so pipe index = position = the model's endpoint
// number): 0 OUT 0x01, 1 IN 0x81, 2 OUT 0x02, 3 IN 0x82, bulk, 64-byte packets.
// Strings: index 0 the language list (0x0409), index 3 the serial number (absent
// when the options give none: iSerialNumber is then 0).
//
// Bytes the model sends wait in the IN endpoint's queue; each IN transfer the host
// asks for is answered at once with what is queued, at most the host's length and
// at most the next of the options' transfer sizes (a short packet ends it), so
// records can be split anywhere; the model hears of every transfer that took some
// (FunctionModel::taken), so it can wait for room. Faults and delays can be set
// while plugged.

#include "kernel/UsbDeviceModel.h"
#include "sim/FunctionModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct R41UsbOptions {
    // The serial-number string; none: the device has no serial string.
    std::optional<std::string> serialNumber = std::string("R41-00001");
    // Largest IN transfer, taken in turn (cyclic); empty: no limit but the host's.
    std::vector<std::size_t> inTransferSizes;
    // Every IN answer waits this long after the data is there (0: none).
    int inDelayMs = 0;
    // Every OUT transfer is accepted this long after it arrives (0: at once).
    int outDelayMs = 0;
    // SET_CONFIGURATION is answered this long after it arrives (0: at once), on the
    // thread that asked: an instrument slow to start (for tests of what waits on a
    // device's start).
    int configureDelayMs = 0;
    // How long a device that leaves the bus on its own waits for the host to
    // take what it queued last ("Restarting" before a soft reset).
    int leaveFlushLimitMs = 250;
};

class SimulatedR41 final : public kernel::usb::DeviceModel {
public:
    static constexpr std::uint16_t kVendorId = 0x2E41;
    static constexpr std::uint16_t kProductId = 0x0041;
    static constexpr std::uint16_t kLanguageId = 0x0409;
    static constexpr std::uint8_t kSerialIndex = 3;
    static constexpr std::uint16_t kMaxPacket = 64;
    static constexpr int kEndpointCount = 4;

    SimulatedR41(std::shared_ptr<FunctionModel> model, R41UsbOptions options = {});
    ~SimulatedR41() override;

    // Endpoint address of a pipe index 0..3, and back (-1: none).
    static int endpointAddress(int pipe);
    static int pipeOf(int endpointAddress);

    // Faults (endpoint = pipe index 0..3).
    // The endpoint answers STALL until the host clears the halt (or configures the
    // device, which resets every halt).
    void stallEndpoint(int pipe);
    // The next `count` transfers on the endpoint end with a transmission error.
    void failTransfers(int pipe, int count);
    void setInTransferSizes(std::vector<std::size_t> sizes);
    void setDelays(int inDelayMs, int outDelayMs);
    // What a re-enumeration asked for by the model does. By default the bus
    // carries it out: the device is surprise-removed and plugged in again at the
    // same port after the delay. Either way the device first gives the host a
    // moment (at most 250 ms) to take what the model queued for it.
    void setReenumerateHandler(std::function<void(int delayMs)> handler);

    // Bytes waiting for the host on an IN endpoint.
    std::size_t queuedInBytes(int pipe) const;

    std::vector<std::uint8_t> deviceDescriptor() const;
    std::vector<std::uint8_t> configurationDescriptor() const;

    // kernel::usb::DeviceModel
    void attached(kernel::usb::HostPort& port) override;
    void detached() override;
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup,
                                std::span<const std::uint8_t> outData) override;
    kernel::usb::Answer bulkIn(int endpointAddress, std::size_t maxLength) override;
    kernel::usb::Answer bulkOut(int endpointAddress, std::span<const std::uint8_t> data) override;
    void resetEndpoint(int endpointAddress) override;

private:
    // The IN transfer's answer, taken from the pipe's queue.
    kernel::usb::Answer takeIn(int pipe, std::size_t maxLength);

    struct State;
    class ModelPort;
    std::shared_ptr<State> state_;
};

}  // namespace sim
