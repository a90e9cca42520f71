#pragma once
// A test device of the instrument's identity with one bulk OUT and one bulk IN
// endpoint (64-byte packets) whose IN transfers a test gives one by one, zero-length
// ones included, and whose answers can be held at gates, so that a test can act
// while a transfer or a control request is at the device. Its IN endpoint can be
// halted, and it counts the host's CLEAR_FEATURE(ENDPOINT_HALT) requests. Its
// configuration can be replaced by one a device must not send.

#include "ControlAnswers.h"
#include "Gate.h"
#include "kernel/UsbDeviceModel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hostusb_test {

class ScriptedBulkDevice final : public kernel::usb::DeviceModel {
public:
    static constexpr int kOut = 0x01;
    static constexpr int kIn = 0x81;

    static std::vector<std::uint8_t> bulkPair()
    {
        return {9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                7, 5, kOut, 2, 64, 0, 0, 7, 5, kIn, 2, 64, 0, 0};
    }

    explicit ScriptedBulkDevice(std::vector<std::uint8_t> configuration = bulkPair())
        : configuration_(std::move(configuration))
    {
    }

    // Held at while closed: IN answers, OUT answers, vendor control requests.
    kernel_test::Gate inGate, outGate, controlGate;

    // IN transfers the device sends, each whole and in this order.
    void send(const std::vector<std::string>& transfers)
    {
        kernel::usb::HostPort* port;
        {
            std::lock_guard lock(mutex_);
            for (const std::string& transfer : transfers)
                in_.push_back(transfer);
            askedWithNothingLeft_ = false;
            port = port_;
        }
        if (port != nullptr)
            port->endpointReady(kIn);
    }
    // The IN endpoint answers STALL until the host clears its halt.
    void stallIn()
    {
        kernel::usb::HostPort* port;
        {
            std::lock_guard lock(mutex_);
            inStalled_ = true;
            port = port_;
        }
        if (port != nullptr)
            port->endpointReady(kIn);  // a transfer waiting there meets it now
    }
    // The CLEAR_FEATURE(ENDPOINT_HALT) requests the device has had.
    int clearHalts() const
    {
        std::lock_guard lock(mutex_);
        return clearHalts_;
    }
    // Waits until the bus has asked the IN endpoint `count` times in all.
    bool waitForInRequests(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return inRequests_ >= count; });
    }
    // Waits until every IN transfer was sent and the bus asked again after the
    // last (so the host has had it).
    bool waitUntilAllSent()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return askedWithNothingLeft_; });
    }
    // What arrived on the OUT endpoint.
    std::string received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool waitForReceived(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
    }

    void attached(kernel::usb::HostPort& port) override
    {
        std::lock_guard lock(mutex_);
        port_ = &port;
    }
    void detached() override
    {
        std::lock_guard lock(mutex_);
        port_ = nullptr;
    }
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t>) override
    {
        if ((setup.bmRequestType & 0x60) == 0x40) {
            controlGate.pass();
            return kernel::usb::answerData({0x41}, setup.wLength);
        }
        if (setup.bmRequestType == 0x00 && setup.bRequest == kernel::usb::request::SetConfiguration) {
            std::lock_guard lock(mutex_);
            inStalled_ = false;  // configuring a device resets its halts
            return {};
        }
        if (setup.bmRequestType == 0x02 && setup.bRequest == kernel::usb::request::ClearFeature && setup.wValue == 0) {
            std::lock_guard lock(mutex_);
            ++clearHalts_;
            if (setup.wIndex == kIn)
                inStalled_ = false;
            return {};
        }
        return kernel_test::answerControl(setup, [&](int type, int) -> std::optional<std::vector<std::uint8_t>> {
            if (type == kernel::usb::descriptor::Device)
                return std::vector<std::uint8_t>{18, 1, 0x10, 0x01, 0xFF, 0, 0, 64, 0x41, 0x2E, 0x41, 0x00, 0, 1, 0, 0, 0, 1};
            if (type == kernel::usb::descriptor::Configuration)
                return configuration_;
            return std::nullopt;
        });
    }
    kernel::usb::Answer bulkIn(int, std::size_t maxLength) override
    {
        {
            std::lock_guard lock(mutex_);
            ++inRequests_;
        }
        changed_.notify_all();
        inGate.pass();
        std::lock_guard lock(mutex_);
        if (inStalled_)
            return kernel::usb::answerWith(kernel::usb::Handshake::Stall);
        if (in_.empty()) {
            askedWithNothingLeft_ = true;
            changed_.notify_all();
            return kernel::usb::answerWith(kernel::usb::Handshake::Nak);
        }
        const std::string transfer = std::move(in_.front());
        in_.pop_front();
        return kernel::usb::answerData({transfer.begin(), transfer.end()}, maxLength);
    }
    kernel::usb::Answer bulkOut(int, std::span<const std::uint8_t> data) override
    {
        outGate.pass();
        {
            std::lock_guard lock(mutex_);
            received_.append(data.begin(), data.end());
        }
        changed_.notify_all();
        return {};
    }
    void resetEndpoint(int) override {}

private:
    const std::vector<std::uint8_t> configuration_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    kernel::usb::HostPort* port_ = nullptr;
    std::deque<std::string> in_;
    int inRequests_ = 0;
    bool askedWithNothingLeft_ = false;
    bool inStalled_ = false;
    int clearHalts_ = 0;
    std::string received_;
};

}  // namespace hostusb_test
