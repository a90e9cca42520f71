#pragma once
// A device host with one simulated instrument on a private socket, and this test as
// the client through the device-file facade, writing and reading the pipes as the
// link control does.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "RecordFields.h"
#include "devhost/ControlClient.h"
#include "sarnic/IoControl.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostTransport.h"

namespace devhost_test {

using namespace std::chrono_literals;
using namespace usermode;
using sim::test::recordsOf;
using testing_support::TestEnvironment;

class SimDeviceHost : public ::testing::Test {
protected:
    // Options of the instrument beyond the ones every test uses.
    virtual std::vector<std::string> instrumentOptions() const { return {}; }
    // The device host's arguments.
    virtual std::vector<std::string> hostArguments() const
    {
        std::vector<std::string> args{"--simulate", "1", "--dut", "piezo", "--point-ms", "1"};
        for (std::string& option : instrumentOptions()) {
            args.push_back(std::move(option));
        }
        return args;
    }

    void SetUp() override
    {
        const auto socket = TestEnvironment::runtimeDir() / ("sim-" + std::to_string(++counter_)) / "devhost.sock";
        const std::vector<std::string> args = hostArguments();
        host_ = std::make_unique<HostProcess>(TestEnvironment::buildDir() / "bin" / "r41-devhost", socket, args);
        ASSERT_TRUE(host_->started()) << host_->log();
        setDeviceTransport(std::make_shared<DeviceHostTransport>(socket));
        uint32_t error = 0;
        file_ = DeviceFile::open("\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareRead | kShareWrite, &error);
        ASSERT_TRUE(file_.isValid()) << "open failed, error " << error << "\n" << host_->log();
    }

    void TearDown() override
    {
        file_.close();
        setDeviceTransport(nullptr);
        if (host_ && host_->pid() > 0) {
            EXPECT_EQ(host_->terminate(SIGTERM), 0) << host_->log();
        }
    }

    void write(const std::string& text, int outPipe = 0)
    {
        IoResult r = file_.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(outPipe), text.data(),
                                   static_cast<uint32_t>(text.size()), nullptr, 0);
        ASSERT_TRUE(r.ok) << "write error " << r.error << "\n" << host_->log();
    }

    // Reads the IN pipe into its transcript until the condition holds; the sizes
    // of the single reads are kept too.
    bool readUntil(int inPipe, const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string& text = received_[inPipe];
        std::array<char, 4096> buffer{};
        while (!done(text)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                return false;
            }
            Overlapped read{Event(Event::Reset::Manual)};
            read.waitsForData = true;
            IoResult r = file_.control(sarnic::IOCTL_QUILLON_READ_PIPE(inPipe), nullptr, 0, buffer.data(),
                                       buffer.size(), read);
            if (!r.ok && r.error == error::IoPending) {
                if (!read.event.wait(left)) {
                    file_.cancel();
                }
                r = file_.result(read, true);
            }
            if (r.ok) {
                text.append(buffer.data(), r.bytes);
                readSizes_.push_back(r.bytes);
            }
        }
        return true;
    }

    bool readText(int inPipe, const std::string& text)
    {
        return readUntil(inPipe, [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }

    // Reads the IN pipe into its transcript until a read fails, as the pending
    // read does when the instrument leaves the bus; the read's error, or 0 when
    // none failed in time.
    uint32_t readUntilGone(int inPipe, std::chrono::milliseconds timeout = 20s)
    {
        std::array<char, 4096> buffer{};
        for (;;) {
            Overlapped read{Event(Event::Reset::Manual)};
            read.waitsForData = true;
            IoResult r = file_.control(sarnic::IOCTL_QUILLON_READ_PIPE(inPipe), nullptr, 0, buffer.data(),
                                       buffer.size(), read);
            if (!r.ok && r.error == error::IoPending) {
                if (!read.event.wait(timeout)) {
                    file_.cancel();
                    file_.result(read, true);
                    return 0;
                }
                r = file_.result(read, true);
            }
            if (!r.ok) {
                return r.error;
            }
            received_[inPipe].append(buffer.data(), r.bytes);
        }
    }

    // As the link control does when the instrument has left (its pending read
    // failed): the handle is closed and the instrument opened again once it is
    // back. The transcripts start afresh.
    bool reopen(std::chrono::milliseconds timeout = 20s)
    {
        file_.close();
        for (auto& text : received_) {
            text.clear();
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            file_ = DeviceFile::open("\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareRead | kShareWrite);
            if (file_.isValid() && onTheBus()) {
                return true;
            }
            file_.close();
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // An open can still reach the device that left, in the moment between its
    // requests failing and its removal; the serial-number string is read from the
    // device itself, so only an instrument on the bus gives it. An open can also
    // reach the device that came back before its start has finished (the driver
    // takes opens of a device not started yet); the pipe selection answers only
    // once it has.
    bool onTheBus()
    {
        const uint8_t serialRequest[8] = {0x09, 0x04, 0, 0, 3, 0, 0, 0};  // language 0x0409, index 3
        char text[128];
        uint8_t pipes[2];
        return file_.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, serialRequest, 8, text, sizeof text).ok &&
               file_.control(sarnic::IOCTL_QUILLON_SELECT_PIPES, nullptr, 0, pipes, sizeof pipes).ok;
    }

    bool reopenAfterLeaving()
    {
        if (readUntilGone(3) == 0) {
            ADD_FAILURE() << "the instrument did not leave the bus";
            return false;
        }
        return reopen();
    }

    static size_t countOf(const std::string& stream, char letter)
    {
        size_t n = 0;
        for (const std::string& r : recordsOf(stream)) {
            n += r[0] == letter;
        }
        return n;
    }

    bool readRecords(char letter, size_t count = 1, std::chrono::milliseconds timeout = 20s)
    {
        return readUntil(1, [&](const std::string& s) { return countOf(s, letter) >= count; }, timeout);
    }

    std::vector<std::string> records() { return recordsOf(received_[1]); }

    bool hostCommand(const std::string& line)
    {
        std::string reply, error;
        return devhost::runHostCommand(host_->socketPath(), line, reply, error);
    }

    std::unique_ptr<HostProcess> host_;
    DeviceFile file_;
    std::string received_[4];
    std::vector<uint32_t> readSizes_;
    static inline int counter_ = 0;
};


}  // namespace devhost_test
