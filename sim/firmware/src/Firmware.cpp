#include "Firmware.h"

#include <algorithm>

#include "DeviceRecord.h"

namespace sim {

namespace {
constexpr int kLinkPipe = 0;
constexpr int kConsoleOutPipe = 2;
}  // namespace

Firmware::Firmware(InstrumentOptions options)
    : writer_(state_.options.faults),
      linkInput_(kLinkPipe, *this),
      consoleInput_(kConsoleOutPipe, *this),
      publishedOptions_(options)
{
    state_.options = std::move(options);
    consoleInput_.setEcho(true);
}

Firmware::~Firmware()
{
    stopThread();
}

InstrumentOptions Firmware::options() const
{
    std::lock_guard lock(optionsMutex_);
    return publishedOptions_;
}

void Firmware::publishOptions()
{
    std::lock_guard lock(optionsMutex_);
    publishedOptions_ = state_.options;
}

void Firmware::attached(FunctionModel::Port& port)
{
    stopThread();  // the previous run may still be winding down after a reset
    startThread(port);
}

void Firmware::detached()
{
    if (onFirmwareThread()) {
        // The firmware itself left the bus (reset, boot mode, unplug fault): the
        // loop ends when the current step returns; the next attach joins it.
        writer_.connect(nullptr);
        std::lock_guard lock(queueMutex_);
        stopRequested_ = true;
        return;
    }
    stopThread();
}

void Firmware::received(int outEndpoint, std::string_view bytes)
{
    {
        std::lock_guard lock(queueMutex_);
        inbox_.push_back(Arrival{outEndpoint, std::string(bytes), Clock::now()});
    }
    wake_.notify_one();
}

// The host took records: a test held for want of room goes on.
void Firmware::taken(int)
{
    {
        std::lock_guard lock(queueMutex_);
        if (!holding_) {
            return;
        }
        holding_ = false;
    }
    wake_.notify_one();
}

bool Firmware::onFirmwareThread() const
{
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void Firmware::startThread(FunctionModel::Port& port)
{
    {
        std::lock_guard lock(queueMutex_);
        inbox_.clear();
        stopRequested_ = false;
    }
    resetRuntime();
    writer_.connect(&port);
    thread_ = std::thread([this] { run(); });
}

void Firmware::stopThread()
{
    if (!thread_.joinable() || onFirmwareThread()) {
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        stopRequested_ = true;
    }
    wake_.notify_one();
    thread_.join();
    writer_.connect(nullptr);
}

// What a restart clears: whatever ran, half-typed lines, a download in progress.
// Settings, calibration, the stored script and the firmware version stay.
void Firmware::resetRuntime()
{
    test_.reset();
    sweep_ = nullptr;
    script_.reset();
    linkInput_.reset();
    consoleInput_.reset();
    consoleInput_.setEcho(true);
    downloading_ = false;
    downloadBuffer_.clear();
    lsrLoad_.reset();
    bootLoad_.reset();
}

Firmware::Clock::time_point Firmware::nextDue() const
{
    auto due = Clock::time_point::max();
    if (test_ && !holding_) {
        due = std::min(due, test_->due());
    }
    if (script_) {
        due = std::min(due, script_->due());
    }
    if (downloading_) {
        due = std::min(due, downloadDeadline_);
    }
    return due;
}

// The next reading of a test waits while a transfer's worth of records waits for
// the host; commands are still read meanwhile, so a stop takes effect at once.
bool Firmware::testHeld() const
{
    return test_ && writer_.backlogged();
}

void Firmware::run()
{
    for (;;) {
        std::deque<Arrival> input;
        {
            std::unique_lock lock(queueMutex_);
            holding_ = testHeld();
            const bool held = holding_;
            auto ready = [&] { return stopRequested_ || !inbox_.empty() || (held && !holding_); };
            auto due = nextDue();
            if (due == Clock::time_point::max()) {
                wake_.wait(lock, ready);
            } else if (due > Clock::now()) {
                wake_.wait_until(lock, due, ready);
            }
            if (stopRequested_) {
                break;
            }
            input.swap(inbox_);
        }
        for (const Arrival& arrival : input) {
            if (writer_.connected()) {
                handleBytes(arrival);
            }
        }
        if (writer_.connected()) {
            checkDownloadTimeout(allReadUntil());
            runActivities(Clock::now());
        }
        if (!writer_.connected()) {
            break;  // the firmware left the bus
        }
    }
    test_.reset();
    sweep_ = nullptr;
    script_.reset();
}

void Firmware::handleBytes(const Arrival& arrival)
{
    bytesCame_ = arrival.came;
    checkDownloadTimeout(arrival.came);
    const int outPipe = arrival.outPipe;
    std::string_view bytes = arrival.bytes;
    while (!bytes.empty() && writer_.connected()) {
        if (downloading_ && outPipe == kLinkPipe) {
            takeScriptBytes(bytes);
            continue;
        }
        char c = bytes.front();
        bytes.remove_prefix(1);
        (outPipe == kLinkPipe ? linkInput_ : consoleInput_).feed(c, bytes);
    }
}

// A download's stall is judged only up to the time until which every byte that
// came has been read: now when the inbox is empty, else when the first byte still
// waiting there came. Bytes that came in time while the firmware was busy (held
// in a send) are read, and judged by when they came, before the download is
// dropped. Arrivals are stamped under the same lock, so none that comes later
// came before the time this gives.
Firmware::Clock::time_point Firmware::allReadUntil()
{
    std::lock_guard lock(queueMutex_);
    return inbox_.empty() ? Clock::now() : inbox_.front().came;
}

void Firmware::runActivities(Clock::time_point now)
{
    if (test_ && test_->due() <= now && !testHeld() && !test_->step(now)) {
        test_.reset();
        sweep_ = nullptr;
        if (script_) {
            script_->testEnded();
        }
    }
    if (script_ && script_->due() <= now && !script_->step(now)) {
        script_.reset();
    }
}

void Firmware::lineEntered(int outPipe, const std::string& line)
{
    if (bootMode_) {
        bootLine(outPipe, line);
        return;
    }
    if (loadingSRecords(outPipe, line)) {
        return;
    }
    execute(outPipe, line);
}

bool Firmware::acknowledgeWanted() const
{
    return script_ && script_->waitingForAcknowledge();
}

void Firmware::acknowledged()
{
    if (script_) {
        script_->acknowledge();
    }
}

void Firmware::echo(int outPipe, std::string_view text)
{
    consoleText(outPipe, text);
}

void Firmware::runCommand(const std::string& line)
{
    std::string word;
    dispatch(kLinkPipe, line, word);
}

void Firmware::startScriptTest(bool impedance)
{
    startSweep(impedance ? SweepKind::Impedance : SweepKind::Amplitude, true);
}

bool Firmware::testRunning() const
{
    return sweep_ != nullptr;
}

void Firmware::stopTest()
{
    if (sweep_ != nullptr) {
        writer_.record(DeviceRecord::numbers('c', 0, 0));
    }
    test_.reset();
    sweep_ = nullptr;
}

}  // namespace sim
