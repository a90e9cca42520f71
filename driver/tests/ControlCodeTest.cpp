// The control-code table: every code, its input rules and its answers.

#include "SarnicFixture.h"

namespace sarnic_test {
namespace {

using namespace sarnic;

// Widens each char to a two-byte unit, with the char as the low byte and zero as the high byte,
// the form the driver's string text takes. For example, "R" gives {'R', 0}.
Bytes utf16(std::string_view text)
{
    Bytes out;
    for (char c : text)
        out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    return out;
}

// Eight bytes: the language low byte first in bytes 0-1, 0xEE filler in bytes 2-3, and the index
// as four bytes low first in bytes 4-7. Index 256 gives 0, 1, 0, 0 there, which the table expects
// to be refused.
Bytes stringRequest(std::uint16_t language, std::uint32_t index)
{
    return {static_cast<std::uint8_t>(language & 0xFF), static_cast<std::uint8_t>(language >> 8), 0xEE, 0xEE,
            static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>((index >> 8) & 0xFF),
            static_cast<std::uint8_t>((index >> 16) & 0xFF), static_cast<std::uint8_t>(index >> 24)};
}

// One table row: a control code with its input and output length, and the status and bytes
// expected back.
struct CodeCase {
    const char* name;
    std::uint32_t code;
    Bytes input;
    std::uint32_t outputLength;
    NTSTATUS status;
    std::optional<Bytes> output;  // none: not checked
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }


class ControlCodeTest : public SarnicTest, public ::testing::WithParamInterface<CodeCase> {};

// Each row runs on a freshly plugged default device with one handle and one control call. Output
// is compared only when the row gives it.
TEST_P(ControlCodeTest, CodeAnswersAsTheTableSays)
{
    const CodeCase& c = GetParam();
    plug(1);
    auto h = open(0);
    auto result = ioctl(h, c.code, c.input, c.outputLength);
    EXPECT_EQ(result.status, c.status);
    if (c.output) {
        EXPECT_EQ(result.output, *c.output);
    }
    io().close(h);
}

// The expected descriptors come from a separately constructed simulator, so the rows follow what
// it reports instead of fixed literals.
const Bytes kDeviceDescriptor = sim::SimulatedR41(nullptr).deviceDescriptor();
const Bytes kConfiguration = sim::SimulatedR41(nullptr).configurationDescriptor();

// An output shorter than the answer gets the answer's first bytes. A selection with the wrong
// directions keeps {1, 0}. Output length 3 for the serial string yields one whole unit, "R".
// Adding 1 to a read code changes its method bits, and adding 4 to WRITE_PIPE(29) moves to the
// next function number; both are answered STATUS_NOT_IMPLEMENTED, as is a read code with an extra
// function bit set.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlCodeTest,
    ::testing::Values(
        CodeCase{"DeviceDescriptor", IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, {}, 18, STATUS_SUCCESS, kDeviceDescriptor},
        CodeCase{"DeviceDescriptorShortOutput", IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, {}, 8, STATUS_SUCCESS,
                 Bytes(kDeviceDescriptor.begin(), kDeviceDescriptor.begin() + 8)},
        CodeCase{"ConfigDescriptor", IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR, {}, 4096, STATUS_SUCCESS, kConfiguration},
        CodeCase{"SelectPipesQuery", IOCTL_QUILLON_SELECT_PIPES, {}, 2, STATUS_SUCCESS, Bytes{1, 0}},
        CodeCase{"SelectPipesConsole", IOCTL_QUILLON_SELECT_PIPES, {3, 2}, 2, STATUS_SUCCESS, Bytes{3, 2}},
        CodeCase{"SelectPipesWrongDirectionsKept", IOCTL_QUILLON_SELECT_PIPES, {0, 1}, 2, STATUS_SUCCESS, Bytes{1, 0}},
        CodeCase{"SelectPipesBadLength", IOCTL_QUILLON_SELECT_PIPES, {1}, 2, STATUS_INVALID_PARAMETER, Bytes{}},
        CodeCase{"ResetPipe", IOCTL_QUILLON_RESET_PIPE, {1, 0}, 0, STATUS_SUCCESS, Bytes{}},
        CodeCase{"ResetPipeBadLength", IOCTL_QUILLON_RESET_PIPE, {1}, 0, STATUS_INVALID_PARAMETER, std::nullopt},
        CodeCase{"ResetPipeOutOfRange", IOCTL_QUILLON_RESET_PIPE, {9, 0}, 0, STATUS_INVALID_PARAMETER, std::nullopt},
        CodeCase{"VendorIn", IOCTL_QUILLON_VENDOR_REQUEST, {0xC0, 7, 0x34, 0x12, 0, 0, 4, 0}, 4, STATUS_SUCCESS,
                 Bytes{7, 0x34, 0x12, 0x41}},
        CodeCase{"VendorOut", IOCTL_QUILLON_VENDOR_REQUEST, {0x40, 7, 0, 0, 0, 0, 0, 0}, 0, STATUS_SUCCESS, Bytes{}},
        CodeCase{"VendorBadLength", IOCTL_QUILLON_VENDOR_REQUEST, {0xC0, 7, 0, 0, 0, 0, 0}, 4, STATUS_INVALID_PARAMETER,
                 std::nullopt},
        CodeCase{"SerialString", IOCTL_QUILLON_GET_STRING_DESCRIPTOR, stringRequest(0x0409, 3), 256, STATUS_SUCCESS,
                 utf16("R41-00001")},
        CodeCase{"SerialStringCutToEvenLength", IOCTL_QUILLON_GET_STRING_DESCRIPTOR, stringRequest(0x0409, 3), 3,
                 STATUS_SUCCESS, utf16("R")},
        CodeCase{"LanguageList", IOCTL_QUILLON_GET_STRING_DESCRIPTOR, stringRequest(0, 0), 256, STATUS_SUCCESS,
                 Bytes{0x09, 0x04}},
        CodeCase{"StringIndexOutOfRange", IOCTL_QUILLON_GET_STRING_DESCRIPTOR, stringRequest(0x0409, 256), 256,
                 STATUS_INVALID_PARAMETER, Bytes{}},
        CodeCase{"StringBadLength", IOCTL_QUILLON_GET_STRING_DESCRIPTOR, Bytes{9, 4, 0, 0, 3, 0, 0}, 256,
                 STATUS_INVALID_PARAMETER, std::nullopt},
        CodeCase{"ReadAbsentPipe", IOCTL_QUILLON_READ_PIPE(29), {}, 64, STATUS_UNSUCCESSFUL, Bytes{}},
        CodeCase{"ReadOnOutPipe", IOCTL_QUILLON_READ_PIPE(0), {}, 64, STATUS_INVALID_PARAMETER, Bytes{}},
        CodeCase{"WriteOnInPipe", IOCTL_QUILLON_WRITE_PIPE(1), {1, 2}, 0, STATUS_INVALID_PARAMETER, Bytes{}},
        CodeCase{"ReadCodeWithMethodBits", IOCTL_QUILLON_READ_PIPE(0) + 1, {}, 64, STATUS_NOT_IMPLEMENTED, Bytes{}},
        CodeCase{"FunctionAliasingAReadCode", IOCTL_QUILLON_READ_PIPE(1) | (0x200u << 2), {}, 64,
                 STATUS_NOT_IMPLEMENTED, Bytes{}},
        CodeCase{"OtherDeviceType", 0x00222000u, {}, 0, STATUS_NOT_IMPLEMENTED, Bytes{}},
        CodeCase{"FirstCodeAfterTheFamilies", IOCTL_QUILLON_WRITE_PIPE(29) + 4, {}, 0, STATUS_NOT_IMPLEMENTED,
                 Bytes{}}),
    [](const auto& info) { return std::string(info.param.name); });

// With the serial number reset, the device descriptor names no serial string, and asking for
// string 3 fails with nothing returned.
TEST_F(SarnicTest, AbsentSerialStringFailsAsADeviceError)
{
    sim::R41UsbOptions options;
    options.serialNumber.reset();
    auto device = plug(1, nullptr, options);
    auto h = open(0);
    auto descriptor = ioctl(h, IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, {}, 18);
    ASSERT_EQ(descriptor.output.size(), 18u);
    EXPECT_EQ(descriptor.output[16], 0);  // iSerialNumber
    auto serial = ioctl(h, IOCTL_QUILLON_GET_STRING_DESCRIPTOR, stringRequest(0x0409, 3), 256);
    EXPECT_FALSE(NT_SUCCESS(serial.status));
    EXPECT_TRUE(serial.output.empty());
    // Pins the Win32 error that a caller sees for STATUS_NOT_IMPLEMENTED at 1.
    EXPECT_EQ(kernel::UserIo::win32Error(STATUS_NOT_IMPLEMENTED), 1u);
    io().close(h);
}

}  // namespace
}  // namespace sarnic_test
