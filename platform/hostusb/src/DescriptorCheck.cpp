/*
 * Checks what a USB device sends as its device, configuration and string descriptors, and either
 * turns it into bytes that can be handed on or refuses it with a reason. Each check returns a
 * Checked that is either refused, with only a reason, or carries the bytes to use plus notes on
 * what was cut or corrected. The configuration is walked once by ConfigurationReader, which copies
 * each descriptor it keeps into a new buffer and gathers the interface settings and endpoints into
 * a ConfigurationInfo. After the walk it rewrites the header's total length and interface count to
 * fit what was kept. missingPipes then tests that ConfigurationInfo against the pipes a driver
 * needs.
 */
#include "hostusb/DescriptorCheck.h"

#include "DescriptorFields.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace hostusb {

namespace {

// Descriptor type codes, as found in the second byte of every descriptor.
constexpr std::uint8_t kDeviceType = 1;
constexpr std::uint8_t kConfigurationType = 2;
constexpr std::uint8_t kStringType = 3;
constexpr std::uint8_t kInterfaceType = 4;
constexpr std::uint8_t kEndpointType = 5;
// Sizes of the fixed descriptors: the device descriptor must be exactly 18 bytes, the others at
// least the size given.
constexpr std::size_t kDeviceLength = 18;
constexpr std::size_t kConfigurationLength = 9;
constexpr std::size_t kInterfaceLength = 9;
constexpr std::size_t kEndpointLength = 7;

// Builds a refused Checked; callers return it at once, so notes gathered before the refusal are
// not passed on with it.
Checked refuse(std::string reason)
{
    Checked result;
    result.refused = true;
    result.reason = std::move(reason);
    return result;
}

// Writes the low 16 bits of value little-endian at `at` and `at + 1`, dropping anything higher:
// 0x0123 gives bytes 0x23, 0x01.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// One interface setting while the configuration is read: where its descriptor
// lies in the output and the endpoints taken for it.
struct OpenInterface {
    // Offset of this setting's interface descriptor in out_, so closeInterface can patch its
    // endpoint count at byte at + 4.
    std::size_t at = 0;
    // The endpoint count the interface descriptor gives; readEndpoint drops endpoints beyond it,
    // and closeInterface lowers it when fewer follow.
    std::uint8_t declared = 0;
    InterfaceInfo info;
    // Addresses taken in this setting so far, so that one named twice is refused.
    std::set<std::uint8_t> addresses;
};

// Its state is filled as it reads and never reset, so one reader serves one call of read, as
// checkConfiguration uses it.
class ConfigurationReader {
public:
    explicit ConfigurationReader(std::span<const std::uint8_t> sent) : sent_(sent) {}

    Checked read(ConfigurationInfo* info)
    {
        // The header must have arrived whole (at least 9 bytes), must claim at least 9 bytes and
        // must carry the configuration type.
        if (sent_.size() < kConfigurationLength || sent_[0] < kConfigurationLength || sent_[1] != kConfigurationType)
            return refuse("the configuration descriptor's header is not one");
        // A longer header is allowed, but all of it must have arrived, since out_ begins with a
        // copy of it.
        if (sent_[0] > sent_.size())
            return refuse("the configuration descriptor's header claims " + std::to_string(sent_[0]) +
                          " bytes, the device sent " + std::to_string(sent_.size()));
        // The total length: the header plus every descriptor that follows it.
        const std::size_t total = wordAt(sent_, 2);
        // A total below the header's own length is refused, e.g. a header of 9 with a total of 5;
        // a total equal to it leaves no interface and is refused below.
        if (total < sent_[0])
            return refuse("the configuration descriptor claims a total of " + std::to_string(total) +
                          " bytes, less than its header");
        // end_ bounds the walk: the total, or what arrived when that is less; bytes after the
        // total are never read.
        end_ = total;
        if (total > sent_.size()) {
            notes_.push_back("the configuration descriptor claims " + std::to_string(total) +
                             " bytes, the device sent " + std::to_string(sent_.size()) + ": cut to what arrived");
            end_ = sent_.size();
        } else if (total < sent_.size()) {
            notes_.push_back("the device sent " + std::to_string(sent_.size() - total) +
                             " bytes after the configuration's total length: cut");
        }
        if (sent_[5] == 0)
            return refuse("the configuration's value is 0, which SET_CONFIGURATION takes as unconfiguring the device");
        // out_ begins with the header as sent; finishHeader corrects its total length and
        // interface count at the end.
        out_.assign(sent_.begin(), sent_.begin() + sent_[0]);
        parsed_.value = sent_[5];
        // readOne moves `at` past each descriptor or to end_, so the loop ends; a false return
        // refuses the whole configuration and drops the notes.
        for (std::size_t at = sent_[0]; at < end_;) {
            if (!readOne(at))
                return refuse(reason_);
        }
        // Each setting is otherwise closed when the next interface descriptor starts, so the last
        // one is closed here.
        closeInterface();
        // Endpoints before any interface are dropped, so a configuration made only of such
        // endpoints also ends here.
        if (parsed_.interfaces.empty())
            return refuse("the configuration has no interface");
        if (const std::string shared = endpointInTwoInterfaces(); !shared.empty())
            return refuse(shared);
        // Runs last, so the total length counts every descriptor kept and the interface count
        // every setting closed.
        finishHeader();
        Checked result;
        result.bytes = std::move(out_);
        result.notes = std::move(notes_);
        // info may be null when only the checked bytes are wanted.
        if (info != nullptr)
            *info = std::move(parsed_);
        return result;
    }

private:
    // Reads the descriptor at `at` and moves past it; false (with reason_) when
    // the configuration must be refused.
    bool readOne(std::size_t& at)
    {
        // Fewer than 2 bytes left cannot hold a length and a type, e.g. one byte at 19 with end_
        // 20; it is dropped.
        if (at + 2 > end_) {
            notes_.push_back("a stray byte at the end of the configuration: cut");
            at = end_;
            return true;
        }
        const std::size_t length = sent_[at];
        const std::uint8_t type = sent_[at + 1];
        // A length of 0 or 1 would not carry `at` past the type byte (0 would not move it at all),
        // so it is refused.
        if (length < 2) {
            reason_ = "a descriptor of length " + std::to_string(length) + " at byte " + std::to_string(at);
            return false;
        }
        // A descriptor that runs past the end is dropped together with everything after it, since
        // nothing after it can be placed.
        if (at + length > end_) {
            notes_.push_back("the descriptor at byte " + std::to_string(at) + " claims " + std::to_string(length) +
                             " bytes and runs past the end of the configuration: cut");
            at = end_;
            return true;
        }
        const auto descriptor = sent_.subspan(at, length);
        at += length;
        if (type == kInterfaceType)
            return readInterface(descriptor);
        if (type == kEndpointType)
            return readEndpoint(descriptor);
        // Any other type, class-specific ones included, is copied unchanged in its place.
        out_.insert(out_.end(), descriptor.begin(), descriptor.end());
        return true;
    }

    bool readInterface(std::span<const std::uint8_t> d)
    {
        // An interface descriptor shorter than 9 bytes is refused; a longer one is kept whole,
        // extra bytes and all.
        if (d.size() < kInterfaceLength) {
            reason_ = "an interface descriptor of " + std::to_string(d.size()) + " bytes";
            return false;
        }
        // Every interface descriptor closes the setting before it, including an alternate setting
        // of the same number.
        closeInterface();
        current_ = OpenInterface{};
        current_->at = out_.size();
        // Byte 4 is the endpoint count, byte 2 the interface number and byte 3 the alternate
        // setting.
        current_->declared = d[4];
        current_->info.number = d[2];
        current_->info.alternate = d[3];
        out_.insert(out_.end(), d.begin(), d.end());
        return true;
    }

    bool readEndpoint(std::span<const std::uint8_t> d)
    {
        if (d.size() < kEndpointLength) {
            reason_ = "an endpoint descriptor of " + std::to_string(d.size()) + " bytes";
            return false;
        }
        EndpointInfo endpoint;
        endpoint.address = d[2];
        endpoint.attributes = d[3];
        // Only the low 11 bits are the packet size and higher bits are dropped, so 0x1400 gives
        // 0x400, which is 1024 bytes.
        endpoint.maxPacket = static_cast<std::uint16_t>(wordAt(d, 4) & 0x7FF);
        endpoint.interval = d[6];
        // No interface has started yet, so there is nothing to give the endpoint to.
        if (!current_) {
            notes_.push_back("endpoint " + endpointText(endpoint.address) + " outside any interface: left out");
            return true;
        }
        InterfaceInfo& interface = current_->info;
        // Once the declared count is reached, later endpoints are dropped, not refused.
        if (interface.endpoints.size() >= current_->declared) {
            notes_.push_back("interface " + std::to_string(interface.number) + " setting " +
                             std::to_string(interface.alternate) + " declares " + std::to_string(current_->declared) +
                             " endpoints: endpoint " + endpointText(endpoint.address) + " after them left out");
            return true;
        }
        // The low four bits are the endpoint number, and 0 is the default control pipe, so 0x00
        // and 0x80 are both refused.
        if ((endpoint.address & 0x0F) == 0) {
            reason_ = "an endpoint descriptor for endpoint 0";
            return false;
        }
        if (endpoint.maxPacket == 0) {
            reason_ = "endpoint " + endpointText(endpoint.address) + " has a maximum packet size of 0";
            return false;
        }
        // A repeat within one setting is refused; across settings of one interface it is allowed,
        // and across interfaces endpointInTwoInterfaces checks it.
        if (!current_->addresses.insert(endpoint.address).second) {
            reason_ = "endpoint " + endpointText(endpoint.address) + " twice in interface " + std::to_string(interface.number);
            return false;
        }
        // Endpoints reach parsed_ and out_ together, so the info and the bytes describe the same
        // endpoints.
        interface.endpoints.push_back(endpoint);
        out_.insert(out_.end(), d.begin(), d.end());
        return true;
    }

    void closeInterface()
    {
        if (!current_)
            return;
        // found is never above declared, since readEndpoint stops there, so only a shortfall needs
        // correcting.
        const auto found = static_cast<std::uint8_t>(current_->info.endpoints.size());
        if (found < current_->declared) {
            notes_.push_back("interface " + std::to_string(current_->info.number) + " setting " +
                             std::to_string(current_->info.alternate) + " declares " +
                             std::to_string(current_->declared) + " endpoints, " + std::to_string(found) +
                             " follow: it is given " + std::to_string(found));
            // Patches the copied descriptor: 3 declared and 2 kept sets its byte to 2.
            out_[current_->at + 4] = found;
        }
        // Settings enter parsed_ in the order read; current_ then stays empty until the next
        // interface descriptor.
        parsed_.interfaces.push_back(std::move(current_->info));
        current_.reset();
    }

    // An endpoint address that two interfaces of the configuration both name (the
    // alternate settings of one interface may share theirs): empty when none.
    std::string endpointInTwoInterfaces() const
    {
        std::map<std::uint8_t, std::uint8_t> owner;  // endpoint address -> interface number
        for (const InterfaceInfo& interface : parsed_.interfaces)
            for (const EndpointInfo& endpoint : interface.endpoints) {
                // The first interface to name an address owns it; a repeat under the same number
                // (another setting) passes, and a repeat under another number refuses.
                const auto [at, added] = owner.emplace(endpoint.address, interface.number);
                if (!added && at->second != interface.number)
                    return "endpoint " + endpointText(endpoint.address) + " in interface " +
                           std::to_string(at->second) + " and in interface " + std::to_string(interface.number);
            }
        return {};
    }

    void finishHeader()
    {
        // The total length becomes the size of what is kept, which after any cut is smaller than
        // what was sent.
        putWord(out_, 2, out_.size());
        // Counts distinct interface numbers, not settings: interface 0 with two alternate settings
        // plus interface 1 gives 2.
        const auto numbers = static_cast<std::uint8_t>(parsed_.interfaceNumbers().size());
        if (out_[4] != numbers) {
            notes_.push_back("the configuration declares " + std::to_string(out_[4]) + " interfaces, " +
                             std::to_string(numbers) + " are described: it is given " + std::to_string(numbers));
            out_[4] = numbers;
        }
    }

    std::span<const std::uint8_t> sent_;
    std::size_t end_ = 0;
    std::vector<std::uint8_t> out_;
    std::vector<std::string> notes_;
    std::string reason_;
    ConfigurationInfo parsed_;
    std::optional<OpenInterface> current_;
};

// An endpoint as a message names it: "endpoint 0x81, interrupt IN".
std::string endpointDescription(const EndpointInfo& endpoint)
{
    static const char* const kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
    std::string text = "endpoint " + endpointText(endpoint.address) + ", " + kTypes[endpoint.type()] +
                       (endpoint.in() ? " IN" : " OUT");
    // Values above 3 have bits set beyond the two low ones, so the raw byte is added to the name.
    if (endpoint.attributes > 3) {
        char attributes[8];
        std::snprintf(attributes, sizeof attributes, "0x%02X", endpoint.attributes);
        text += " with attributes " + std::string(attributes);
    }
    return text;
}

bool validControlPacketSize(std::uint8_t size, std::uint16_t usbVersion)
{
    // From bcdUSB 0x0300 this field is an exponent of two, so only 9 is accepted; below that it is
    // a size in bytes.
    if (usbVersion >= 0x0300)
        return size == 9;  // 2^9 = 512 bytes
    return size == 8 || size == 16 || size == 32 || size == 64;
}

}  // namespace

// Searches every setting in order and returns the first match; the pointer points into interfaces,
// so changing them can leave it dangling.
const EndpointInfo* ConfigurationInfo::endpoint(int address) const
{
    for (const InterfaceInfo& interface : interfaces)
        for (const EndpointInfo& endpoint : interface.endpoints)
            if (endpoint.address == address)
                return &endpoint;
    return nullptr;
}

// Each number once, in the order first seen.
std::vector<std::uint8_t> ConfigurationInfo::interfaceNumbers() const
{
    std::vector<std::uint8_t> numbers;
    for (const InterfaceInfo& interface : interfaces)
        if (std::find(numbers.begin(), numbers.end(), interface.number) == numbers.end())
            numbers.push_back(interface.number);
    return numbers;
}

// Only the first setting read is looked at, and pipes are matched by position: pipe.index picks
// the endpoint at that index there.
std::string missingPipes(const ConfigurationInfo& configuration, std::span<const NeededPipe> needed)
{
    const std::vector<EndpointInfo> none;
    const std::vector<EndpointInfo>& endpoints =
        configuration.interfaces.empty() ? none : configuration.interfaces.front().endpoints;
    std::string missing;
    for (const NeededPipe& pipe : needed) {
        const EndpointInfo* has = pipe.index < endpoints.size() ? &endpoints[pipe.index] : nullptr;
        // The whole attributes byte must be 2 or 3, so an endpoint with further attribute bits set
        // does not count.
        const bool bulkOrInterrupt = has && (has->attributes == 2 || has->attributes == 3);
        if (bulkOrInterrupt && has->in() == pipe.in)
            continue;
        // Every missing pipe goes into one message, joined by "; "; an empty result means all were
        // found.
        missing += (missing.empty() ? "" : "; ") + std::string("pipe ") + std::to_string(pipe.index) +
                   ", a bulk or interrupt " + (pipe.in ? "IN" : "OUT") + " endpoint (it has " +
                   (has ? endpointDescription(*has) : std::string("none")) + ")";
    }
    return missing;
}

Checked checkDeviceDescriptor(std::span<const std::uint8_t> sent)
{
    // Fewer than 18 bytes is refused; more are cut below, with a note.
    if (sent.size() < kDeviceLength)
        return refuse("the device descriptor has " + std::to_string(sent.size()) + " bytes, not 18");
    // Byte 0 must be exactly 18 and byte 1 the device type.
    if (sent[0] != kDeviceLength || sent[1] != kDeviceType)
        return refuse("the device descriptor's head is not one (length " + std::to_string(sent[0]) + ", type " +
                      std::to_string(sent[1]) + ")");
    // Byte 7 is the control pipe's packet size field, read against the USB version in bytes 2 and
    // 3.
    if (!validControlPacketSize(sent[7], wordAt(sent, 2)))
        return refuse("the device gives a control packet size of " + std::to_string(sent[7]));
    // Byte 17 is the number of configurations.
    if (sent[17] == 0)
        return refuse("the device has no configuration");
    Checked result;
    result.bytes.assign(sent.begin(), sent.begin() + kDeviceLength);
    if (sent.size() > kDeviceLength)
        result.notes.push_back("the device sent " + std::to_string(sent.size() - kDeviceLength) +
                               " bytes after its device descriptor: cut");
    return result;
}

Checked checkConfiguration(std::span<const std::uint8_t> sent, ConfigurationInfo* info)
{
    return ConfigurationReader(sent).read(info);
}

Checked checkStringDescriptor(std::span<const std::uint8_t> sent, std::size_t asked)
{
    Checked result;
    // Bytes beyond the request are cut first, so every later check sees at most `asked`.
    if (sent.size() > asked) {
        result.notes.push_back("the device sent " + std::to_string(sent.size()) + " bytes of a string when " +
                               std::to_string(asked) + " were asked: cut");
        sent = sent.first(asked);
    }
    // With 0 or 1 bytes asked there is no whole head to check, so what came goes through as it is.
    if (asked < 2) {
        result.bytes.assign(sent.begin(), sent.end());  // too little asked to check
        return result;
    }
    if (sent.size() < 2 || sent[0] < 2)
        return refuse("a string descriptor shorter than its head");
    if (sent[1] != kStringType)
        return refuse("a string descriptor of type " + std::to_string(sent[1]));
    std::size_t length = sent[0];
    if (length > sent.size()) {
        // Exactly `asked` bytes came, so the host asked for only the start of the string, e.g. 2
        // bytes to learn its length; they pass with bLength still giving the full length.
        if (sent.size() == asked) {
            result.bytes.assign(sent.begin(), sent.end());  // the first bytes of a longer string
            return result;
        }
        // Fewer bytes came than were both asked for and claimed, so the string is cut to what
        // arrived.
        result.notes.push_back("a string descriptor claims " + std::to_string(length) + " bytes, the device sent " +
                               std::to_string(sent.size()) + ": cut to what arrived");
        length = sent.size();
    } else if (length < sent.size()) {
        result.notes.push_back("the device sent " + std::to_string(sent.size() - length) +
                               " bytes after a string descriptor: cut");
    }
    // The body after the 2-byte head must be whole UTF-16 units: length 7 leaves 5 body bytes, so
    // it becomes 6.
    if ((length - 2) % 2 != 0) {
        result.notes.push_back("a string descriptor of odd length " + std::to_string(length) +
                               ": cut to whole characters");
        --length;
    }
    result.bytes.assign(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(length));
    // bLength is set to fit what is returned after any cut.
    result.bytes[0] = static_cast<std::uint8_t>(length);
    return result;
}

}  // namespace hostusb
