// What a device can send in its descriptors, and what is passed on.

#include "hostusb/DescriptorCheck.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One interface with a bulk OUT and a bulk IN endpoint of 64-byte packets.
Bytes configuration()
{
    // Three descriptors, 9 + 9 + 7 + 7 = 32 bytes, the figure in bytes 2–3. The header starts at
    // offset 0, the interface at 9 (its endpoint count at 13), the OUT endpoint at 18 and the IN
    // endpoint at 25. The cases below edit these offsets.
    return {9, 2, 32, 0, 1, 1, 0, 0x80, 50,      //
            9, 4, 0, 0, 2, 0xFF, 0, 0, 0,        //
            7, 5, 0x01, 2, 64, 0, 0,             //
            7, 5, 0x81, 2, 64, 0, 0};
}

// Rewrites the configuration's total length to match the vector's size, so a case that inserts or
// erases whole descriptors stays consistent and only shows the fault it is about.
Bytes withTotal(Bytes bytes)
{
    // Stored low byte first. Inserting one 7-byte endpoint gives 39, so bytes[2] = 39 and bytes[3]
    // = 0.
    bytes[2] = static_cast<std::uint8_t>(bytes.size());
    bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
    return bytes;
}

struct ConfigurationCase {
    const char* name;
    // A function, not bytes, so each run builds its own copy from configuration() and edits that.
    std::function<Bytes()> sent;
    // True when nothing may be passed on. False when the check cuts the bytes and says why in a
    // note.
    bool refused;
    const char* says;      // in the reason, or in a note
    std::size_t endpoints;  // of interface 0 when passed on
};

class ConfigurationFault : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(ConfigurationFault, IsRefusedOrCutWithAMessage)
{
    const ConfigurationCase& c = GetParam();
    hostusb::ConfigurationInfo info;
    // `info` is filled with the interfaces found, so the test can count interface 0's endpoints
    // afterwards.
    const hostusb::Checked checked = hostusb::checkConfiguration(c.sent(), &info);
    // Reason and notes are joined with "|" so one search can find `says` in any of them.
    std::string said = checked.reason;
    for (const auto& note : checked.notes)
        said += "|" + note;
    EXPECT_EQ(checked.refused, c.refused) << said;
    // An empty `says` is always found, at position 0, so the sound cases need no message.
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (checked.refused) {
        // A refused configuration passes on no bytes at all, not a partial prefix.
        EXPECT_TRUE(checked.bytes.empty());
        return;
    }
    ASSERT_FALSE(info.interfaces.empty());
    EXPECT_EQ(info.interfaces[0].endpoints.size(), c.endpoints);
    // What is passed on is well formed: checked again, it passes unchanged.
    const hostusb::Checked again = hostusb::checkConfiguration(checked.bytes);
    EXPECT_FALSE(again.refused);
    // The streamed front() is evaluated only when the expectation fails, that is when notes has at
    // least one element.
    EXPECT_TRUE(again.notes.empty()) << again.notes.front();
    EXPECT_EQ(again.bytes, checked.bytes);
    // The total in bytes 2–3, read low byte first, must equal the length actually passed on.
    EXPECT_EQ(checked.bytes[2] | (checked.bytes[3] << 8), static_cast<int>(checked.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ConfigurationFault,
    ::testing::Values(
        ConfigurationCase{"Sound", configuration, false, "", 2},
        ConfigurationCase{"TotalBeyondWhatArrived",
                          [] {
                              Bytes b = configuration();
                              // The header claims 64 bytes but only 32 arrive. The check cuts the
                              // claim down and keeps both endpoints.
                              b[2] = 64;
                              return b;
                          },
                          false, "claims 64 bytes, the device sent 32", 2},
        ConfigurationCase{"DescriptorRunsPastTheEnd",
                          [] {
                              Bytes b = configuration();
                              // At offset 25, 25 + 40 = 65 runs past 32. Only that descriptor is
                              // dropped, leaving one endpoint.
                              b[25] = 40;  // the IN endpoint claims 40 bytes
                              return b;
                          },
                          false, "runs past the end", 1},
        ConfigurationCase{"MoreSentThanTheTotal",
                          [] {
                              Bytes b = configuration();
                              // The total is left at 32, so the appended endpoint lies beyond it
                              // and is dropped. Two endpoints remain.
                              b.insert(b.end(), {7, 5, 0x82, 2, 64, 0, 0});
                              return b;
                          },
                          false, "after the configuration's total length", 2},
        ConfigurationCase{"MaximumPacketSizeZero",
                          [] {
                              Bytes b = configuration();
                              // Offset 29 is the low byte of the IN endpoint's packet size, and
                              // its high byte is already 0. A size of 0 is refused outright rather
                              // than cut.
                              b[29] = 0;
                              return b;
                          },
                          true, "maximum packet size of 0", 0},
        ConfigurationCase{"MoreEndpointsThanDeclared",
                          [] {
                              Bytes b = configuration();
                              b.insert(b.end(), {7, 5, 0x82, 2, 64, 0, 0});
                              // withTotal makes the total 39, so the third endpoint is inside the
                              // configuration. It is left out only because the interface declares
                              // 2.
                              return withTotal(b);
                          },
                          false, "declares 2 endpoints: endpoint 0x82 after them left out", 2},
        ConfigurationCase{"FewerEndpointsThanDeclared",
                          [] {
                              Bytes b = configuration();
                              // The interface now declares 4 endpoints but 2 follow. This is only
                              // noted; the two present are kept.
                              b[13] = 4;
                              return b;
                          },
                          false, "declares 4 endpoints, 2 follow", 2},
        ConfigurationCase{"EndpointOutsideAnInterface",
                          [] {
                              Bytes b = configuration();
                              // Inserted between the header and the interface, the endpoint
                              // belongs to no interface. It is dropped, and the interface's own
                              // two remain.
                              b.insert(b.begin() + 9, {7, 5, 0x83, 2, 64, 0, 0});
                              return withTotal(b);
                          },
                          false, "outside any interface", 2},
        ConfigurationCase{"DescriptorOfLengthZero",
                          [] {
                              Bytes b = configuration();
                              // The OUT endpoint's length byte becomes 0. The whole configuration
                              // is refused, not cut.
                              b[18] = 0;
                              return b;
                          },
                          true, "a descriptor of length 0", 0},
        ConfigurationCase{"ShortInterfaceDescriptor",
                          [] {
                              Bytes b = configuration();
                              b.erase(b.begin() + 14, b.begin() + 18);
                              // Four bytes are erased from the interface and its length set to 5.
                              // An interface descriptor shorter than 9 bytes is refused.
                              b[9] = 5;
                              return withTotal(b);
                          },
                          true, "an interface descriptor of 5 bytes", 0},
        ConfigurationCase{"ShortEndpointDescriptor",
                          [] {
                              Bytes b = configuration();
                              b.erase(b.begin() + 29, b.end());
                              // Truncating at offset 29 leaves 4 bytes of the IN endpoint, and its
                              // length says 4. Total becomes 29.
                              b[25] = 4;
                              return withTotal(b);
                          },
                          true, "an endpoint descriptor of 4 bytes", 0},
        ConfigurationCase{"EndpointTwice",
                          [] {
                              Bytes b = configuration();
                              // The IN endpoint now carries address 0x01, the OUT endpoint's
                              // address, so interface 0 names it twice.
                              b[27] = 0x01;
                              return b;
                          },
                          true, "twice in interface 0", 0},
        ConfigurationCase{"EndpointZero",
                          [] {
                              Bytes b = configuration();
                              // The OUT endpoint's address becomes 0x80: endpoint number 0 with
                              // the IN direction bit set, which is refused.
                              b[20] = 0x80;
                              return b;
                          },
                          true, "endpoint 0", 0},
        ConfigurationCase{"ConfigurationValueZero",
                          [] {
                              Bytes b = configuration();
                              // Byte 5 holds the configuration's value.
                              b[5] = 0;
                              return b;
                          },
                          true, "the configuration's value is 0", 0},
        ConfigurationCase{"EndpointInTwoInterfaces",
                          [] {
                              Bytes b = configuration();
                              // Byte 4 now declares two interfaces. The appended interface 1
                              // reuses 0x81, already in interface 0, which is refused.
                              b[4] = 2;
                              b.insert(b.end(), {9, 4, 1, 0, 1, 0xFF, 0, 0, 0,  //
                                                 7, 5, 0x81, 2, 64, 0, 0});
                              return withTotal(b);
                          },
                          true, "endpoint 0x81 in interface 0 and in interface 1", 0},
        ConfigurationCase{"AlternateSettingsShareAnEndpoint",
                          [] {
                              Bytes b = configuration();
                              // Appends alternate setting 1 of interface 0, reusing 0x81 as an
                              // interrupt endpoint. Sharing within one interface's settings is
                              // accepted, and interface 0 still reports its two endpoints.
                              b.insert(b.end(), {9, 4, 0, 1, 1, 0xFF, 0, 0, 0,  //
                                                 7, 5, 0x81, 3, 8, 0, 10});
                              return withTotal(b);
                          },
                          false, "", 2},
        ConfigurationCase{"NoInterface", [] { return Bytes{9, 2, 9, 0, 0, 1, 0, 0x80, 50}; }, true,
                          "no interface", 0},
        ConfigurationCase{"HeaderIsNotOne", [] { return Bytes{9, 4, 9, 0, 0, 1, 0, 0x80, 50}; }, true,
                          "header is not one", 0},
        ConfigurationCase{"HeaderOnlyHalfThere", [] { return Bytes{9, 2, 32}; }, true, "header is not one", 0},
        ConfigurationCase{"StrayByteAtTheEnd",
                          [] {
                              // One trailing byte inside the total is too short to be a
                              // descriptor. It is noted and dropped, and the rest is passed on.
                              Bytes b = configuration();
                              b.push_back(3);
                              return withTotal(b);
                          },
                          false, "a stray byte", 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct PipesCase {
    const char* name;
    Bytes sent;
    const char* missing;  // empty: every pipe is there
};

class NeededPipes : public ::testing::TestWithParam<PipesCase> {};

// The pipes a driver that writes pipe 0 and reads pipe 1 needs.
TEST_P(NeededPipes, AreFoundInTheFirstInterfaceOrNamedAsMissing)
{
    // From the expected messages, pipe 0 must be an OUT endpoint and pipe 1 (flag true) an IN
    // endpoint, each bulk or interrupt.
    static constexpr hostusb::NeededPipe kNeeded[] = {{0, false}, {1, true}};
    hostusb::ConfigurationInfo info;
    // Most tables below carry a total of 0. withTotal sets the real one, so ASSERT_FALSE(refused)
    // holds and only the pipe matching is tested.
    const hostusb::Checked checked = hostusb::checkConfiguration(withTotal(GetParam().sent), &info);
    ASSERT_FALSE(checked.refused) << checked.reason;
    // An empty string means every needed pipe was found. The cases show pipes are matched in order
    // within the first interface only: InBeforeOut and PipesOnlyInTheSecondInterface both fail.
    EXPECT_EQ(hostusb::missingPipes(info, kNeeded), GetParam().missing);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, NeededPipes,
    ::testing::Values(
        PipesCase{"BulkOutThenBulkIn", configuration(), ""},
        PipesCase{"InterruptPipesServeToo",
                  {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                   7, 5, 0x02, 3, 8, 0, 10, 7, 5, 0x83, 3, 8, 0, 10},
                  ""},
        PipesCase{"AKeyboardsOneInterruptIn",
                  {9, 2, 0, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0, 1, 3, 1, 1, 0,  //
                   9, 0x21, 0x11, 1, 0, 1, 0x22, 63, 0,                            //
                   7, 5, 0x81, 3, 8, 0, 10},
                  "pipe 0, a bulk or interrupt OUT endpoint (it has endpoint 0x81, interrupt IN); "
                  "pipe 1, a bulk or interrupt IN endpoint (it has none)"},
        PipesCase{"InBeforeOut",
                  {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                   7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x01, 2, 64, 0, 0},
                  "pipe 0, a bulk or interrupt OUT endpoint (it has endpoint 0x81, bulk IN); "
                  "pipe 1, a bulk or interrupt IN endpoint (it has endpoint 0x01, bulk OUT)"},
        PipesCase{"IsochronousInForPipeOne",
                  {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                   7, 5, 0x01, 2, 64, 0, 0, 7, 5, 0x81, 1, 64, 0, 1},
                  "pipe 1, a bulk or interrupt IN endpoint (it has endpoint 0x81, isochronous IN)"},
        PipesCase{"AttributesBeyondTheType",
                  {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                   7, 5, 0x01, 2, 64, 0, 0, 7, 5, 0x81, 0x13, 64, 0, 1},
                  "pipe 1, a bulk or interrupt IN endpoint (it has endpoint 0x81, interrupt IN with attributes "
                  "0x13)"},
        PipesCase{"PipesOnlyInTheSecondInterface",
                  {9, 2, 0, 0, 2, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0,  //
                   9, 4, 1, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x01, 2, 64, 0, 0, 7, 5, 0x81, 2, 64, 0, 0},
                  "pipe 0, a bulk or interrupt OUT endpoint (it has none); "
                  "pipe 1, a bulk or interrupt IN endpoint (it has none)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeviceCase {
    const char* name;
    std::function<Bytes()> sent;
    bool refused;
    const char* says;
};

// An 18-byte device descriptor. Byte 1 is its type, byte 7 the control packet size (64) and byte
// 17 the number of configurations (1).
Bytes deviceDescriptor()
{
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x41, 0x2E, 0x41, 0x00, 0x00, 0x01, 1, 2, 3, 1};
}

class DeviceFault : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceFault, IsRefusedOrCutWithAMessage)
{
    const DeviceCase& c = GetParam();
    // No info out-parameter here; only the verdict and the bytes are checked.
    const hostusb::Checked checked = hostusb::checkDeviceDescriptor(c.sent());
    std::string said = checked.reason;
    for (const auto& note : checked.notes)
        said += "|" + note;
    EXPECT_EQ(checked.refused, c.refused) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (!checked.refused) {
        // Whatever is passed on is exactly the 18 sound bytes, even when extra bytes followed
        // them.
        EXPECT_EQ(checked.bytes, deviceDescriptor());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, DeviceFault,
    ::testing::Values(DeviceCase{"Sound", deviceDescriptor, false, ""},
                      DeviceCase{"Short", [] { return Bytes{18, 1, 0, 2}; }, true, "has 4 bytes"},
                      DeviceCase{"NotADeviceDescriptor",
                                 [] {
                                     Bytes b = deviceDescriptor();
                                     // Byte 1 set to the configuration type makes the head wrong
                                     // for a device descriptor.
                                     b[1] = 2;
                                     return b;
                                 },
                                 true, "head is not one"},
                      DeviceCase{"ControlPacketSizeZero",
                                 [] {
                                     Bytes b = deviceDescriptor();
                                     // A control packet size of 0 is refused.
                                     b[7] = 0;
                                     return b;
                                 },
                                 true, "control packet size of 0"},
                      DeviceCase{"NoConfiguration",
                                 [] {
                                     Bytes b = deviceDescriptor();
                                     // A device with no configurations is refused.
                                     b[17] = 0;
                                     return b;
                                 },
                                 true, "no configuration"},
                      DeviceCase{"LongerThanItself",
                                 [] {
                                     Bytes b = deviceDescriptor();
                                     b.insert(b.end(), {1, 2, 3});
                                     return b;
                                 },
                                 false, "3 bytes after its device descriptor"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    Bytes sent;
    // The length the host asked for; the check cuts what was sent to this many bytes.
    std::size_t asked;
    bool refused;
    // The exact bytes expected to be passed on; empty when refused.
    Bytes passed;
    const char* says;
};

class StringFault : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringFault, IsRefusedOrCutWithAMessage)
{
    const StringCase& c = GetParam();
    // The cases show the result: an odd length loses its last byte (7 → 6). A claimed length
    // beyond what arrived is cut to what arrived (20 → 6), unless that is exactly what was asked
    // (FirstBytesOfALongerString). Bytes after the descriptor are dropped.
    const hostusb::Checked checked = hostusb::checkStringDescriptor(c.sent, c.asked);
    std::string said = checked.reason;
    for (const auto& note : checked.notes)
        said += "|" + note;
    EXPECT_EQ(checked.refused, c.refused) << said;
    EXPECT_EQ(checked.bytes, c.passed) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (!checked.refused) {
        // Checked again with the same `asked`, the output must pass with no notes and unchanged,
        // as for configurations.
        const hostusb::Checked again = hostusb::checkStringDescriptor(checked.bytes, c.asked);
        EXPECT_TRUE(again.notes.empty());
        EXPECT_EQ(again.bytes, checked.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, StringFault,
    ::testing::Values(
        StringCase{"Sound", {8, 3, 'R', 0, '4', 0, '1', 0}, 255, false, {8, 3, 'R', 0, '4', 0, '1', 0}, ""},
        StringCase{"OddLength", {7, 3, 'R', 0, '4', 0, '1'}, 255, false, {6, 3, 'R', 0, '4', 0}, "odd length 7"},
        StringCase{"ClaimsMoreThanArrived", {20, 3, 'R', 0, '4', 0}, 255, false, {6, 3, 'R', 0, '4', 0},
                   "claims 20 bytes, the device sent 6"},
        StringCase{"FirstBytesOfALongerString", {20, 3}, 2, false, {20, 3}, ""},
        StringCase{"MoreThanAsked", {8, 3, 'R', 0, '4', 0, '1', 0}, 4, false, {8, 3, 'R', 0}, "when 4 were asked"},
        StringCase{"BytesAfterIt", {4, 3, 'R', 0, 'x', 0}, 255, false, {4, 3, 'R', 0}, "after a string descriptor"},
        StringCase{"ShorterThanItsHead", {1}, 255, true, {}, "shorter than its head"},
        StringCase{"LengthBelowTwo", {1, 3, 'R', 0}, 255, true, {}, "shorter than its head"},
        StringCase{"NotAString", {4, 2, 'R', 0}, 255, true, {}, "of type 2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
