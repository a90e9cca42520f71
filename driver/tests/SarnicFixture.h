/*
 * Provides the shared fixture and helpers for the driver tests. SarnicTest builds a fresh
 * kernel::Machine in SetUp and loads the driver through the overridable loadDriver. TearDown shuts
 * the machine down and checks that no verifier violation and no pool block remain. Tests plug
 * simulated R41s into ports, open the numbered DosDevices link, and issue requests either
 * synchronously or as PendingIo. The private completer fulfils the PendingIo's promise from the
 * completion callback; the promise is held by shared_ptr, so the callback and every copy of the
 * PendingIo reach the same result.
 */
#pragma once
// A machine with the Sarnic driver loaded, simulated R41s plugged in, and user
// requests through UserIo. Every test ends with a clean shut-down: no verifier
// finding and no pool left allocated.

#include "kernel/Machine.h"
#include "kernel/Verifier.h"
#include "sarnic/IoControl.h"
#include "sim/LoopbackFunction.h"
#include "sim/ScriptedSource.h"
#include "sim/SimulatedR41.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace sarnic_test {

using Bytes = std::vector<std::uint8_t>;

// Copies each char as one byte, with no encoding step; textOf reverses it byte for byte, including
// any unfilled tail of a read buffer.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Widens the decimal digits one char at a time, which maps ASCII digits straight to UTF-16: 12
// becomes u"12".
inline std::u16string numberText(int n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}
// Instance 0 gives \DosDevices\Quillon0, the name every open in these tests uses.
inline std::u16string linkName(int n) { return u"\\DosDevices\\Quillon" + numberText(n); }
inline std::u16string deviceName(int n) { return u"\\Device\\Quillon" + numberText(n); }

// A request issued without waiting, to be waited for later.
struct PendingIo {
    std::shared_ptr<std::promise<kernel::UserIo::Result>> promise = std::make_shared<std::promise<kernel::UserIo::Result>>();
    // A shared_future, so get can be called again on the same or a copied PendingIo, as the tests
    // do when they wait on stored requests.
    std::shared_future<kernel::UserIo::Result> future = promise->get_future().share();

    // With the default of 0 this only polls: it reports whether the request has already completed,
    // without waiting.
    bool done(int waitMs = 0) const
    {
        return future.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready;
    }
    // Waits up to waitMs (5 s by default) and records a non-fatal failure if the request is not
    // done by then. It then blocks in future.get until the result arrives.
    kernel::UserIo::Result get(int waitMs = 5000) const
    {
        if (!done(waitMs))
            ADD_FAILURE() << "request did not complete";
        return future.get();
    }
};

// An open issued without waiting for it; the ticket can cancel it.
struct HeldOpen {
    std::shared_ptr<std::promise<kernel::OpenResult>> promise = std::make_shared<std::promise<kernel::OpenResult>>();
    std::shared_future<kernel::OpenResult> future = promise->get_future().share();
    // Stays 0 until beginOpen stores the ticket that io() handed back.
    kernel::OpenTicket ticket = 0;
    bool done(int waitMs) const
    {
        return future.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready;
    }
};

class SarnicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears findings left by an earlier test. The ASSERT stops this test at once if the
        // driver does not load.
        kernel::Verifier::clearViolations();
        machine_ = std::make_unique<kernel::Machine>();
        ASSERT_EQ(loadDriver(*machine_), STATUS_SUCCESS);
    }

    // Loads the driver library; a fixture may load it another way.
    virtual NTSTATUS loadDriver(kernel::Machine& machine) { return machine.loadDriver(SARNIC_LIBRARY); }

    void TearDown() override
    {
        // The machine is shut down and destroyed before the checks, so pool that the driver frees
        // during unload does not count as leaked. Failure injection is cleared last, so a test
        // that left it on cannot affect the next one.
        machine_->shutdown();
        machine_.reset();
        EXPECT_THAT(kernel::Verifier::violations(), ::testing::IsEmpty());
        EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);
        kernel::Verifier::clearFailureInjection();
    }

    kernel::Machine& machine() { return *machine_; }
    kernel::UserIo& io() { return machine_->userIo(); }

    // Without a model, the device gets a LoopbackFunction, which the tests show returns OUT 0 data
    // on IN 1. The device is returned even if the plug failed; that failure is recorded only by
    // EXPECT.
    std::shared_ptr<sim::SimulatedR41> plug(int port, std::shared_ptr<sim::FunctionModel> model = nullptr,
                                            sim::R41UsbOptions options = {}, kernel::PlugOptions plug = {})
    {
        if (!model)
            model = std::make_shared<sim::LoopbackFunction>();
        auto device = std::make_shared<sim::SimulatedR41>(std::move(model), std::move(options));
        EXPECT_EQ(machine_->plug(port, device, plug), STATUS_SUCCESS);
        return device;
    }

    // Takes any DeviceModel and the status the plug should return, for tests that expect the
    // machine to refuse the device.
    void plugModel(int port, std::shared_ptr<kernel::usb::DeviceModel> model, NTSTATUS expected = STATUS_SUCCESS)
    {
        EXPECT_EQ(machine_->plug(port, std::move(model)), expected);
    }

    // A failed open is recorded by EXPECT, not ASSERT, so the test goes on with whatever handle
    // the result holds.
    kernel::HandleId open(int instance, std::uint32_t share = kernel::kShareRead | kernel::kShareWrite)
    {
        auto result = io().open(linkName(instance), kernel::kGenericRead | kernel::kGenericWrite, share);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        return result.handle;
    }

    // The driver runs an open on the thread that issues it: an open the driver
    // makes wait (for a power-down, say) needs a thread of its own.
    void beginOpen(HeldOpen& held, int instance = 0)
    {
        // The callback captures its own copy of the promise pointer, so it can fire after this
        // call returns.
        held.ticket = io().beginOpen(linkName(instance), kernel::kGenericRead, kernel::kShareRead | kernel::kShareWrite,
                                     [promise = held.promise](kernel::OpenResult r) { promise->set_value(r); });
    }
    HeldOpen beginOpen(int instance = 0)
    {
        HeldOpen held;
        beginOpen(held, instance);
        return held;
    }

    kernel::UserIo::Result ioctl(kernel::HandleId handle, std::uint32_t code, const Bytes& input = {},
                                 std::uint32_t outputLength = 0)
    {
        return io().deviceIoControlSync(handle, code, input, outputLength);
    }

    PendingIo begin(kernel::HandleId handle, std::uint32_t code, const Bytes& input = {},
                    std::uint32_t outputLength = 0)
    {
        PendingIo pending;
        io().deviceIoControl(handle, code, input, outputLength, completer(pending));
        return pending;
    }

    // Plain reads and writes (ReadFile, WriteFile) on the selected pipes. A read's
    // buffer comes back whole; its first `information` bytes are what arrived.
    PendingIo beginRead(kernel::HandleId handle, Bytes buffer, kernel::RequestTag tag = 0)
    {
        PendingIo pending;
        // The buffer is taken by value and handed to the read; its length sets how much the read
        // may receive.
        io().read(handle, tag, buffer, completer(pending));
        return pending;
    }
    PendingIo beginRead(kernel::HandleId handle, std::uint32_t length, kernel::RequestTag tag = 0)
    {
        return beginRead(handle, Bytes(length), tag);
    }
    PendingIo beginWrite(kernel::HandleId handle, const Bytes& data, kernel::RequestTag tag = 0)
    {
        PendingIo pending;
        io().write(handle, tag, data, completer(pending));
        return pending;
    }
    kernel::UserIo::Result readFile(kernel::HandleId handle, std::uint32_t length = 4096)
    {
        return beginRead(handle, length).get();
    }
    kernel::UserIo::Result writeFile(kernel::HandleId handle, std::string_view text)
    {
        return beginWrite(handle, bytesOf(text)).get();
    }
    // The bytes a plain read received.
    static std::string received(const kernel::UserIo::Result& r)
    {
        // Clamps information to the buffer size, so a larger count never reads past the end. For
        // example, a 64-byte buffer with information 8 yields the first 8 bytes.
        return std::string(r.output.begin(), r.output.begin() + static_cast<std::ptrdiff_t>(std::min(r.information, r.output.size())));
    }

    kernel::UserIo::Result read(kernel::HandleId handle, int pipe, std::uint32_t length = 4096)
    {
        return ioctl(handle, sarnic::IOCTL_QUILLON_READ_PIPE(pipe), {}, length);
    }
    kernel::UserIo::Result write(kernel::HandleId handle, int pipe, std::string_view text)
    {
        return ioctl(handle, sarnic::IOCTL_QUILLON_WRITE_PIPE(pipe), bytesOf(text));
    }

private:
    static kernel::IoCompletionWithCount completer(const PendingIo& pending)
    {
        // Each completion sets the promise once. A second completion of the same request would
        // throw std::future_error, because the promise is already satisfied.
        return [promise = pending.promise](NTSTATUS status, Bytes output, std::size_t information) {
            promise->set_value(kernel::UserIo::Result{status, std::move(output), information});
        };
    }

    // Null before SetUp and after TearDown; machine() and io() dereference it, so they are valid
    // only in between.
    std::unique_ptr<kernel::Machine> machine_;
};

}  // namespace sarnic_test
