#pragma once
// Device models for driver tests: a forwarder in front of another model (with a
// recorder of control requests), a gate, and a device made from raw descriptors.

#include "ControlAnswers.h"
#include "Gate.h"
#include "kernel/UsbDeviceModel.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"

#include <mutex>
#include <optional>
#include <vector>

namespace sarnic_test {

// Forwards everything to another device model; a test device built on it changes
// only what it needs.
class ForwardingDevice : public kernel::usb::DeviceModel {
public:
    explicit ForwardingDevice(std::shared_ptr<kernel::usb::DeviceModel> inner) : inner_(std::move(inner)) {}

    void attached(kernel::usb::HostPort& port) override { inner_->attached(port); }
    void detached() override { inner_->detached(); }
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> out) override
    {
        return inner_->control(setup, out);
    }
    kernel::usb::Answer bulkIn(int endpoint, std::size_t maxLength) override { return inner_->bulkIn(endpoint, maxLength); }
    kernel::usb::Answer bulkOut(int endpoint, std::span<const std::uint8_t> data) override
    {
        return inner_->bulkOut(endpoint, data);
    }
    void resetEndpoint(int endpoint) override { inner_->resetEndpoint(endpoint); }

private:
    std::shared_ptr<kernel::usb::DeviceModel> inner_;
};

// Forwards everything to a device and records the control requests it saw.
class RecordingDevice final : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    std::vector<kernel::usb::SetupPacket> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
    // Requests with this request code (SET_CONFIGURATION is 9).
    std::size_t count(std::uint8_t bRequest) const
    {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : requests_)
            n += r.bRequest == bRequest ? 1 : 0;
        return n;
    }

    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> out) override
    {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(setup);
        }
        return ForwardingDevice::control(setup, out);
    }

private:
    mutable std::mutex mutex_;
    std::vector<kernel::usb::SetupPacket> requests_;
};

// An instrument whose configuration descriptor waits at a gate, so that a test can
// act while the driver starts the device.
class SlowStartDevice final : public ForwardingDevice {
public:
    SlowStartDevice() : ForwardingDevice(std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>())) {}
    kernel_test::Gate gate{false};

    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> out) override
    {
        if (setup.bRequest == 6 && (setup.wValue >> 8) == 2)
            gate.pass();
        return ForwardingDevice::control(setup, out);
    }
};

// A loopback instrument whose answer to CLEAR_FEATURE(ENDPOINT_HALT) waits at a
// gate, so that a test can act while the driver clears a halt.
class SlowHaltClearDevice final : public ForwardingDevice {
public:
    SlowHaltClearDevice() : ForwardingDevice(std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>())) {}
    kernel_test::Gate gate;

    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> out) override
    {
        if (setup.bmRequestType == 0x02 && setup.bRequest == kernel::usb::request::ClearFeature)
            gate.pass();
        return ForwardingDevice::control(setup, out);
    }
};

// A device that shows given descriptors; its IN endpoints always have `inData`.
class DescriptorDevice final : public kernel::usb::DeviceModel {
public:
    std::vector<std::uint8_t> device = {18, 1, 0x10, 0x01, 0xFF, 0, 0, 64, 0x41, 0x2E, 0x99, 0x00, 0, 1, 0, 0, 0, 1};
    std::vector<std::uint8_t> configuration;
    std::vector<std::uint8_t> strings3;  // string descriptor 3, as raw bytes
    bool stallConfiguration = false;
    std::vector<std::uint8_t> inData = {'x'};

    void attached(kernel::usb::HostPort&) override {}
    void detached() override {}
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t>) override
    {
        return kernel_test::answerControl(setup, [&](int type, int index) -> std::optional<std::vector<std::uint8_t>> {
            if (type == 1)
                return device;
            if (type == 2 && !stallConfiguration)
                return configuration;
            if (type == 3 && index == 3 && !strings3.empty())
                return strings3;
            return std::nullopt;
        });
    }
    kernel::usb::Answer bulkIn(int, std::size_t maxLength) override
    {
        kernel::usb::Answer a;
        a.data = inData;
        if (a.data.size() > maxLength)
            a.data.resize(maxLength);
        return a;
    }
    kernel::usb::Answer bulkOut(int, std::span<const std::uint8_t>) override { return {}; }
    void resetEndpoint(int) override {}
};

// Configuration descriptor builder.
class ConfigBuilder {
public:
    ConfigBuilder() { bytes_ = {9, 2, 0, 0, 0, 1, 0, 0x80, 50}; }
    ConfigBuilder& interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t endpoints)
    {
        bytes_.insert(bytes_.end(), {9, 4, number, alternate, endpoints, 0xFF, 0, 0, 0});
        if (alternate == 0)
            ++bytes_[4];
        return *this;
    }
    ConfigBuilder& endpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacket = 64)
    {
        bytes_.insert(bytes_.end(), {7, 5, address, attributes, static_cast<std::uint8_t>(maxPacket & 0xFF),
                                     static_cast<std::uint8_t>(maxPacket >> 8), 0});
        return *this;
    }
    ConfigBuilder& other(std::uint8_t type, std::uint8_t length)
    {
        bytes_.push_back(length);
        bytes_.push_back(type);
        bytes_.insert(bytes_.end(), length - 2, 0);
        return *this;
    }
    std::vector<std::uint8_t> build() const
    {
        auto bytes = bytes_;
        bytes[2] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
        bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
        return bytes;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace sarnic_test
