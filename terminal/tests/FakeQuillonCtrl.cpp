/*
 * Scripted Quillon automation control for tests: it records each configuration and open call in
 * calls and each queued write in writes, keeps the plugged-in instruments by instance, and models
 * a write queue of QueueSize with a pending count. Configuration takes effect only while the link
 * is closed; Open, or a write on a closed link, chooses an instrument by stored serial number,
 * else by instance, and fires Connect at once. Scan must run before GetSerialNumber, which reads
 * only what the last Scan stored. Incoming text is buffered, and DataReceived is posted once per
 * arming.
 */
#include "FakeQuillonCtrl.h"

#include <QMetaObject>

#include <algorithm>

using r41::automation::StringRef;

FakeQuillonCtrl::FakeQuillonCtrl() : ControlImpl(QuillonIds::ControlClass) {}

FakeQuillonCtrl::~FakeQuillonCtrl() = default;

const r41::automation::MemberTable<FakeQuillonCtrl>& FakeQuillonCtrl::memberTable()
{
    using namespace r41::automation;
    namespace id = QuillonDispId;
    using C = FakeQuillonCtrl;
    static const MemberTable<C> table{
        method(id::Close, "Close", &C::Close),
        method(id::Available, "Available", &C::Available),
        method(id::Pending, "Pending", &C::Pending),
        method(id::Open, "Open", &C::Open),
        method(id::WriteString, "WriteString", &C::WriteString),
        method(id::SetConfiguration, "SetConfiguration", &C::SetConfiguration),
        method(id::ReadString, "ReadString", &C::ReadString),
        method(id::FreeWriteBuffer, "FreeWriteBuffer", &C::FreeWriteBuffer),
        method(id::SetShareAccess, "SetShareAccess", &C::SetShareAccess),
        method(id::EnableDataReceived, "EnableDataReceived", &C::EnableDataReceived),
        method(id::DisableDataReceived, "DisableDataReceived", &C::DisableDataReceived),
        method(id::IsOpen, "IsOpen", &C::IsOpen),
        method(id::GetSerialNumber, "GetSerialNumber", &C::GetSerialNumber),
        method(id::Scan, "Scan", &C::Scan),
        method(id::AboutBox, "AboutBox", &C::AboutBox),
    };
    return table;
}

void FakeQuillonCtrl::Post(int event)
{
    // Queued on context_, so the handler runs after the current call returns rather than inside
    // it.
    QMetaObject::invokeMethod(&context_, [this, event] { fire(event); }, Qt::QueuedConnection);
}

bool FakeQuillonCtrl::SetConfiguration(const std::string& linkName, std::int16_t in, std::int16_t out,
                                       std::int16_t inst, const std::string& serial)
{
    // Recorded before the open check, so refused calls still show in calls.
    calls.push_back("SetConfiguration " + linkName + " " + std::to_string(in) + " " + std::to_string(out) + " " +
                    std::to_string(inst) + " '" + serial + "'");
    if (open)
        return false;
    inPipe = in;
    outPipe = out;
    instance = inst;
    // An empty serial keeps the stored one, so later openings still look for the same instrument.
    if (!serial.empty())
        serialNumber = serial;
    return true;
}

bool FakeQuillonCtrl::SetShareAccess(std::int16_t mode)
{
    calls.push_back("SetShareAccess " + std::to_string(mode));
    if (open)
        return false;
    shareMode = mode;
    return true;
}

// The instrument of the stored serial number (an identity that equals it or
// begins it), else the one at the stored instance.
bool FakeQuillonCtrl::OpenLink()
{
    openedInstance = -1;
    // When a serial is stored, the instance is ignored: e.g. instruments {0:"R41-00021"} with
    // serial "R41-00024" open nothing.
    if (!serialNumber.empty()) {
        for (const auto& [at, identity] : instruments)
            if (at <= 9 && serialNumber.rfind(identity, 0) == 0) {
                openedInstance = at;
                break;
            }
    } else if (instruments.count(instance)) {
        openedInstance = instance;
    }
    if (openedInstance < 0)
        return false;
    open = true;
    armed_ = true;
    fire(QuillonEvent::Connect);
    return true;
}

bool FakeQuillonCtrl::Open()
{
    calls.push_back("Open " + std::to_string(instance));
    if (open)
        return true;
    // Only an explicit Open discards unread input and empties the queue; the reopen inside
    // WriteString keeps both.
    received_.clear();
    pending = 0;
    return OpenLink();
}

void FakeQuillonCtrl::Close()
{
    calls.push_back("Close");
    if (!open)
        return;
    open = false;
    Post(QuillonEvent::Disconnect);
}

void FakeQuillonCtrl::LoseLink()
{
    if (!open)
        return;
    open = false;
    Post(QuillonEvent::Disconnect);
}

std::int32_t FakeQuillonCtrl::Scan()
{
    // While open, nothing is rescanned and the previous scan results stay.
    if (open)
        return 0;
    std::int32_t found = 0;
    for (std::size_t slot = 0; slot < scanned_.size(); ++slot) {
        const auto instrument = instruments.find(static_cast<int>(slot));
        // Empty slots are cleared so GetSerialNumber refuses them.
        scanned_[slot] = instrument == instruments.end() ? std::string() : instrument->second;
        found += instrument == instruments.end() ? 0 : 1;
    }
    return found;
}

bool FakeQuillonCtrl::GetSerialNumber(std::int16_t slot, StringRef destination, std::int32_t length)
{
    if (slot < 0 || slot > 9 || scanned_[static_cast<std::size_t>(slot)].empty())
        return false;
    // A negative length is taken as 0.
    destination.writeInPlace(scanned_[static_cast<std::size_t>(slot)], static_cast<std::size_t>(std::max(length, 0)));
    return true;
}

bool FakeQuillonCtrl::WriteString(const std::string& text)
{
    const std::string_view whole = r41::automation::textBeforeZero(text);
    // E.g. with pending at QueueSize - 5, "@setvref " queues only "@setv", fires WriteBufferFull
    // and returns false.
    const std::size_t room = static_cast<std::size_t>(QueueSize - pending);
    const std::string queued(whole.substr(0, std::min(room, whole.size())));
    if (!queued.empty()) {
        // pendingAtWrite holds the queue fill just before each queued write.
        pendingAtWrite.push_back(pending);
        pending += static_cast<std::int32_t>(queued.size());
        writes.push_back(queued);
    }
    const bool all = queued.size() == whole.size();
    if (!all)
        fire(QuillonEvent::WriteBufferFull);
    // The reopen comes after queuing, so the queued text stays in writes even when no instrument
    // can be opened.
    if (!open && !OpenLink()) {
        fire(QuillonEvent::WriteFailed);
        return false;
    }
    // The hook sees only the queued part, after any reopen, so a LoseLink there posts Disconnect
    // for a link that was open.
    if (!queued.empty() && onWrite)
        onWrite(queued);
    return all;
}

std::int32_t FakeQuillonCtrl::Pending()
{
    const std::int32_t now = pending;
    // With drainOnPoll false the queue stays as full as it was across polls.
    if (drainOnPoll)
        pending = 0;
    return now;
}

std::int32_t FakeQuillonCtrl::ReadString(StringRef destination, std::int32_t count)
{
    readCounts.push_back(count);
    // The smallest of buffered input, the request (0 if negative), readLimit and the destination's
    // capacity; the rest waits for the next read.
    const std::size_t moved = std::min({received_.size(), static_cast<std::size_t>(std::max(count, 0)),
                                        static_cast<std::size_t>(readLimit), destination.capacity()});
    destination.writeInPlace(std::string_view(received_).substr(0, moved), moved);
    received_.erase(0, moved);
    return static_cast<std::int32_t>(moved);
}

void FakeQuillonCtrl::EnableDataReceived()
{
    armed_ = true;
    // Arming with input already buffered posts at once and disarms again.
    if (!received_.empty() && open) {
        armed_ = false;
        Post(QuillonEvent::DataReceived);
    }
}

void FakeQuillonCtrl::Receive(const std::string& text)
{
    received_ += text;
    // Later input only appends until EnableDataReceived arms again.
    if (armed_ && open) {
        armed_ = false;
        Post(QuillonEvent::DataReceived);
    }
}

std::string FakeQuillonCtrl::AllWritten() const
{
    std::string all;
    for (const std::string& text : writes)
        all += text;
    return all;
}
