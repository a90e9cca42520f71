/*
 * Runs the link control: it owns a transmit ring, a receive ring and a device handle that the
 * worker threads share through a mutex, plus a window that turns worker notifications into host
 * events. The constructor starts the reader, writer and notifier threads once, and only the
 * destructor stops and joins them; Open and Close just hand the reader a device with Go and ask
 * both workers to answer a close. Host text is queued in the transmit ring and the writer is woken
 * with Go. ReadString drains the receive ring and wakes the reader with SpaceAvailable.
 * Configuration setters and Scan refuse to act while the link is open.
 */
#include "quillon/CQuillonCtrl.h"

#include "quillon/CLinkEventWnd.h"
#include "sarnic/IoControl.h"
#include "usermode/DeviceIdentity.h"

#include <algorithm>
#include <chrono>
#include <thread>

using r41::automation::StringRef;

// Each procedure takes the control by reference, so the destructor must join every thread before
// the control goes away.
std::uint32_t ReaderThread(CQuillonCtrl& control);
std::uint32_t WriterThread(CQuillonCtrl& control);
std::uint32_t NotifierThread(CQuillonCtrl& control);

namespace {

// Upper bound on how long Close waits for each worker to answer a close request; Close ignores a
// timeout and goes on.
constexpr auto kWorkerAnswerTime = std::chrono::milliseconds(2500);
// Link names and serial numbers keep at most this many characters, counted after the cut at the
// first zero.
constexpr std::size_t kMaxConfigText = 64;
// Highest pipe index that SetConfiguration accepts for either pipe.
constexpr int kMaxPipeIndex = sarnic::MAX_PIPES - 1;
constexpr std::uint32_t kShareReadWrite = usermode::kShareRead | usermode::kShareWrite;

// Host texts end at their first zero character.
std::string ConfigText(const std::string& text)
{
    // Example: "AB\0CD" gives "AB"; a 70-character name without a zero keeps its first 64
    // characters.
    return std::string(r41::automation::textBeforeZero(text).substr(0, kMaxConfigText));
}

}  // namespace

CQuillonCtrl::CQuillonCtrl()
    : ControlImpl(QuillonIds::ControlClass),
      m_transmitStorage(kTransmitRingSize),
      m_receiveStorage(kReceiveRingSize),
      m_notifyTarget(std::make_shared<LinkNotifyTarget>())
{
    // The rings must be ready before the workers start, because the reader writes into m_receive.
    m_transmit.Init(m_transmitStorage.data(), kTransmitRingSize);
    m_receive.Init(m_receiveStorage.data(), kReceiveRingSize);
    // The window attaches itself to m_notifyTarget here, before any worker starts; a post made
    // while no window is attached is dropped, because Post returns false.
    m_linkEventWnd = std::make_unique<CLinkEventWnd>(this, m_notifyTarget);
    StartWorker(m_reader, &ReaderThread);
    StartWorker(m_writer, &WriterThread);
    StartNotifier();
}

CQuillonCtrl::~CQuillonCtrl()
{
    // Close runs while the workers are still alive, so they can answer its close requests; only
    // then are they stopped.
    if (m_open)
        Close();
    StopWorker(m_reader);
    StopWorker(m_writer);
    StopNotifier();
    // The workers are joined: nothing can post any more. Destroying the window
    // drops whatever is still queued for it, so no event follows destruction.
    m_linkEventWnd.reset();
}

// ---- workers ----

void CQuillonCtrl::StartWorker(WorkerEvents& worker, std::uint32_t (*procedure)(CQuillonCtrl&))
{
    // The lambda captures this and discards the procedure's return value; the thread runs until
    // StopWorker joins it.
    worker.thread = usermode::Thread([this, procedure] { procedure(*this); }, usermode::ThreadPriority::Normal);
}

void CQuillonCtrl::StartNotifier()
{
    m_notifier.thread = usermode::Thread([this] { NotifierThread(*this); });
}

// A worker is always joined: it waits on nothing but its own events, so it
// answers a stop promptly, and its thread never outlives the control it uses.
void CQuillonCtrl::StopWorker(WorkerEvents& worker)
{
    worker.Set(WorkerEvents::Stop);
    // Blocks until the thread procedure returns after it has seen Stop.
    worker.thread.waitFinished();
}

void CQuillonCtrl::StopNotifier()
{
    m_notifier.Set(NotifierEvents::Stop);
    m_notifier.thread.waitFinished();
}

// ---- device ----

CQuillonCtrl::DevicePtr CQuillonCtrl::Device() const
{
    std::lock_guard lock(m_deviceMutex);
    // A copy of the shared pointer is returned, so a worker that holds it keeps the device object
    // alive even after SetDevice(nullptr).
    return m_device;
}

void CQuillonCtrl::SetDevice(DevicePtr device)
{
    std::lock_guard lock(m_deviceMutex);
    m_device = std::move(device);
}

CQuillonCtrl::DevicePtr CQuillonCtrl::OpenDevice(int instance)
{
    // m_instance is set before each attempt, so after OpenBySerialNumber it holds the matching
    // instance, or kMaxInstance when none matched.
    m_instance = std::int16_t(instance);
    auto device = std::make_shared<usermode::DeviceFile>(usermode::DeviceFile::open(
        usermode::devicePath(m_linkName, instance), usermode::kGenericRead | usermode::kGenericWrite, m_shareMode));
    // An invalid handle becomes nullptr, so callers only test for null.
    return device->isValid() ? device : nullptr;
}

CQuillonCtrl::DevicePtr CQuillonCtrl::OpenBySerialNumber()
{
    // Instances are tried from 0 up; the first one whose identity equals m_serialNumber is
    // returned still open, and every other opened device is closed.
    for (int instance = 0; instance <= kMaxInstance; ++instance) {
        DevicePtr device = OpenDevice(instance);
        if (!device)
            continue;
        std::u16string id;
        // Exact match; only configured characters below 128 can match.
        const bool match = usermode::queryDeviceIdentity(*device, instance, id) &&
                           id.size() == m_serialNumber.size() &&
                           std::equal(id.begin(), id.end(), m_serialNumber.begin(), [](char16_t a, char b) {
                               return static_cast<signed char>(b) >= 0 && a == char16_t(b);
                           });
        if (match)
            return device;
        device->close();
    }
    return nullptr;
}

// ---- configuration and link ----

bool CQuillonCtrl::SetConfiguration(const std::string& pszLinkName, std::int16_t siInPipeIndex,
                                    std::int16_t siOutPipeIndex, std::int16_t siInstance,
                                    const std::string& pszSerialNumber)
{
    if (m_open)
        return false;
    // A pipe index outside the driver's range would turn into another control code.
    if (siInPipeIndex < 0 || siInPipeIndex > kMaxPipeIndex || siOutPipeIndex < 0 || siOutPipeIndex > kMaxPipeIndex)
        return false;
    // An empty name after the cut keeps the previous link name, and the same holds for the serial
    // number; the pipe indexes and the instance are always replaced.
    const std::string linkName = ConfigText(pszLinkName);
    if (!linkName.empty())
        m_linkName = linkName;
    m_inPipe = siInPipeIndex;
    m_outPipe = siOutPipeIndex;
    m_instance = siInstance;
    const std::string serial = ConfigText(pszSerialNumber);
    if (!serial.empty())
        m_serialNumber = serial;
    return true;
}

bool CQuillonCtrl::SetShareAccess(std::int16_t siShareEnable)
{
    if (m_open)
        return false;
    // Any nonzero value allows shared read and write access; zero opens the device exclusively.
    m_shareMode = siShareEnable != 0 ? kShareReadWrite : usermode::kShareNone;
    return true;
}

bool CQuillonCtrl::Open()
{
    return OpenLink(true);
}

bool CQuillonCtrl::OpenLink(bool clearRings)
{
    // Opening a link that is already open succeeds without opening the device again.
    if (m_open)
        return true;
    // A configured serial number takes precedence over the configured instance.
    DevicePtr device = m_serialNumber.empty() ? OpenDevice(m_instance) : OpenBySerialNumber();
    if (!device)
        return false;
    // With clearRings false, queued transmit bytes and unread received bytes survive the reopen.
    if (clearRings) {
        // The reader is idle while the link is closed, so both indexes of the
        // receive ring may be reset here.
        ClearTransmitRing();
        m_receive.Clear();
    }
    // The device is published before the reader gets Go, so the reader finds it through Device().
    SetDevice(std::move(device));
    m_reader.Set(WorkerEvents::Go);
    m_open = true;
    FireConnect();
    // m_open is read again after FireConnect, so the result reflects any change that the connect
    // handler made.
    return m_open;
}

bool CQuillonCtrl::WaitForCloseAnswer(WorkerEvents& worker)
{
    // Waits on Acknowledge in slices bounded by the time left; for example the first wait may take
    // the full 2500 ms and later waits take less. Returns false once the deadline has passed
    // without the answer to this request.
    const std::uint32_t request = worker.RequestClose();
    const auto deadline = std::chrono::steady_clock::now() + kWorkerAnswerTime;
    while (!worker.CloseAnswered(request)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        worker[WorkerEvents::Acknowledge].wait(left);
    }
    return true;
}

void CQuillonCtrl::Close()
{
    if (!m_open)
        return;
    WaitForCloseAnswer(m_reader);
    WaitForCloseAnswer(m_writer);
    // The device is closed after both waits, even if one of them timed out.
    if (DevicePtr device = Device())
        device->close();
    SetDevice(nullptr);
    m_open = false;
}

std::int32_t CQuillonCtrl::Scan()
{
    if (m_open)
        return 0;
    // Entries are emptied first, so an instance that is no longer found leaves no stale serial
    // number.
    for (std::string& entry : m_scanTable)
        entry.clear();
    std::int32_t found = 0;
    for (int instance = 0; instance <= kMaxInstance; ++instance) {
        DevicePtr device = OpenDevice(instance);
        if (!device)
            continue;
        std::u16string id;
        if (usermode::queryDeviceIdentity(*device, instance, id)) {
            std::string narrow;
            for (char16_t c : id)
                narrow.push_back(char(c & 0xFF));
            m_scanTable[std::size_t(instance)] = r41::automation::textBeforeZero(narrow);
            // The count includes instances whose identity text is empty, although GetSerialNumber
            // treats their entries as absent.
            ++found;
        }
        device->close();
    }
    return found;
}

bool CQuillonCtrl::GetSerialNumber(std::int16_t a_siInstance, StringRef pszDestSerialNumber,
                                   std::int32_t lMaxLength)
{
    // Requires an in-range instance with a non-empty entry from the last Scan.
    if (a_siInstance < 0 || a_siInstance > kMaxInstance || m_scanTable[std::size_t(a_siInstance)].empty())
        return false;
    pszDestSerialNumber.writeInPlace(m_scanTable[std::size_t(a_siInstance)],
                                     std::size_t(std::max<std::int32_t>(lMaxLength, 0)));
    return true;
}

// ---- text ----

bool CQuillonCtrl::QueueWriteText(std::string_view text)
{
    // Bytes are queued one at a time; when the ring fills, the bytes already queued stay. For
    // example, 10 bytes with room for 6 queue 6, fire WriteBufferFull and return false.
    for (char c : text) {
        if (m_transmit.IsFull()) {
            FireWriteBufferFull();
            return false;
        }
        m_transmit.PutByte(std::uint8_t(c));
    }
    return true;
}

bool CQuillonCtrl::WriteString(const std::string& pszString)
{
    const bool queued = QueueWriteText(r41::automation::textBeforeZero(pszString));
    // The text is queued before the open check, so when the reopen fails the bytes stay in the
    // ring and WriteFailed fires.
    if (!m_open && !Reopen()) {
        FireWriteFailed();
        return false;
    }
    // The writer is woken only when the whole text fitted; a partly queued text waits for a later
    // Go.
    if (queued)
        m_writer.Set(WorkerEvents::Go);
    return queued;
}

std::int32_t CQuillonCtrl::ReadString(StringRef pszDestString, std::int32_t lMaxLength)
{
    // room is the smaller of lMaxLength (with negative values taken as 0) and the buffer capacity;
    // for example capacity 100 and lMaxLength 200 give 100.
    const std::uint32_t room =
        std::uint32_t(std::min<std::size_t>(std::size_t(std::max<std::int32_t>(lMaxLength, 0)),
                                            pszDestString.capacity()));
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(pszDestString.data());
    // GetBulk returns the count it could not supply, so the subtraction gives the bytes actually
    // copied.
    const std::uint32_t taken = room - m_receive.GetBulk(out, room);
    // The zero goes in only when there is space after the data; a read that fills all 100 bytes of
    // a 100-byte buffer is not terminated.
    if (taken < pszDestString.capacity())
        out[taken] = 0;
    // Always wakes the reader, which may be blocked waiting for ring space in the middle of a
    // transfer.
    m_reader.Set(WorkerEvents::SpaceAvailable);
    return std::int32_t(taken);
}

void CQuillonCtrl::ClearTransmitRing()
{
    // Uses the same mutex the writer holds while it takes a batch, so a purge never lands in the
    // middle of one.
    std::lock_guard lock(m_transmitTake);
    m_transmit.Clear();
}

void CQuillonCtrl::WritePurge()
{
    ClearTransmitRing();
}

void CQuillonCtrl::ReadPurge()
{
    // Freeing space wakes a reader that may be waiting with the rest of a transfer.
    m_receive.Discard();
    m_reader.Set(WorkerEvents::SpaceAvailable);
}

void CQuillonCtrl::EnableDataReceived()
{
    // The flag is armed before the ring is checked; the reader publishes before it reads the flag,
    // so bytes arriving between the two are announced. Go makes the notifier re-announce after
    // about 1 ms.
    m_dataReceivedArmed.store(true);
    if (!m_receive.IsEmpty())
        m_notifier.Set(NotifierEvents::Go);
}

void CQuillonCtrl::DisableDataReceived()
{
    m_dataReceivedArmed.store(false);
}

// ---- services ----

void CQuillonCtrl::Wait(std::int32_t lTimeInMs)
{
    // Zero or negative times return at once.
    if (lTimeInMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(lTimeInMs));
}

void CQuillonCtrl::DbgTrace(const std::string&) {}
