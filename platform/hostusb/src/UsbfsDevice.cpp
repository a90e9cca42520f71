/*
 * Serves a USB device opened through libusb to the bus behind a kernel::usb::HostPort. open reads
 * and checks its descriptors, and the device and configuration descriptors are then answered from
 * checked copies; requests that change the configuration or halts go through this layer, and the
 * rest go straight to the device. Bulk and interrupt transfers run asynchronously: the bus gets
 * NAK while one is under way, completed stores the outcome on the host's event thread, and signal
 * tells the port to ask again. mutex_ guards what completed shares, and configuring_ keeps
 * SET_CONFIGURATION and halt clears apart. The pointer from open deletes through release.
 */
#include "hostusb/UsbfsDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <libusb.h>

#include "DescriptorFields.h"
#include "hostusb/Messages.h"

namespace hostusb {

using kernel::usb::Answer;
using kernel::usb::answerData;
using kernel::usb::answerWith;
using kernel::usb::Handshake;
using kernel::usb::SetupPacket;

namespace {

namespace request = kernel::usb::request;
namespace descriptor = kernel::usb::descriptor;

// The ENDPOINT_HALT feature selector, the only CLEAR_FEATURE that this layer handles itself.
constexpr std::uint16_t kEndpointHalt = 0;
// The longest a string descriptor can be, since its length is one byte.
constexpr std::size_t kStringLimit = 255;

// How a request libusb could not carry out is answered: a STALL, or a setting the
// device does not have, as Stall; anything else as Error.
Handshake refusalOf(int status)
{
    return status == LIBUSB_ERROR_PIPE || status == LIBUSB_ERROR_NOT_FOUND ? Handshake::Stall : Handshake::Error;
}

}  // namespace

// One libusb transfer and the buffer it reads or writes. user_data points at it, so it must live
// until libusb gives it back; inFlight_ holds a reference until completed removes it.
struct UsbfsDevice::Transfer {
    enum class Kind { In, Out, Isoch };

    // packets is the number of isochronous packets, 0 for bulk and interrupt.
    Transfer(UsbfsDevice& device, Kind kind, int endpoint, int packets)
        : owner(device), kind(kind), endpoint(endpoint), transfer(libusb_alloc_transfer(packets))
    {
    }
    ~Transfer() { libusb_free_transfer(transfer); }

    UsbfsDevice& owner;
    const Kind kind;
    const int endpoint;
    libusb_transfer* const transfer;
    std::vector<std::uint8_t> buffer;
    bool cancelled = false;  // its result is not wanted
    // Set by completed; isochIn and isochOut wait on it.
    bool done = false;
};

struct UsbfsDevice::InEndpoint {
    std::shared_ptr<Transfer> transfer;             // the one kept outstanding
    std::deque<std::vector<std::uint8_t>> arrived;  // transfers not yet taken by the bus, each as it ended
    std::size_t heldBytes = 0;                      // bytes in `arrived`
    std::size_t length = 0;                         // bytes each transfer asks for
    bool stalled = false;                           // one STALL to hand on
    bool failed = false;                            // one transmission error to hand on
    bool orphaned = false;  // a STALL or error was handed on and nothing was taken since
};

struct UsbfsDevice::OutEndpoint {
    std::shared_ptr<Transfer> transfer;  // the one under way
    std::optional<Handshake> result;     // its outcome, until the bus asks again
};

UsbfsDevice::UsbfsDevice(UsbHost& host, const FoundDevice& found, std::function<void()> departed)
    : host_(host), location_(found.location), id_(found.id), departed_(std::move(departed))
{
}

std::shared_ptr<UsbfsDevice> UsbfsDevice::open(UsbHost& host, const FoundDevice& found,
                                               std::span<const NeededPipe> needed, std::function<void()> departed,
                                               OpenFailure& failure, std::string& error)
{
    // The deleter release also runs on the failure returns below, so a half-opened device goes the
    // same way as an open one.
    std::shared_ptr<UsbfsDevice> device(new UsbfsDevice(host, found, std::move(departed)), release);
    const int status = libusb_open(found.device, &device->handle_);
    if (status != 0) {
        // Kept null so the destructor does not close a handle that was never opened.
        device->handle_ = nullptr;
        failure = status == LIBUSB_ERROR_ACCESS                                          ? OpenFailure::NoAccess
                  : status == LIBUSB_ERROR_NO_DEVICE || status == LIBUSB_ERROR_NOT_FOUND ? OpenFailure::Gone
                                                                                          : OpenFailure::Other;
        error = "cannot open " + found.location.node() + ": " +
                (failure == OpenFailure::NoAccess ? std::string("permission denied") : libusb_strerror(status));
        return nullptr;
    }
    // libusb then detaches a kernel driver when an interface is claimed and attaches it again on
    // release.
    libusb_set_auto_detach_kernel_driver(device->handle_, 1);
    // Descriptors are read through controlTransfer before any port is attached.
    if (!device->readDescriptors(needed, failure, error))
        return nullptr;
    // A serial number that cannot be read leaves serial_ empty and does not refuse the device.
    device->serial_ = device->readSerialNumber();
    failure = OpenFailure::None;
    return device;
}

void UsbfsDevice::release(UsbfsDevice* device)
{
    {
        std::lock_guard lock(device->mutex_);
        device->port_ = nullptr;  // the port may go with its last reference
    }
    // When transfers outlast the limit, endTransfers marks the device kept, and completed deletes
    // it after the last one, on the host's work thread.
    if (device->endTransfers(true))
        delete device;
}

// Only once no transfer is in flight.
UsbfsDevice::~UsbfsDevice()
{
    // Interfaces are released first, so kernel drivers detached for them are attached again.
    if (handle_ != nullptr) {
        releaseInterfaces();
        libusb_close(handle_);
    }
}

// Descriptors

bool UsbfsDevice::readDescriptors(std::span<const NeededPipe> needed, OpenFailure& failure, std::string& error)
{
    // Every refusal fills failure and error and returns false; LacksPipes is told apart from the
    // other refusals.
    auto refuse = [&](const std::string& what, const std::string& reason, OpenFailure kind = OpenFailure::Refused) {
        failure = kind;
        error = "the device at " + location_.text() + " is not used: " + what + ": " + reason;
        return false;
    };
    auto noteAll = [&](const Checked& checked) {
        for (const std::string& note : checked.notes)
            report("USB device at " + location_.text() + ": " + note);
    };

    // Asks for exactly 18 bytes, the device descriptor's size; checkDeviceDescriptor refuses
    // fewer.
    const Answer device = controlTransfer(SetupPacket{0x80, request::GetDescriptor, descriptor::Device << 8, 0, 18}, {});
    if (device.handshake != Handshake::Ack)
        return refuse("its device descriptor", "it could not be read");
    const Checked checkedDevice = checkDeviceDescriptor(device.data);
    if (checkedDevice.refused)
        return refuse("its device descriptor", checkedDevice.reason);
    noteAll(checkedDevice);
    deviceDescriptor_ = checkedDevice.bytes;

    // Asks first for only the 9-byte header, whose bytes 2 and 3 give the total length.
    const Answer head =
        controlTransfer(SetupPacket{0x80, request::GetDescriptor, descriptor::Configuration << 8, 0, 9}, {});
    if (head.handshake != Handshake::Ack)
        return refuse("its configuration", "it could not be read");
    std::vector<std::uint8_t> whole = head.data;
    // A second request is made only when the total is more than arrived: a total of 32 after 9
    // bytes asks for all 32.
    if (whole.size() >= 4 && wordAt(whole, 2) > whole.size()) {
        const Answer all =
            controlTransfer(SetupPacket{0x80, request::GetDescriptor, descriptor::Configuration << 8, 0, wordAt(whole, 2)}, {});
        if (all.handshake != Handshake::Ack)
            return refuse("its configuration", "it could not be read");
        whole = all.data;
    }
    // configuration_ is filled here even if the pipe check below then refuses the device.
    const Checked checkedConfiguration = checkConfiguration(whole, &configuration_);
    if (checkedConfiguration.refused)
        return refuse("its configuration", checkedConfiguration.reason);
    noteAll(checkedConfiguration);
    if (const std::string missing = missingPipes(configuration_, needed); !missing.empty())
        return refuse("its configuration", "its first interface lacks pipes the driver needs: " + missing,
                      OpenFailure::LacksPipes);
    // Kept only once the driver's pipes are found.
    configurationDescriptor_ = checkedConfiguration.bytes;
    return true;
}

std::vector<std::uint8_t> UsbfsDevice::readString(std::uint8_t index, std::uint16_t language, std::size_t asked,
                                                  int& status)
{
    const Answer answer = controlTransfer(
        SetupPacket{0x80, request::GetDescriptor, static_cast<std::uint16_t>((descriptor::String << 8) | index), language,
                    static_cast<std::uint16_t>(asked)},
        {});
    // 0 on Ack and -1 otherwise; the data comes back either way.
    status = answer.handshake == Handshake::Ack ? 0 : -1;
    return answer.data;
}

std::optional<std::string> UsbfsDevice::readSerialNumber()
{
    // Byte 16 is the serial number's string index, and 0 means there is none.
    const std::uint8_t index = deviceDescriptor_[16];
    if (index == 0)
        return std::nullopt;
    int status = 0;
    // String 0 lists the language ids the device has; the first is used.
    const Checked languages = checkStringDescriptor(readString(0, 0, kStringLimit, status), kStringLimit);
    if (status != 0 || languages.refused)
        return std::nullopt;
    // With no id listed, 0x0409 is asked for.
    const std::uint16_t language = languages.bytes.size() >= 4 ? wordAt(languages.bytes, 2) : 0x0409;
    const Checked serial = checkStringDescriptor(readString(index, language, kStringLimit, status), kStringLimit);
    if (status != 0 || serial.refused) {
        report("USB device at " + location_.text() + ": its serial number could not be read");
        return std::nullopt;
    }
    for (const std::string& note : serial.notes)
        report("USB device at " + location_.text() + ": serial number: " + note);
    std::string text;
    // Reads each UTF-16 unit from byte 2 on: ASCII is kept, anything else becomes '?', and a zero
    // unit ends the text.
    for (std::size_t at = 2; at + 1 < serial.bytes.size(); at += 2) {
        const unsigned unit = serial.bytes[at] | (serial.bytes[at + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// Control requests

Answer UsbfsDevice::controlTransfer(const SetupPacket& setup, std::span<const std::uint8_t> outData)
{
    // Bit 7 of bmRequestType is the direction; set means IN.
    const bool in = (setup.bmRequestType & 0x80) != 0;
    std::vector<std::uint8_t> buffer;
    // IN reads up to wLength bytes; OUT sends at most wLength of the data given, so 10 bytes with
    // wLength 8 send 8.
    if (in)
        buffer.resize(setup.wLength);
    else
        buffer.assign(outData.begin(), outData.begin() + std::min<std::size_t>(outData.size(), setup.wLength));
    const int status =
        libusb_control_transfer(handle_, setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex,
                                buffer.data(), static_cast<std::uint16_t>(buffer.size()), kControlTimeoutMs);
    if (status >= 0) {
        // IN answers are cut to what arrived; OUT answers carry no data.
        buffer.resize(in ? std::min<std::size_t>(static_cast<std::size_t>(status), buffer.size()) : 0);
        return answerData(std::move(buffer), setup.wLength);
    }
    if (status == LIBUSB_ERROR_PIPE)
        return answerWith(Handshake::Stall);
    // Any other failure is Error; goneOn first marks the device gone if libusb reports that it is
    // no longer there.
    goneOn(status);
    return answerWith(Handshake::Error);
}

Answer UsbfsDevice::control(const SetupPacket& setup, std::span<const std::uint8_t> outData)
{
    {
        std::lock_guard lock(mutex_);
        // A device found gone answers every request with Error.
        if (gone_)
            return gone();
    }
    // Bits 5 and 6 are the request type, 0 meaning standard; the low five bits are the recipient:
    // 0 device, 1 interface, 2 endpoint.
    const bool standard = (setup.bmRequestType & 0x60) == 0;
    const int recipient = setup.bmRequestType & 0x1F;
    if (standard && setup.bRequest == request::GetDescriptor && (setup.bmRequestType & 0x80) != 0)
        return getDescriptor(setup);
    // These change state that this layer keeps for the endpoints, so they go through it;
    // everything else passes straight to the device.
    if (standard && setup.bRequest == request::SetConfiguration && recipient == 0)
        return setConfiguration(setup.wValue & 0xFF);
    if (standard && setup.bRequest == request::SetInterface && recipient == 1)
        return setInterface(setup.wIndex & 0xFF, setup.wValue & 0xFF);
    if (standard && setup.bRequest == request::ClearFeature && recipient == 2 && setup.wValue == kEndpointHalt)
        return clearHalt(setup.wIndex & 0xFF);
    return controlTransfer(setup, outData);
}

Answer UsbfsDevice::getDescriptor(const SetupPacket& setup)
{
    // The high byte of wValue is the descriptor type and the low byte its index.
    const int kind = setup.wValue >> 8;
    const int index = setup.wValue & 0xFF;
    // Both are answered from the checked copies made at open; the device is not asked again.
    if (kind == descriptor::Device)
        return answerData(deviceDescriptor_, setup.wLength);
    if (kind == descriptor::Configuration && index == 0)
        return answerData(configurationDescriptor_, setup.wLength);
    if (kind == descriptor::Configuration)
        return answerWith(Handshake::Stall);  // only the first configuration is used
    // Other types go to the device unchecked.
    if (kind != descriptor::String)
        return controlTransfer(setup, {});
    const Answer answer = controlTransfer(setup, {});
    if (answer.handshake != Handshake::Ack)
        return answer;
    // Checked against what the bus asked for, so the start of a longer string passes; a refused
    // string is answered Error.
    const Checked checked = checkStringDescriptor(answer.data, setup.wLength);
    for (const std::string& note : checked.notes)
        report("USB device at " + location_.text() + ": string " + std::to_string(index) + ": " + note);
    if (checked.refused) {
        report("USB device at " + location_.text() + ": string " + std::to_string(index) +
               " refused: " + checked.reason);
        return answerWith(Handshake::Error);
    }
    return answerData(checked.bytes, setup.wLength);
}

Answer UsbfsDevice::setConfiguration(int value)
{
    // The kernel ends what is queued on the endpoints of an interface released
    // and of the configuration set, and the device resets its halts and toggles:
    // this layer's transfers end first, so that none of them comes back as a
    // spurious result, and nothing from before is handed on after. No halt is
    // cleared meanwhile: usbfs claims the interface for CLEAR_HALT, and
    // SET_CONFIGURATION fails while one is claimed.
    std::lock_guard configuring(configuring_);
    // endEndpointTransfers also sets reconfiguring_, so startIn and bulkOut start nothing until
    // endpointsAfresh clears it.
    if (!endEndpointTransfers()) {
        report("USB device at " + location_.text() + ": transfers did not end when cancelled: configuration " +
               std::to_string(value) + " is not set");
        return answerWith(Handshake::Error);
    }
    // Afresh runs endpointsAfresh on every return from here on, whether it succeeds or not, so
    // reconfiguring_ is cleared and the endpoints' state dropped in each case.
    struct Afresh {
        UsbfsDevice& device;
        ~Afresh() { device.endpointsAfresh(); }
    } afresh{*this};
    // Released first, since SET_CONFIGURATION fails while an interface is claimed.
    releaseInterfaces();
    std::string error;
    if (!detachKernelDrivers(error)) {
        report("USB device at " + location_.text() + ": " + error);
        return answerWith(Handshake::Error);
    }
    // libusb takes -1 as the request for the unconfigured state.
    const int status = libusb_set_configuration(handle_, value == 0 ? -1 : value);
    if (goneOn(status))
        return gone();
    // A failure to unconfigure (value 0) is still answered Ack.
    if (status != 0 && value != 0) {
        report("USB device at " + location_.text() + ": configuration " + std::to_string(value) +
               " could not be set: " + libusb_strerror(status));
        return answerWith(status == LIBUSB_ERROR_PIPE ? Handshake::Stall : Handshake::Error);
    }
    // Interfaces are claimed only for the configuration read at open; any other value is set but
    // nothing is claimed.
    if (value == 0 || value != configuration_.value)
        return answerWith(Handshake::Ack);
    // If a claim fails, those claimed before it stay in claimed_ until the next release.
    for (const std::uint8_t number : configuration_.interfaceNumbers()) {
        const int claimed = libusb_claim_interface(handle_, number);
        if (claimed != 0) {
            report("USB device at " + location_.text() + ": interface " + std::to_string(number) +
                   " cannot be claimed: " +
                   (claimed == LIBUSB_ERROR_BUSY ? std::string("another program has it") : libusb_strerror(claimed)));
            return answerWith(Handshake::Error);
        }
        claimed_.insert(number);
    }
    return answerWith(Handshake::Ack);
}

Answer UsbfsDevice::setInterface(int interface, int alternate)
{
    const int status = libusb_set_interface_alt_setting(handle_, interface, alternate);
    if (status == 0)
        return answerWith(Handshake::Ack);
    goneOn(status);
    // A STALL or a setting the device does not have is answered Stall, anything else Error.
    return answerWith(refusalOf(status));
}

Answer UsbfsDevice::clearHalt(int address)
{
    // Held across the clear, so it cannot run during a SET_CONFIGURATION or alongside another
    // clear.
    std::lock_guard configuring(configuring_);
    {
        std::lock_guard lock(mutex_);
        // While emptying_ counts an address, startIn and bulkOut start nothing there.
        ++emptying_[address];
    }
    // dropStall: a STALL not yet handed on is dropped, since the bus has cleared the halt itself.
    return emptyAndClearHalt(address, true);
}

// Called from completed with mutex_ held, so the clear, which waits and calls libusb, is posted to
// the host's work thread.
void UsbfsDevice::clearHaltAfterStall(int address)
{
    // Counted now, so the read-ahead stays stopped until the posted job has run.
    ++emptying_[address];
    // The weak pointer lets the job find out that the device was released; configurations_ is
    // captured to notice a SET_CONFIGURATION in between.
    host_.post([weak = weak_from_this(), address, configuration = configurations_] {
        const std::shared_ptr<UsbfsDevice> device = weak.lock();
        if (device == nullptr)
            return;  // released meanwhile
        std::lock_guard configuring(device->configuring_);
        {
            std::lock_guard lock(device->mutex_);
            // There is nothing to clear on a gone or detached device, so only the count is undone.
            if (device->gone_ || device->port_ == nullptr) {
                device->doneEmptying(address);
                return;
            }
            // A SET_CONFIGURATION since the STALL reset every halt: a transfer the
            // bus keeps waiting there asks again.
            if (device->configurations_ != configuration) {
                device->doneEmptying(address);
                device->signal(address);
                return;
            }
        }
        // dropStall false: the STALL is still handed on to the bus once.
        device->emptyAndClearHalt(address, false);
    });
}

// Callers hold mutex_. The entry goes at zero, so emptying_.count tells whether an address is
// being emptied.
void UsbfsDevice::doneEmptying(int address)
{
    if (--emptying_[address] == 0)
        emptying_.erase(address);
}

// The caller holds configuring_.
Answer UsbfsDevice::emptyAndClearHalt(int address, bool dropStall)
{
    bool emptied;
    {
        std::unique_lock lock(mutex_);
        // emptyPipe gives up mutex_ while it waits for the cancelled transfers.
        emptied = emptyPipe(lock, address);
        if (auto found = in_.find(address); found != in_.end() && dropStall)
            found->second.stalled = false;
    }
    // The halt is cleared only once no transfer of this layer is left on the pipe; otherwise
    // status stays 0 and the answer below is Error.
    const int status = emptied ? libusb_clear_halt(handle_, static_cast<unsigned char>(address)) : 0;
    {
        std::lock_guard lock(mutex_);
        doneEmptying(address);
        // The read-ahead goes on, once a STALL it brought has been handed on.
        if (auto found = in_.find(address); found != in_.end() && emptied) {
            InEndpoint& endpoint = found->second;
            // Restarted only with no transfer under way, no STALL waiting, the device present and
            // attached, and room under kHeldLimit.
            if (!endpoint.transfer && !endpoint.stalled && !gone_ && port_ != nullptr && endpoint.heldBytes < kHeldLimit)
                startIn(endpoint, address);
        }
        signal(address);  // a transfer the bus keeps waiting there asks again
    }
    if (!emptied) {
        report("USB device at " + location_.text() + ": a transfer on endpoint " + endpointText(address) +
               " did not end when cancelled: its halt is not cleared");
        return answerWith(Handshake::Error);
    }
    // goneOn takes mutex_, so it runs after the lock above is given up.
    if (goneOn(status))
        return gone();
    if (status == 0)
        return answerWith(Handshake::Ack);
    return answerWith(refusalOf(status));
}

void UsbfsDevice::releaseInterfaces()
{
    for (const int number : claimed_)
        libusb_release_interface(handle_, number);  // gives a detached kernel driver back
    // A detached driver whose interface was never claimed is attached again here.
    for (const int number : detachedDrivers_)
        if (!claimed_.count(number))
            libusb_attach_kernel_driver(handle_, number);
    claimed_.clear();
    detachedDrivers_.clear();
}

bool UsbfsDevice::detachKernelDrivers(std::string& error)
{
    for (const std::uint8_t number : configuration_.interfaceNumbers()) {
        // 1 means a kernel driver is bound to the interface.
        if (libusb_kernel_driver_active(handle_, number) != 1)
            continue;
        const int status = libusb_detach_kernel_driver(handle_, number);
        // NOT_FOUND is let through, since no driver is bound by then.
        if (status != 0 && status != LIBUSB_ERROR_NOT_FOUND) {
            error = "the kernel driver of interface " + std::to_string(number) + " cannot be detached: " +
                    libusb_strerror(status);
            return false;
        }
        // Recorded so that releaseInterfaces can attach it again.
        detachedDrivers_.insert(number);
    }
    return true;
}

// The bus's side

void UsbfsDevice::attached(kernel::usb::HostPort& port)
{
    std::lock_guard lock(mutex_);
    // Until this is set, bulkIn and bulkOut answer as gone and the isochronous calls as failed.
    port_ = &port;
}

bool UsbfsDevice::waitUntilTaken(std::chrono::milliseconds limit)
{
    // True once the port is detached or every IN endpoint has neither data held nor a transfer
    // under way; false if limit passes first. bulkIn notifies changed_ as data is taken.
    std::unique_lock lock(mutex_);
    // IN transfers under way may still bring what the device sent before it left.
    return changed_.wait_for(lock, limit, [&] {
        if (port_ == nullptr)
            return true;
        for (const auto& [address, endpoint] : in_)
            if (!endpoint.arrived.empty() || endpoint.transfer)
                return false;
        return true;
    });
}

void UsbfsDevice::detached()
{
    {
        std::lock_guard lock(mutex_);
        port_ = nullptr;
    }
    // Transfers are cancelled and waited for, but the device is not marked kept; release does that
    // later if any still linger.
    endTransfers(false);
}

Answer UsbfsDevice::gone() const
{
    // Every request to a gone device gets Error.
    return answerWith(Handshake::Error);
}

int UsbfsDevice::transferTypeOf(int address) const
{
    // An address not in the configuration counts as bulk.
    const EndpointInfo* endpoint = configuration_.endpoint(address);
    return endpoint ? endpoint->type() : LIBUSB_TRANSFER_TYPE_BULK;
}

Answer UsbfsDevice::bulkIn(int address, std::size_t maxLength)
{
    std::lock_guard lock(mutex_);
    if (port_ == nullptr)
        return gone();
    // operator[] creates the endpoint's state at its first request.
    InEndpoint& endpoint = in_[address];
    // What arrived before the device left is still the host's.
    if (!endpoint.arrived.empty()) {
        Answer answer;
        std::vector<std::uint8_t>& first = endpoint.arrived.front();
        // A transfer longer than the bus asks for goes in pieces: 100 bytes held with maxLength 64
        // gives 64 now and 36 next.
        if (first.size() <= maxLength) {
            answer.data = std::move(first);
            endpoint.arrived.pop_front();
        } else {
            answer.data.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(maxLength));
            first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(maxLength));
        }
        endpoint.heldBytes -= answer.data.size();
        // Something was taken, so a program still reads here and pipeAborted keeps what is held.
        endpoint.orphaned = false;
        // The read-ahead stops at kHeldLimit and starts again as room is made.
        if (!endpoint.transfer && !endpoint.stalled && !endpoint.failed && !gone_)
            startIn(endpoint, address);
        changed_.notify_all();
        return answer;
    }
    if (gone_)
        return gone();
    if (endpoint.stalled) {
        // Handed on once. The read-ahead goes on as soon as the halt is cleared
        // too (startIn waits for that), whether or not the bus asks again.
        endpoint.stalled = false;
        endpoint.orphaned = true;
        if (!endpoint.transfer)
            startIn(endpoint, address);
        return answerWith(Handshake::Stall);
    }
    // Handed on once; the next request starts the read-ahead again.
    if (endpoint.failed) {
        endpoint.failed = false;
        endpoint.orphaned = true;
        return answerWith(Handshake::Error);
    }
    if (endpoint.length == 0) {
        // Whole packets, as many as the bus asked for but no more than the data held
        // for the bus may come to: a program's large read leaves no buffer of its size
        // at the device for as long as the device is served.
        const EndpointInfo* info = configuration_.endpoint(address);
        // 64 is assumed for an endpoint not in the configuration.
        const std::size_t packet = info ? info->maxPacket : 64;
        // Rounded up to whole packets: 100 with 64-byte packets gives 128. The cap is the largest
        // multiple of the packet size not above kHeldLimit, and the result is never less than one
        // packet.
        const std::size_t asked = (maxLength + packet - 1) / packet * packet;
        // Fixed at the first request; later requests do not change it until endpointsAfresh clears
        // in_.
        endpoint.length = std::max(packet, std::min(asked, kHeldLimit / packet * packet));
    }
    if (!endpoint.transfer)
        startIn(endpoint, address);
    // NAK even when data may come soon: completed signals the port so the bus asks again. If
    // starting found the device gone, the answer is Error.
    return gone_ ? gone() : answerWith(Handshake::Nak);
}

// A bulk or interrupt transfer of the whole buffer, as the endpoint's type is; no time-out.
void UsbfsDevice::fillTransfer(Transfer& transfer)
{
    const auto address = static_cast<unsigned char>(transfer.endpoint);
    const int length = static_cast<int>(transfer.buffer.size());
    // &transfer goes in as user_data so completed can find the transfer.
    if (transferTypeOf(address) == LIBUSB_TRANSFER_TYPE_INTERRUPT)
        libusb_fill_interrupt_transfer(transfer.transfer, handle_, address, transfer.buffer.data(), length, completed,
                                       &transfer, 0);
    else
        libusb_fill_bulk_transfer(transfer.transfer, handle_, address, transfer.buffer.data(), length, completed,
                                  &transfer, 0);
}

void UsbfsDevice::startIn(InEndpoint& endpoint, int address)
{
    if (endpoint.length == 0 || emptying_.count(address) || reconfiguring_)
        return;  // the bus has not asked yet, or the pipe is being reset
    // packets 0: no isochronous packet descriptors.
    auto transfer = std::make_shared<Transfer>(*this, Transfer::Kind::In, address, 0);
    transfer->buffer.resize(endpoint.length);
    fillTransfer(*transfer);
    // Callers hold mutex_. After a failure that is not a departure, failed is handed on by the
    // next bulkIn.
    if (submit(transfer))
        endpoint.transfer = transfer;
    else if (!gone_)
        endpoint.failed = true;
}

Answer UsbfsDevice::bulkOut(int address, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    if (port_ == nullptr)
        return gone();
    // What the device answered before it left stands.
    OutEndpoint& endpoint = out_[address];
    // The first request after completion is answered with the stored outcome, and the data it
    // carries is not sent.
    if (endpoint.result) {
        const Handshake result = *endpoint.result;
        endpoint.result.reset();
        return answerWith(result);
    }
    if (gone_)
        return gone();
    // One at a time: a cancelled transfer is waited for until libusb gives it back.
    if (endpoint.transfer || emptying_.count(address) || reconfiguring_)
        return answerWith(Handshake::Nak);
    auto transfer = std::make_shared<Transfer>(*this, Transfer::Kind::Out, address, 0);
    transfer->buffer.assign(data.begin(), data.end());
    fillTransfer(*transfer);
    if (!submit(transfer))
        return answerWith(Handshake::Error);
    endpoint.transfer = transfer;
    // NAK until finishOut stores the outcome and signals the port.
    return answerWith(Handshake::Nak);
}

void UsbfsDevice::transferCancelled(int address)
{
    std::lock_guard lock(mutex_);
    auto found = out_.find(address);
    if (found == out_.end())
        return;  // an IN transfer stays outstanding for the next request
    OutEndpoint& endpoint = found->second;
    // An outcome not yet handed on belongs to the request the bus gave up, so it is dropped.
    endpoint.result.reset();
    // Kept until it has ended: the next transfer must not be queued behind one
    // that is still in the kernel.
    if (endpoint.transfer && !endpoint.transfer->cancelled) {
        // Marked so that finishOut stores no outcome and only signals; the transfer stays in the
        // endpoint until libusb gives it back.
        endpoint.transfer->cancelled = true;
        libusb_cancel_transfer(endpoint.transfer->transfer);
    }
}

void UsbfsDevice::resetEndpoint(int address)
{
    // Takes the same path as the bus's CLEAR_FEATURE(ENDPOINT_HALT), including dropping a waiting
    // STALL; the answer is not used.
    clearHalt(address);
}

void UsbfsDevice::pipeAborted(int address)
{
    std::unique_lock lock(mutex_);
    ++emptying_[address];  // nothing new starts there meanwhile
    // After a failure handed on, nobody took what came: the rest of a stream that
    // failed, which no program reads any more. Anything else read ahead is kept,
    // as the device would have kept it.
    const auto found = in_.find(address);
    const bool orphaned = found != in_.end() && found->second.orphaned;
    // OUT transfers are never wanted after an abort; IN ones only when the endpoint is orphaned.
    for (const auto& transfer : inFlight_)
        if (transfer->endpoint == address && (transfer->kind == Transfer::Kind::Out || orphaned))
            transfer->cancelled = true;  // what it brings is not wanted
    // A transfer not marked cancelled still puts what it read into arrived, through finishIn's
    // cancelled case.
    emptyPipe(lock, address);
    doneEmptying(address);
    if (found != in_.end()) {
        InEndpoint& endpoint = found->second;
        if (orphaned) {
            endpoint.arrived.clear();
            endpoint.heldBytes = 0;
        }
        // Flags waiting to be handed on are dropped with the pipe.
        endpoint.stalled = false;
        endpoint.failed = false;
        endpoint.orphaned = false;
    }
    if (auto found = out_.find(address); found != out_.end())
        found->second.result.reset();
    changed_.notify_all();
}

std::vector<kernel::usb::IsochPacket> UsbfsDevice::isochIn(int address, const std::vector<std::size_t>& lengths)
{
    // Every packet is Error unless its result below says otherwise.
    std::vector<kernel::usb::IsochPacket> packets(lengths.size(), kernel::usb::IsochPacket{Handshake::Error, {}});
    std::unique_lock lock(mutex_);
    if (gone_ || port_ == nullptr || lengths.empty())
        return packets;
    auto transfer =
        std::make_shared<Transfer>(*this, Transfer::Kind::Isoch, address, static_cast<int>(lengths.size()));
    std::size_t total = 0;
    for (std::size_t length : lengths)
        total += length;
    transfer->buffer.resize(total);
    libusb_fill_iso_transfer(transfer->transfer, handle_, static_cast<unsigned char>(address),
                             transfer->buffer.data(), static_cast<int>(total), static_cast<int>(lengths.size()),
                             completed, transfer.get(), static_cast<unsigned>(lengths.size() + 1000));
    for (std::size_t i = 0; i < lengths.size(); ++i)
        transfer->transfer->iso_packet_desc[i].length = static_cast<unsigned>(lengths[i]);
    if (!submit(transfer))
        return packets;
    // mutex_ is given up while waiting; completed sets done on the event thread.
    changed_.wait(lock, [&] { return transfer->done; });
    std::size_t offset = 0;
    // Each packet lies at the sum of the lengths asked before it, not of what arrived: lengths 192
    // and 192 put packet 1 at 192 even if packet 0 brought 100.
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const libusb_iso_packet_descriptor& d = transfer->transfer->iso_packet_desc[i];
        // A packet counts only when both the whole transfer and the packet completed.
        if (transfer->transfer->status == LIBUSB_TRANSFER_COMPLETED && d.status == LIBUSB_TRANSFER_COMPLETED) {
            const std::size_t n = std::min<std::size_t>(d.actual_length, lengths[i]);
            packets[i].handshake = Handshake::Ack;
            packets[i].data.assign(transfer->buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                   transfer->buffer.begin() + static_cast<std::ptrdiff_t>(offset + n));
        }
        offset += lengths[i];
    }
    return packets;
}

std::vector<Handshake> UsbfsDevice::isochOut(int address, const std::vector<std::span<const std::uint8_t>>& data)
{
    std::vector<Handshake> results(data.size(), Handshake::Error);
    std::unique_lock lock(mutex_);
    if (gone_ || port_ == nullptr || data.empty())
        return results;
    auto transfer =
        std::make_shared<Transfer>(*this, Transfer::Kind::Isoch, address, static_cast<int>(data.size()));
    // Packets are laid end to end, each at the sum of the sizes before it.
    for (const auto& packet : data)
        transfer->buffer.insert(transfer->buffer.end(), packet.begin(), packet.end());
    libusb_fill_iso_transfer(transfer->transfer, handle_, static_cast<unsigned char>(address),
                             transfer->buffer.data(), static_cast<int>(transfer->buffer.size()),
                             static_cast<int>(data.size()), completed, transfer.get(),
                             static_cast<unsigned>(data.size() + 1000));
    for (std::size_t i = 0; i < data.size(); ++i)
        transfer->transfer->iso_packet_desc[i].length = static_cast<unsigned>(data[i].size());
    if (!submit(transfer))
        return results;
    changed_.wait(lock, [&] { return transfer->done; });
    // As in isochIn, a packet is Ack only when both the transfer and the packet completed.
    for (std::size_t i = 0; i < data.size(); ++i)
        if (transfer->transfer->status == LIBUSB_TRANSFER_COMPLETED &&
            transfer->transfer->iso_packet_desc[i].status == LIBUSB_TRANSFER_COMPLETED)
            results[i] = Handshake::Ack;
    return results;
}

// Transfers

bool UsbfsDevice::submit(const std::shared_ptr<Transfer>& transfer)
{
    // Callers hold mutex_. inFlight_ keeps the Transfer alive while the kernel has it.
    const int status = libusb_submit_transfer(transfer->transfer);
    if (status == 0) {
        inFlight_.insert(transfer);
        return true;
    }
    // A departed device is noted without a report; other failures are reported.
    if (status == LIBUSB_ERROR_NO_DEVICE)
        noteGone();
    else
        report("USB device at " + location_.text() + ": a transfer on endpoint " + endpointText(transfer->endpoint) +
               " could not be started: " + libusb_strerror(status));
    return false;
}

// Runs on the host's event thread for every transfer of this device, isochronous ones included.
void UsbfsDevice::completed(libusb_transfer* raw)
{
    auto* transfer = static_cast<Transfer*>(raw->user_data);
    UsbfsDevice& device = transfer->owner;
    std::shared_ptr<Transfer> keep;  // freed after the lock is given up
    bool lastOfAReleasedDevice = false;
    {
        std::lock_guard lock(device.mutex_);
        const auto found = std::find_if(device.inFlight_.begin(), device.inFlight_.end(),
                                        [&](const auto& entry) { return entry.get() == transfer; });
        if (found != device.inFlight_.end()) {
            keep = *found;
            device.inFlight_.erase(found);
        }
        // isochIn and isochOut wake on this through the notify below.
        transfer->done = true;
        if (raw->status == LIBUSB_TRANSFER_NO_DEVICE)
            device.noteGone();
        // Isochronous transfers need nothing more, since their caller reads the results.
        if (transfer->kind == Transfer::Kind::In)
            device.finishIn(*transfer);
        else if (transfer->kind == Transfer::Kind::Out)
            device.finishOut(*transfer);
        device.changed_.notify_all();
        // True only for a device that release left kept, and only when this was its last transfer.
        lastOfAReleasedDevice = device.keptForTransfers_ && device.inFlight_.empty();
    }
    keep.reset();
    // libusb still uses the device handle after this callback: the handle is
    // closed on another thread.
    if (lastOfAReleasedDevice)
        device.host_.released([&device] { delete &device; });
}

void UsbfsDevice::finishIn(Transfer& transfer)
{
    InEndpoint& endpoint = in_[transfer.endpoint];
    // Only the endpoint's current read-ahead is cleared, since another may have replaced it after
    // a reset.
    if (endpoint.transfer.get() == &transfer)
        endpoint.transfer.reset();
    // Unwanted: nothing is held and the read-ahead does not go on.
    if (transfer.cancelled)
        return;
    const libusb_transfer& t = *transfer.transfer;
    // A negative actual_length counts as 0.
    std::size_t n = static_cast<std::size_t>(std::max(t.actual_length, 0));
    switch (t.status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_OVERFLOW:
        // More than was asked is cut to the buffer and reported.
        if (t.status == LIBUSB_TRANSFER_OVERFLOW || n > transfer.buffer.size()) {
            n = std::min(n, transfer.buffer.size());
            report("USB device at " + location_.text() + ": endpoint " + endpointText(transfer.endpoint) +
                   " sent more than the " + std::to_string(transfer.buffer.size()) + " bytes asked: cut to " +
                   std::to_string(n));
        }
        hold(endpoint, transfer, n);
        // The read-ahead goes on until kHeldLimit bytes are held; bulkIn starts it again as they
        // are taken.
        if (endpoint.heldBytes < kHeldLimit && port_ != nullptr && !gone_)
            startIn(endpoint, transfer.endpoint);
        break;
    case LIBUSB_TRANSFER_CANCELLED:
        // Cancelled for a pipe reset: what it brought before is the host's.
        if (n > 0)
            hold(endpoint, transfer, std::min(n, transfer.buffer.size()));
        break;
    case LIBUSB_TRANSFER_STALL:
        // The STALL is held to be handed on and the clear is posted; the read-ahead stays stopped
        // while emptying_ counts the address.
        endpoint.stalled = true;
        clearHaltAfterStall(transfer.endpoint);
        break;
    // completed has already marked the device gone.
    case LIBUSB_TRANSFER_NO_DEVICE: break;
    // Any other status is handed on once as a transmission error.
    default: endpoint.failed = true; break;
    }
    // Tells the port that the endpoint has something for the bus.
    signal(transfer.endpoint);
}

void UsbfsDevice::hold(InEndpoint& endpoint, const Transfer& transfer, std::size_t length)
{
    endpoint.arrived.emplace_back(transfer.buffer.begin(), transfer.buffer.begin() + static_cast<std::ptrdiff_t>(length));
    endpoint.heldBytes += length;
}

void UsbfsDevice::finishOut(Transfer& transfer)
{
    OutEndpoint& endpoint = out_[transfer.endpoint];
    if (endpoint.transfer.get() == &transfer)
        endpoint.transfer.reset();
    const libusb_transfer& t = *transfer.transfer;
    // A STALL gets its halt cleared even when the transfer was cancelled.
    if (t.status == LIBUSB_TRANSFER_STALL)
        clearHaltAfterStall(transfer.endpoint);
    if (transfer.cancelled) {
        signal(transfer.endpoint);  // the next transfer may go
        return;
    }
    // Cancelled for a pipe reset after the device took it all: it went out.
    const bool wentOut = t.status == LIBUSB_TRANSFER_COMPLETED ||
                         (t.status == LIBUSB_TRANSFER_CANCELLED &&
                          static_cast<std::size_t>(std::max(t.actual_length, 0)) == transfer.buffer.size());
    // Stall for a STALL, Error for any other failure, and Ack when the data went out.
    endpoint.result = wentOut                               ? Handshake::Ack
                      : t.status == LIBUSB_TRANSFER_STALL ? Handshake::Stall
                                                          : Handshake::Error;
    signal(transfer.endpoint);
}

void UsbfsDevice::signal(int address)
{
    // Callers hold mutex_. With no port attached, nobody is told.
    if (port_ != nullptr)
        port_->endpointReady(address);
}

bool UsbfsDevice::goneOn(int status)
{
    // Only a departure matters here; callers must not hold mutex_, which this takes.
    if (status != LIBUSB_ERROR_NO_DEVICE)
        return false;
    std::lock_guard lock(mutex_);
    noteGone();
    return true;
}

void UsbfsDevice::noteGone()
{
    // Callers hold mutex_. Its work runs once, however many failures report the departure.
    if (gone_)
        return;
    gone_ = true;
    // Every known endpoint is signalled, so requests the bus keeps waiting are answered, as gone.
    for (const auto& [address, endpoint] : in_)
        signal(address);
    for (const auto& [address, endpoint] : out_)
        signal(address);
    if (!departureReported_ && departed_) {
        departureReported_ = true;
        // Posted rather than called, since this runs under mutex_ and may run on the event thread.
        host_.post(departed_);
    }
}

bool UsbfsDevice::emptyPipe(std::unique_lock<std::mutex>& lock, int address)
{
    // Matches this layer's bulk and interrupt transfers on the address; isochronous ones are left
    // to the callers waiting on them.
    auto layerTransferOn = [&](const std::shared_ptr<Transfer>& transfer) {
        return transfer->endpoint == address && transfer->kind != Transfer::Kind::Isoch;
    };
    for (const auto& transfer : inFlight_)
        if (layerTransferOn(transfer))
            libusb_cancel_transfer(transfer->transfer);
    // True once none is left, false if endLimit passed first; the lock is given up while waiting.
    return changed_.wait_until(lock, endLimit(),
                               [&] { return std::none_of(inFlight_.begin(), inFlight_.end(), layerTransferOn); });
}

bool UsbfsDevice::endTransfers(bool keepUntilEnded)
{
    std::unique_lock lock(mutex_);
    // Every transfer, isochronous ones included, is cancelled and marked unwanted.
    for (const auto& transfer : inFlight_) {
        transfer->cancelled = true;
        libusb_cancel_transfer(transfer->transfer);
    }
    // The endpoints drop their references; inFlight_ keeps the transfers until libusb gives them
    // back.
    for (auto& [address, endpoint] : in_)
        endpoint.transfer.reset();
    for (auto& [address, endpoint] : out_)
        endpoint.transfer.reset();
    const bool ended =
        endStuck_ ? inFlight_.empty() : changed_.wait_until(lock, endLimit(), [&] { return inFlight_.empty(); });
    if (!ended && !endStuck_) {
        endStuck_ = true;
        report("USB device at " + location_.text() + ": " + std::to_string(inFlight_.size()) +
               " transfers did not end when cancelled: the device is kept until the kernel gives them back");
    }
    // When released with transfers still in the kernel, the device is kept, and the host counts it
    // until completed queues its deletion.
    if (!ended && keepUntilEnded) {
        keptForTransfers_ = true;
        host_.keepUntilReleased();
    }
    return ended;
}

bool UsbfsDevice::endEndpointTransfers()
{
    std::unique_lock lock(mutex_);
    reconfiguring_ = true;
    auto layerTransfer = [](const std::shared_ptr<Transfer>& transfer) { return transfer->kind != Transfer::Kind::Isoch; };
    for (const auto& transfer : inFlight_) {
        if (!layerTransfer(transfer) || transfer->cancelled)
            continue;
        // An OUT transfer the bus waits for keeps its outcome: whether it went out
        // before it was cancelled is what the bus is told.
        const auto out = out_.find(transfer->endpoint);
        if (out == out_.end() || out->second.transfer != transfer)
            transfer->cancelled = true;
        libusb_cancel_transfer(transfer->transfer);
    }
    // Waits only for bulk and interrupt transfers; isochronous ones are left running.
    const bool ended = changed_.wait_until(
        lock, endLimit(), [&] { return std::none_of(inFlight_.begin(), inFlight_.end(), layerTransfer); });
    // On a time-out setConfiguration returns before Afresh exists, so reconfiguring_ is cleared
    // here.
    if (!ended)
        reconfiguring_ = false;
    return ended;
}

void UsbfsDevice::endpointsAfresh()
{
    std::lock_guard lock(mutex_);
    reconfiguring_ = false;
    // Lets a posted clearHaltAfterStall see that a reset came after its STALL.
    ++configurations_;
    std::set<int> addresses;
    for (const auto& [address, endpoint] : in_)
        addresses.insert(address);
    for (const auto& [address, endpoint] : out_)
        addresses.insert(address);
    // All IN state goes, held data and read-ahead length included.
    in_.clear();
    // An OUT transfer's outcome the bus has not taken yet stands, so that what went
    // out is not sent again, nor what failed taken for sent.
    std::erase_if(out_, [](const auto& entry) { return !entry.second.result; });
    changed_.notify_all();
    // Each endpoint known before the reset is signalled, so a request the bus keeps waiting asks
    // again.
    for (int address : addresses)
        signal(address);
}

std::chrono::steady_clock::time_point UsbfsDevice::endLimit() const
{
    // kEndLimit from now, or the host's stop deadline if that is earlier.
    return host_.endBy(std::chrono::steady_clock::now() + kEndLimit);
}

}  // namespace hostusb
