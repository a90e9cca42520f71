/*
 * Simulates the R41's USB device side for a host port: descriptors and standard requests go
 * through control, bulk traffic goes through bulkIn and bulkOut, and the FunctionModel talks back
 * through ModelPort. All shared state sits in one State behind a single mutex, and model callbacks
 * and host signals are made only after that mutex is released, so either side may call back in.
 * Bytes the model sends wait in per-pipe IN queues until bulkIn drains them. The host is signalled
 * when bytes arrive, and a pending re-enumeration is woken when a queue empties. Bulk transfers
 * answer Error while the configuration is 0; after that, stalls, injected failures and delays are
 * checked in that order before any data moves.
 */
#include "sim/SimulatedR41.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sim {

using kernel::usb::Answer;
using kernel::usb::answerData;
using kernel::usb::answerWith;
using kernel::usb::Handshake;
using Clock = std::chrono::steady_clock;

namespace {

// Endpoint addresses by pipe index. Bit 0x80 marks IN, so pipes 1 and 3 are the IN pair, and isIn
// below must agree with this table.
constexpr std::uint8_t kAddresses[SimulatedR41::kEndpointCount] = {0x01, 0x81, 0x02, 0x82};

bool isIn(int pipe) { return pipe == 1 || pipe == 3; }

// Milliseconds still to wait until `since` is delayMs old. With a 100 ms delay started 30 ms ago
// it gives 70; it gives 0 once 100 or more have passed, or when the delay is 0.
int remainingMs(Clock::time_point since, int delayMs)
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    return waited >= delayMs ? 0 : static_cast<int>(delayMs - waited);
}

}  // namespace

// The Port handed to the model. It is a member of State and holds a reference back to it, so it
// lives exactly as long as that State.
class SimulatedR41::ModelPort final : public FunctionModel::Port {
public:
    explicit ModelPort(State& state) : state_(state) {}
    void send(int inEndpoint, std::string_view bytes) override;
    std::size_t queued(int inEndpoint) const override;
    void reenumerate(int delayMs) override;

private:
    State& state_;
};

struct SimulatedR41::State {
    std::mutex mutex;
    std::condition_variable inTaken;  // an IN queue was emptied by the host
    std::shared_ptr<FunctionModel> model;
    R41UsbOptions options;
    ModelPort port{*this};
    kernel::usb::HostPort* host = nullptr;
    // Per-pipe bytes waiting for the host. Only the IN pipes 1 and 3 ever hold any, because send
    // rejects every other endpoint.
    std::string inQueue[kEndpointCount];
    // When the current IN delay started. It is set when bytes land in an empty queue, and again
    // after each answer that took bytes.
    Clock::time_point inSince[kEndpointCount];
    // Set while an OUT transfer is held back by outDelayMs, so its retries keep the first arrival
    // time in outSince.
    bool outWaiting[kEndpointCount] = {};
    Clock::time_point outSince[kEndpointCount];
    bool stalled[kEndpointCount] = {};
    // How many transfers on each pipe are still to fail with an error. failTransfers sets the
    // count, and each failed transfer lowers it by one.
    int failures[kEndpointCount] = {};
    // Position in the cyclic inTransferSizes list. It is shared by both IN pipes and is reset when
    // the sizes are replaced.
    std::size_t nextSize = 0;
    // Stays 0 until SET_CONFIGURATION 1; bulk transfers answer Error while it is 0.
    int configuration = 0;
    // Optional override for re-enumeration; when it is empty, the host port carries the
    // re-enumeration out.
    std::function<void(int)> reenumerate;

    // Called with the mutex held, as the condition-variable predicate in reenumerate.
    bool inQueuesEmpty() const
    {
        return std::all_of(std::begin(inQueue), std::end(inQueue), [](const std::string& q) { return q.empty(); });
    }

    // Bytes waiting for the host on an IN endpoint; none on any other.
    std::size_t queuedIn(int pipe)
    {
        std::lock_guard lock(mutex);
        return isIn(pipe) ? inQueue[pipe].size() : 0;
    }
};

void SimulatedR41::ModelPort::send(int inEndpoint, std::string_view bytes)
{
    kernel::usb::HostPort* host;
    {
        std::lock_guard lock(state_.mutex);
        // Bytes sent while detached, sent to an OUT pipe, or empty are dropped, and the host is
        // not signalled.
        if (state_.host == nullptr || !isIn(inEndpoint) || bytes.empty())
            return;
        // The IN delay counts from the first byte of a batch: appending to a non-empty queue keeps
        // the older start time.
        if (state_.inQueue[inEndpoint].empty())
            state_.inSince[inEndpoint] = Clock::now();
        state_.inQueue[inEndpoint].append(bytes);
        host = state_.host;
    }
    // Signalled outside the lock, so a host that answers at once by calling bulkIn does not block
    // on the mutex.
    host->endpointReady(kAddresses[inEndpoint]);
}

std::size_t SimulatedR41::ModelPort::queued(int inEndpoint) const
{
    return state_.queuedIn(inEndpoint);
}

void SimulatedR41::ModelPort::reenumerate(int delayMs)
{
    std::function<void(int)> handler;
    kernel::usb::HostPort* host;
    {
        std::unique_lock lock(state_.mutex);
        // Waits at most leaveFlushLimitMs for the host to drain every IN queue or to detach;
        // takeIn and detached notify inTaken. With the default 250 ms and a host that never reads,
        // it goes on after about 250 ms with the bytes still queued.
        state_.inTaken.wait_for(lock, std::chrono::milliseconds(state_.options.leaveFlushLimitMs),
                                [this] { return state_.host == nullptr || state_.inQueuesEmpty(); });
        handler = state_.reenumerate;
        host = state_.host;
    }
    // A handler set by setReenumerateHandler takes the place of the host's re-enumeration. With
    // neither a handler nor a host, the request is dropped.
    if (handler)
        handler(delayMs);
    else if (host != nullptr)
        host->reenumerate(delayMs);
}

SimulatedR41::SimulatedR41(std::shared_ptr<FunctionModel> model, R41UsbOptions options)
    : state_(std::make_shared<State>())
{
    state_->model = std::move(model);
    state_->options = std::move(options);
}

SimulatedR41::~SimulatedR41() = default;

int SimulatedR41::endpointAddress(int pipe)
{
    // A pipe outside 0..3 gives -1 instead of reading past kAddresses.
    return pipe >= 0 && pipe < kEndpointCount ? kAddresses[pipe] : -1;
}

int SimulatedR41::pipeOf(int address)
{
    // Linear search of the four addresses. Any other address, including 0 for the default control
    // endpoint, gives -1.
    for (int pipe = 0; pipe < kEndpointCount; ++pipe)
        if (kAddresses[pipe] == address)
            return pipe;
    return -1;
}

void SimulatedR41::stallEndpoint(int pipe)
{
    kernel::usb::HostPort* host;
    {
        std::lock_guard lock(state_->mutex);
        if (pipe < 0 || pipe >= kEndpointCount)
            return;
        state_->stalled[pipe] = true;
        host = state_->host;
    }
    // A transfer waiting there meets the STALL at the next token, not later.
    if (host != nullptr)
        host->endpointReady(kAddresses[pipe]);
}

void SimulatedR41::failTransfers(int pipe, int count)
{
    std::lock_guard lock(state_->mutex);
    // Replaces any remaining count rather than adding to it; a count of 0 or less turns failures
    // off, since the transfers only fail while the count is above 0.
    if (pipe >= 0 && pipe < kEndpointCount)
        state_->failures[pipe] = count;
}

void SimulatedR41::setInTransferSizes(std::vector<std::size_t> sizes)
{
    std::lock_guard lock(state_->mutex);
    state_->options.inTransferSizes = std::move(sizes);
    // The new list starts from its first size.
    state_->nextSize = 0;
}

void SimulatedR41::setDelays(int inDelayMs, int outDelayMs)
{
    std::lock_guard lock(state_->mutex);
    // Applies from the next transfer attempt on. An OUT transfer already held back keeps its start
    // time and is measured against the new outDelayMs.
    state_->options.inDelayMs = inDelayMs;
    state_->options.outDelayMs = outDelayMs;
}

void SimulatedR41::setReenumerateHandler(std::function<void(int)> handler)
{
    std::lock_guard lock(state_->mutex);
    state_->reenumerate = std::move(handler);
}

std::size_t SimulatedR41::queuedInBytes(int pipe) const
{
    return state_->queuedIn(pipe);
}

std::vector<std::uint8_t> SimulatedR41::deviceDescriptor() const
{
    // Without a serial number the serial index (byte 16) is 0, which tells the host there is no
    // serial string.
    const bool serial = state_->options.serialNumber.has_value();
    // Standard 18-byte device descriptor: class 0xFF, 64-byte control packets, vendor and product
    // ids little-endian at bytes 8 to 11, and one configuration.
    return {18,   1,    0x10, 0x01, 0xFF, 0x00, 0x00, kMaxPacket,
            kVendorId & 0xFF, kVendorId >> 8, kProductId & 0xFF, kProductId >> 8,
            0x00, 0x01, 0, 0, static_cast<std::uint8_t>(serial ? kSerialIndex : 0), 1};
}

std::vector<std::uint8_t> SimulatedR41::configurationDescriptor() const
{
    // 9 bytes of configuration, 9 of interface and 7 per endpoint: 9 + 9 + 28 = 46. That fits in
    // wTotalLength's low byte, with the high byte 0.
    constexpr std::uint8_t total = 9 + 9 + 7 * kEndpointCount;
    std::array<std::uint8_t, total> d = {9, 2, total, 0, 1, 1, 0, 0x80, 50,          // configuration
                                         9, 4, 0, 0, kEndpointCount, 0xFF, 0, 0, 0};  // interface 0
    for (int i = 0; i < kEndpointCount; ++i) {
        // Endpoint descriptors in pipe order, type 2 (bulk), max packet 64 split into low and high
        // byte, so pipe i starts at offset 18 + 7i.
        const std::array<std::uint8_t, 7> endpoint = {7, 5, kAddresses[i], 2, kMaxPacket, 0, 0};
        std::copy(endpoint.begin(), endpoint.end(), d.begin() + 18 + 7 * i);
    }
    return std::vector<std::uint8_t>(d.begin(), d.end());
}

void SimulatedR41::attached(kernel::usb::HostPort& host)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->host = &host;
        // A fresh attach drops bytes left from an earlier connection and needs a new
        // SET_CONFIGURATION before bulk transfers work; stalls and failure counts are kept.
        for (auto& queue : state_->inQueue)
            queue.clear();
        state_->configuration = 0;
    }
    // The model is told only after the lock is released, because its attached may send at once
    // (ScriptedSource queues its onAttach bytes), and sending takes the same mutex.
    state_->model->attached(state_->port);
}

void SimulatedR41::detached()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->host = nullptr;
    }
    // Wakes a re-enumeration waiting for a flush; its predicate now sees no host and stops
    // waiting.
    state_->inTaken.notify_all();
    state_->model->detached();
}

Answer SimulatedR41::control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t>)
{
    // Bits 5 and 6 of bmRequestType give the request type: 0 is standard and 0x40 is vendor. Every
    // other type is stalled.
    const int type = setup.bmRequestType & 0x60;
    if (type == 0x40) {
        // Vendor requests: a device-to-host request is answered with the request
        // and its value; host-to-device requests are accepted.
        if (setup.bmRequestType & 0x80)
            return answerData({setup.bRequest, static_cast<std::uint8_t>(setup.wValue & 0xFF),
                         static_cast<std::uint8_t>(setup.wValue >> 8), 0x41},
                        setup.wLength);
        return answerWith(Handshake::Ack);
    }
    if (type != 0)
        return answerWith(Handshake::Stall);
    switch (setup.bRequest) {
    case kernel::usb::request::GetDescriptor: {
        // wValue carries the descriptor type in its high byte and the index in its low byte, and
        // answerData cuts each answer to wLength.
        const int kind = setup.wValue >> 8;
        const int index = setup.wValue & 0xFF;
        if (kind == 1)
            return answerData(deviceDescriptor(), setup.wLength);
        if (kind == 2)
            return answerData(configurationDescriptor(), setup.wLength);
        if (kind == 3 && index == 0)
            return answerData({4, 3, kLanguageId & 0xFF, kLanguageId >> 8}, setup.wLength);
        if (kind == 3 && index == kSerialIndex && state_->options.serialNumber) {
            const std::string& serial = *state_->options.serialNumber;
            // The length byte is 2 plus two bytes per character, and each char is followed by a
            // zero byte; for example "SN7" gives 2 + 2 * 3 = 8.
            std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(2 + 2 * serial.size()), 3};
            for (char c : serial) {
                d.push_back(static_cast<std::uint8_t>(c));
                d.push_back(0);
            }
            return answerData(std::move(d), setup.wLength);
        }
        return answerWith(Handshake::Stall);
    }
    case kernel::usb::request::SetConfiguration: {
        // Only configurations 0 and 1 exist; setting 0 returns the device to the unconfigured
        // state, where bulk transfers fail.
        if (setup.wValue > 1)
            return answerWith(Handshake::Stall);
        // The delay runs before the lock is taken, so transfers and model sends on other threads
        // are not held up by it.
        std::this_thread::sleep_for(std::chrono::milliseconds(state_->options.configureDelayMs));
        std::lock_guard lock(state_->mutex);
        state_->configuration = setup.wValue;
        // Configuring a device resets its endpoints' halts (and data toggles).
        std::fill(std::begin(state_->stalled), std::end(state_->stalled), false);
        return answerWith(Handshake::Ack);
    }
    case kernel::usb::request::SetInterface:
        // Interface 0 has only alternate setting 0.
        return answerWith(setup.wValue == 0 ? Handshake::Ack : Handshake::Stall);
    case kernel::usb::request::ClearFeature: {
        // CLEAR_FEATURE with feature 0 (endpoint halt) names the endpoint by its address in
        // wIndex. An unknown address or any other feature is stalled.
        const int pipe = pipeOf(setup.wIndex);
        if (setup.wValue != 0 || pipe < 0)
            return answerWith(Handshake::Stall);
        std::lock_guard lock(state_->mutex);
        state_->stalled[pipe] = false;
        return answerWith(Handshake::Ack);
    }
    default:
        return answerWith(Handshake::Stall);
    }
}

Answer SimulatedR41::bulkIn(int address, std::size_t maxLength)
{
    // takeIn never ACKs an empty answer, so the model hears only of transfers that took bytes; a
    // NAK, STALL or Error tells it nothing.
    const int pipe = pipeOf(address);
    Answer answer = takeIn(pipe, maxLength);
    if (answer.handshake == Handshake::Ack)
        state_->model->taken(pipe);  // outside the lock: the model may ask what is queued
    return answer;
}

Answer SimulatedR41::takeIn(int pipe, std::size_t maxLength)
{
    std::lock_guard lock(state_->mutex);
    // An unknown address (-1 from pipeOf) and an OUT pipe both answer Error, the same as an
    // unconfigured device.
    if (pipe < 0 || !isIn(pipe) || state_->configuration == 0)
        return answerWith(Handshake::Error);
    if (state_->stalled[pipe])
        return answerWith(Handshake::Stall);
    if (state_->failures[pipe] > 0) {
        --state_->failures[pipe];
        return answerWith(Handshake::Error);
    }
    std::string& queue = state_->inQueue[pipe];
    if (queue.empty())
        return answerWith(Handshake::Nak);
    // The NAK carries the time still to wait, so the host can retry once the delay is over.
    if (const int wait = remainingMs(state_->inSince[pipe], state_->options.inDelayMs); wait > 0)
        return answerWith(Handshake::Nak, wait);
    // Trace with sizes {5, 2} and 10 bytes queued: the answers are 5 bytes, then 2, then with a
    // 2-byte host limit 2, then the last 1, as the index runs 0, 1, 2, 3 modulo 2. A size of 0
    // acts as 1, so every answer moves at least one byte.
    std::size_t n = std::min(queue.size(), maxLength);
    const auto& sizes = state_->options.inTransferSizes;
    if (!sizes.empty())
        n = std::min(n, std::max<std::size_t>(1, sizes[state_->nextSize++ % sizes.size()]));
    Answer a;
    a.data.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    queue.erase(0, n);
    // Each answer restarts the IN delay, so with inDelayMs set, every answer waits that long, not
    // only the first.
    state_->inSince[pipe] = Clock::now();
    // Wakes reenumerate only when this queue empties; its predicate then checks the other IN queue
    // as well.
    if (queue.empty())
        state_->inTaken.notify_all();
    return a;
}

Answer SimulatedR41::bulkOut(int address, std::span<const std::uint8_t> bytes)
{
    const int pipe = pipeOf(address);
    {
        std::lock_guard lock(state_->mutex);
        if (pipe < 0 || isIn(pipe) || state_->configuration == 0)
            return answerWith(Handshake::Error);
        if (state_->stalled[pipe])
            return answerWith(Handshake::Stall);
        if (state_->failures[pipe] > 0) {
            --state_->failures[pipe];
            return answerWith(Handshake::Error);
        }
        // The first attempt records its start, retries get a NAK with the time left, and the first
        // attempt after outDelayMs has passed is accepted. With 1000 ms, a try at 0 gets NAK 1000,
        // and a retry 1000 ms later gets ACK.
        if (state_->options.outDelayMs > 0) {
            if (!state_->outWaiting[pipe]) {
                state_->outWaiting[pipe] = true;
                state_->outSince[pipe] = Clock::now();
            }
            if (const int wait = remainingMs(state_->outSince[pipe], state_->options.outDelayMs); wait > 0)
                return answerWith(Handshake::Nak, wait);
            state_->outWaiting[pipe] = false;
        }
    }
    // A zero-length OUT is acknowledged without reaching the model; non-empty bytes are handed
    // over outside the lock.
    if (!bytes.empty())
        state_->model->received(pipe, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return answerWith(Handshake::Ack);
}

// Does nothing: a halt set by stallEndpoint lasts until CLEAR_FEATURE or SET_CONFIGURATION, as the
// stall test checks.
void SimulatedR41::resetEndpoint(int) {}

}  // namespace sim
