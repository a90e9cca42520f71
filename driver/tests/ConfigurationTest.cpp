// USB configuration: default pipes, alternate settings, long configurations,
// more endpoints than pipe indexes.

#include "SarnicFixture.h"
#include "TestDevices.h"

namespace sarnic_test {
namespace {

using sarnic::IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR;
using sarnic::IOCTL_QUILLON_READ_PIPE;
using sarnic::IOCTL_QUILLON_SELECT_PIPES;
using sarnic::IOCTL_QUILLON_WRITE_PIPE;

// Each test builds a configuration descriptor with ConfigBuilder, hands it to a DescriptorDevice
// and checks which pipes the driver numbers and selects from it.
class ConfigurationTest : public SarnicTest {
protected:
    // The configuration is set before plugModel because plugging starts the device from it. The
    // caller closes the returned handle.
    kernel::HandleId plugConfiguration(std::vector<std::uint8_t> configuration)
    {
        auto device = std::make_shared<DescriptorDevice>();
        device->configuration = std::move(configuration);
        plugModel(1, device);
        return open(0);
    }
    // An empty input asks for the selected pair without changing it. The two output bytes are the
    // IN pipe index, then the OUT pipe index.
    Bytes selectedPipes(kernel::HandleId h) { return ioctl(h, IOCTL_QUILLON_SELECT_PIPES, {}, 2).output; }
};

// Pipe indexes count endpoints in order, counting the isochronous one but not the class
// descriptor: 0x85 is pipe 0, 0x81 pipe 1, 0x02 pipe 2, 0x83 pipe 3 and 0x04 pipe 4. The default
// pair is the first IN and the first OUT transfer pipe, {1, 2}.
TEST_F(ConfigurationTest, DefaultPipesAreTheFirstInAndOutTransferEndpoints)
{
    auto h = plugConfiguration(ConfigBuilder()
                                   .interface(0, 0, 5)
                                   .endpoint(0x85, 0x0D)  // isochronous with sync bits: left out
                                   .endpoint(0x81, 3)     // interrupt IN
                                   .other(0x21, 6)        // a class descriptor between endpoints
                                   .endpoint(0x02, 2)     // bulk OUT
                                   .endpoint(0x83, 2)
                                   .endpoint(0x04, 2)
                                   .build());
    EXPECT_EQ(selectedPipes(h), (Bytes{1, 2}));
    EXPECT_EQ(read(h, 0).status, STATUS_UNSUCCESSFUL);  // not a transfer pipe
    EXPECT_EQ(read(h, 1).status, STATUS_SUCCESS);       // interrupt pipes transfer too
    EXPECT_EQ(write(h, 4, "out").information, 3u);
    io().close(h);
}

// Only setting 0 of interface 0 yields pipes, so 0x81 is pipe 0. With no OUT endpoint there, the
// OUT half of the pair is 255.
TEST_F(ConfigurationTest, OnlyTheFirstSettingOfTheFirstInterfaceIsAddressed)
{
    auto h = plugConfiguration(ConfigBuilder()
                                   .interface(0, 0, 1)
                                   .endpoint(0x81, 2)
                                   .interface(0, 1, 2)
                                   .endpoint(0x02, 2)
                                   .endpoint(0x83, 2)
                                   .interface(1, 0, 1)
                                   .endpoint(0x04, 2)
                                   .build());
    EXPECT_EQ(selectedPipes(h), (Bytes{0, 255}));
    EXPECT_EQ(read(h, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(write(h, 1, "x").status, STATUS_UNSUCCESSFUL);  // the alternate setting's pipe is not there
    io().close(h);
}

TEST_F(ConfigurationTest, ALongConfigurationIsReadWholeAndPipesBeyondThirtyAreCapped)
{
    ConfigBuilder builder;
    builder.interface(0, 0, 37);
    // An even i gives an IN endpoint and an odd i an OUT one, with addresses cycling from 1 to 15:
    // i = 0 is 0x81, i = 1 is 0x02 and i = 29 is 0x0F.
    for (int i = 0; i < 37; ++i)
        builder.endpoint(static_cast<std::uint8_t>((i % 2 == 0 ? 0x80 : 0x00) | ((i % 15) + 1)), 2);
    const auto configuration = builder.build();
    // Keeps the premise that the built configuration is longer than 265 bytes, so the whole read
    // below covers a long descriptor.
    ASSERT_GT(configuration.size(), 265u);
    auto h = plugConfiguration(configuration);

    auto whole = ioctl(h, IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR, {}, 4096);
    EXPECT_EQ(whole.status, STATUS_SUCCESS);
    EXPECT_EQ(whole.output, configuration);
    // An output length of 100 gets the first 100 bytes. Only the bytes are compared here.
    auto cut = ioctl(h, IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR, {}, 100);
    EXPECT_EQ(cut.output, Bytes(configuration.begin(), configuration.begin() + 100));

    // Pipe 29 is the last pipe with a control code. The default pair stays the first IN and the
    // first OUT, {0, 1}.
    EXPECT_EQ(write(h, 29, "last").information, 4u);  // pipe 29: the thirtieth endpoint, OUT
    EXPECT_EQ(selectedPipes(h), (Bytes{0, 1}));
    io().close(h);
}

// With no interface the start fails, so plug returns a failure status and no device name is
// created.
TEST_F(ConfigurationTest, AConfigurationWithoutInterfacesFailsTheStart)
{
    auto device = std::make_shared<DescriptorDevice>();
    device->configuration = ConfigBuilder().build();
    EXPECT_FALSE(NT_SUCCESS(machine().plug(1, device)));
    EXPECT_FALSE(machine().nameExists(deviceName(0)));
}

}  // namespace
}  // namespace sarnic_test

namespace sarnic_test {
namespace {

// The first byte of the descriptor is its declared length. The expected text leaves out the
// two-byte header.
struct StringCase {
    const char* name;
    std::vector<std::uint8_t> descriptor;  // what the device sends for string 3
    Bytes text;                             // what the caller gets
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class MalformedStringTest : public SarnicTest, public ::testing::WithParamInterface<StringCase> {};

// Only whole two-byte units that arrived after the header come back, and a trailing zero unit is
// dropped. For example, {7, 3, 'O', 0, 'K', 0, 'X'} leaves 5 bytes: the units 'O' and 'K' are kept
// and the lone 'X' is cut.
TEST_P(MalformedStringTest, OnlyWholeUnitsThatArrivedAreReturned)
{
    auto device = std::make_shared<DescriptorDevice>();
    device->configuration = ConfigBuilder().interface(0, 0, 1).endpoint(0x81, 2).build();
    device->strings3 = GetParam().descriptor;
    plugModel(1, device);
    auto h = open(0);
    // Laid out as stringRequest builds it: language 0x0409 low byte first, bytes 2 and 3 zero
    // here, and string index 3 in the last four bytes.
    const Bytes request = {0x09, 0x04, 0, 0, 3, 0, 0, 0};
    auto result = ioctl(h, sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, request, 256);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.output, GetParam().text);
    io().close(h);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, MalformedStringTest,
    ::testing::Values(StringCase{"WellFormed", {6, 3, 'O', 0, 'K', 0}, Bytes{'O', 0, 'K', 0}},
                      StringCase{"TrailingZeroDropped", {8, 3, 'O', 0, 'K', 0, 0, 0}, Bytes{'O', 0, 'K', 0}},
                      StringCase{"OddLength", {7, 3, 'O', 0, 'K', 0, 'X'}, Bytes{'O', 0, 'K', 0}},
                      StringCase{"LongerThanSent", {40, 3, 'O', 0, 'K', 0}, Bytes{'O', 0, 'K', 0}},
                      StringCase{"HeaderOnly", {2, 3}, Bytes{}},
                      StringCase{"OneByte", {1}, Bytes{}}),
    [](const auto& info) { return std::string(info.param.name); });

// A restart whose USB set-up fails leaves nothing of the earlier configuration
// answering: the configuration, pipe and reset requests are refused.
TEST_F(ConfigurationTest, AfterAFailedRestartTheEarlierConfigurationNoLongerAnswers)
{
    // The first start succeeds with one IN and one OUT endpoint. After the stop,
    // stallConfiguration makes the next start's USB set-up fail.
    auto device = std::make_shared<DescriptorDevice>();
    device->configuration = ConfigBuilder().interface(0, 0, 2).endpoint(0x81, 2).endpoint(0x02, 2).build();
    plugModel(1, device);
    ASSERT_EQ(machine().queryStop(1), STATUS_SUCCESS);
    machine().stop(1);
    device->stallConfiguration = true;
    EXPECT_FALSE(NT_SUCCESS(machine().start(1)));

    auto h = open(0);  // a device whose start failed still takes opens
    struct Refused {
        std::uint32_t code;
        Bytes input;
        std::uint32_t outputLength;
    };
    // Each input has the length its code accepts, and each call must give STATUS_UNSUCCESSFUL with
    // empty output.
    for (const Refused& r : {Refused{IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR, {}, 512},
                             Refused{IOCTL_QUILLON_SELECT_PIPES, {}, 2},
                             Refused{sarnic::IOCTL_QUILLON_RESET_PIPE, {0, 0}, 0},
                             Refused{IOCTL_QUILLON_READ_PIPE(0), {}, 64}}) {
        const auto result = ioctl(h, r.code, r.input, r.outputLength);
        EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL) << std::hex << r.code;
        EXPECT_TRUE(result.output.empty()) << std::hex << r.code;
    }
    // Only the byte count is checked for the device descriptor, not its status.
    EXPECT_EQ(ioctl(h, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, {}, 18).information, 0u);
    io().close(h);
}

}  // namespace
}  // namespace sarnic_test
