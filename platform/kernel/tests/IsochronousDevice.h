#pragma once
// A test device with isochronous endpoints, for the bus's and the driver's tests.
//
// One interface, endpoints in this order (pipe index = position):
//   0  IN  isochronous 0x81, 16-byte packets
//   1  OUT isochronous 0x02, 16-byte packets
//   2  IN  bulk        0x83, 64-byte packets
//   3  OUT bulk        0x04, 64-byte packets (what arrives comes back on 0x83)
// Every IN packet of transfer t carries bytes t*16 + packet index (mod 256), as
// many as asked or `inPacketBytes`; packets listed in `lostPackets` are lost. The
// gate holds isochronous answers while closed, so that a test can act while a
// transfer is at the device.

#include "ControlAnswers.h"
#include "Gate.h"
#include "kernel/UsbDeviceModel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kernel_test {

class IsochronousDevice final : public kernel::usb::DeviceModel {
public:
    static constexpr std::uint8_t kIsochIn = 0x81;
    static constexpr std::uint8_t kIsochOut = 0x02;
    static constexpr std::uint8_t kBulkIn = 0x83;
    static constexpr std::uint8_t kBulkOut = 0x04;
    static constexpr std::uint16_t kIsochPacket = 16;

    // Settings, changed between transfers.
    void setInPacketBytes(std::size_t bytes)
    {
        std::lock_guard lock(mutex_);
        inPacketBytes_ = bytes;
    }
    void setLostPackets(std::set<std::size_t> lost)
    {
        std::lock_guard lock(mutex_);
        lostPackets_ = std::move(lost);
    }

    // Holds isochronous answers while closed.
    Gate gate;

    // Waits until `count` isochronous transfers have reached the device.
    bool waitForTransfers(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return transfers_ >= count; });
    }
    // The isochronous transfers in the order they reached the device: I or O each.
    std::string arrivals() const
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    // The OUT packets received so far, one entry each.
    std::vector<std::vector<std::uint8_t>> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::vector<std::uint8_t> configuration() const
    {
        std::vector<std::uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50,
                                       9, 4, 0, 0, 4, 0xFF, 0, 0, 0,
                                       7, 5, kIsochIn, 1, kIsochPacket, 0, 1,
                                       7, 5, kIsochOut, 1, kIsochPacket, 0, 1,
                                       7, 5, kBulkIn, 2, 64, 0, 0,
                                       7, 5, kBulkOut, 2, 64, 0, 0};
        c[2] = static_cast<std::uint8_t>(c.size());
        return c;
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
        return answerControl(setup, [&](int type, int) -> std::optional<std::vector<std::uint8_t>> {
            if (type == 1)
                return std::vector<std::uint8_t>{18, 1, 0x10, 0x01, 0xFF, 0, 0, 64, 0x41, 0x2E, 0x50, 0x00, 0, 1, 0, 0, 0, 1};
            if (type == 2)
                return configuration();
            return std::nullopt;
        });
    }
    kernel::usb::Answer bulkIn(int, std::size_t maxLength) override
    {
        std::lock_guard lock(mutex_);
        if (echo_.empty())
            return {kernel::usb::Handshake::Nak, {}, -1};
        kernel::usb::Answer a;
        const std::size_t n = std::min(maxLength, echo_.size());
        a.data.assign(echo_.begin(), echo_.begin() + static_cast<std::ptrdiff_t>(n));
        echo_.erase(0, n);
        return a;
    }
    kernel::usb::Answer bulkOut(int, std::span<const std::uint8_t> data) override
    {
        kernel::usb::HostPort* port;
        {
            std::lock_guard lock(mutex_);
            echo_.append(data.begin(), data.end());
            port = port_;
        }
        if (port != nullptr)
            port->endpointReady(kBulkIn);
        return {};
    }
    void resetEndpoint(int) override {}

    std::vector<kernel::usb::IsochPacket> isochIn(int, const std::vector<std::size_t>& lengths) override
    {
        const int transfer = arrive('I');
        std::lock_guard lock(mutex_);
        std::vector<kernel::usb::IsochPacket> packets(lengths.size());
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            if (lostPackets_.count(i)) {
                packets[i].handshake = kernel::usb::Handshake::Error;
                continue;
            }
            const std::size_t n = inPacketBytes_ == 0 ? lengths[i] : std::min(lengths[i], inPacketBytes_);
            packets[i].data.assign(n, static_cast<std::uint8_t>(transfer * 16 + static_cast<int>(i)));
        }
        return packets;
    }
    std::vector<kernel::usb::Handshake> isochOut(int, const std::vector<std::span<const std::uint8_t>>& packets) override
    {
        arrive('O');
        std::lock_guard lock(mutex_);
        std::vector<kernel::usb::Handshake> answers(packets.size(), kernel::usb::Handshake::Ack);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (lostPackets_.count(i))
                answers[i] = kernel::usb::Handshake::Error;
            else
                received_.emplace_back(packets[i].begin(), packets[i].end());
        }
        return answers;
    }

private:
    // Counts the transfer and waits at the gate; returns the transfer's number.
    int arrive(char direction)
    {
        int transfer;
        {
            std::lock_guard lock(mutex_);
            arrivals_.push_back(direction);
            transfer = transfers_++;
        }
        changed_.notify_all();
        gate.pass();
        return transfer;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    kernel::usb::HostPort* port_ = nullptr;
    std::size_t inPacketBytes_ = 0;
    std::set<std::size_t> lostPackets_;
    int transfers_ = 0;
    std::string echo_;
    std::string arrivals_;
    std::vector<std::vector<std::uint8_t>> received_;
};

}  // namespace kernel_test
