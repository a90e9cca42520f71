/*
 * Runs a line conversation over one write pipe and one read pipe of an open device, using
 * overlapped pipe controls. send writes a command with CR appended. fill issues one read into
 * staging_ and appends what arrives to received_. readLine takes whole lines out of received_ and
 * calls fill until the deadline. waitUntilGone discards input until a read fails, which counts as
 * the device having left. All of them go through await, which turns an issued request into Done,
 * TimedOut or Lost.
 */
#include "InstrumentChannel.h"

#include "sarnic/IoControl.h"

namespace flash {

InstrumentChannel::InstrumentChannel(usermode::DeviceFile& device, int outPipe, int inPipe)
    : device_(device), outPipe_(outPipe), inPipe_(inPipe)
{
}

InstrumentChannel::Outcome InstrumentChannel::await(const usermode::IoResult& issued,
                                                    usermode::Overlapped& overlapped, Milliseconds timeout,
                                                    usermode::IoResult& result)
{
    // A request that completed at once is Done. Any error other than IoPending means the device is
    // unusable and counts as Lost.
    result = issued;
    if (issued.ok)
        return Outcome::Done;
    if (issued.error != usermode::error::IoPending)
        return Outcome::Lost;
    if (!overlapped.event.wait(timeout)) {
        // On a time-out the request is cancelled and its result is collected with the waiting
        // form, so the request is finished before the local Overlapped goes away.
        device_.cancel();
        result = device_.result(overlapped, true);
        // A read that the cancel cut short but that had already carried bytes counts as Done, so
        // those bytes reach received_.
        return result.ok && result.bytes > 0 ? Outcome::Done : Outcome::TimedOut;
    }
    result = device_.result(overlapped, false);
    return result.ok ? Outcome::Done : Outcome::Lost;
}

InstrumentChannel::Outcome InstrumentChannel::send(std::string_view command, Milliseconds timeout)
{
    const std::string text = std::string(command) + "\r";
    usermode::Overlapped overlapped{usermode::Event(usermode::Event::Reset::Manual)};
    usermode::IoResult result;
    const usermode::IoResult issued = device_.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(outPipe_), text.data(),
                                                      static_cast<std::uint32_t>(text.size()), nullptr, 0, overlapped);
    const Outcome outcome = await(issued, overlapped, timeout, result);
    // A write that completed with fewer bytes than the command plus CR counts as Lost: "ver" must
    // report 4 bytes.
    if (outcome == Outcome::Done && result.bytes != text.size())
        return Outcome::Lost;
    return outcome;
}

InstrumentChannel::Outcome InstrumentChannel::fill(Milliseconds timeout)
{
    usermode::Overlapped overlapped{usermode::Event(usermode::Event::Reset::Manual)};
    // The read waits for data instead of returning empty, so a quiet instrument only ends it
    // through the time-out.
    overlapped.waitsForData = true;  // until the time-out, which cancels it
    usermode::IoResult result;
    const usermode::IoResult issued = device_.control(sarnic::IOCTL_QUILLON_READ_PIPE(inPipe_), nullptr, 0,
                                                      staging_.data(), std::uint32_t(staging_.size()), overlapped);
    const Outcome outcome = await(issued, overlapped, timeout, result);
    if (outcome == Outcome::Done)
        received_.append(staging_.data(), std::min<std::size_t>(result.bytes, staging_.size()));
    return outcome;
}

InstrumentChannel::Outcome InstrumentChannel::readLine(std::string& line, Milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t end = received_.find('\n');
        if (end != std::string::npos) {
            // With "OK\r\nDONE" buffered, line becomes "OK" and "DONE" stays buffered for the next
            // call.
            line = received_.substr(0, end);
            received_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return Outcome::Done;
        }
        // The time left is recomputed before each fill, so several partial reads together never
        // wait longer than timeout.
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Outcome::TimedOut;
        const Outcome outcome = fill(left);
        if (outcome != Outcome::Done)
            return outcome;
    }
}

InstrumentChannel::Outcome InstrumentChannel::waitUntilGone(Milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Only Lost ends the wait successfully. Data that arrives meanwhile is discarded, and a
        // quiet read that runs out the remaining time gives TimedOut.
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Outcome::TimedOut;
        const Outcome outcome = fill(left);
        received_.clear();
        if (outcome == Outcome::Lost)
            return Outcome::Done;
        if (outcome == Outcome::TimedOut)
            return Outcome::TimedOut;
    }
}

}  // namespace flash
